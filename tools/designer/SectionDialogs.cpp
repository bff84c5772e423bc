/*
 * Builds the modal table editors for a layout's font sets and parameters. RunTable makes the
 * dialog, fills one row per existing item through a callback, and tags each row's first cell with
 * the index of the item it came from. It then runs the dialog. Each editor reads every remaining
 * row back, pairs it with that index (-1 for rows added in the dialog), and hands the whole list
 * to the document in one call. Stored strings are in the code page, so each cell is converted to
 * UTF-8 for display and back again on the way out.
 */
#include "tools/designer/SectionDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

#include "platform/codepage/CodePage.h"
#include "tools/designer/DesignDocument.h"

namespace {

QString FromCodePage(const std::string& text) {
  return QString::fromStdString(platform::CodePageToUtf8(text));
}
std::string ToCodePage(const QString& text) { return platform::Utf8ToCodePage(text.toStdString()); }

// The row's original index rides on its first cell; new rows have -1.
constexpr int kOriginRole = Qt::UserRole + 1;

// A table dialog; fill adds a row from an item, or an empty row for -1. True when OK was pressed.
bool RunTable(QWidget* parent, const QString& title, const QStringList& columns, int rows,
              const std::function<void(QTableWidget&, int row, int origin)>& fill, QTableWidget*& table,
              QDialog& dialog) {
  // The dialog and the table belong to the caller's scope, so the caller can still read the edited
  // table after exec returns. The Qt::Dialog flag keeps it a separate window over parent.
  dialog.setParent(parent, Qt::Dialog);
  dialog.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dialog);
  table = new QTableWidget(0, static_cast<int>(columns.size()));
  table->setHorizontalHeaderLabels(columns);
  table->horizontalHeader()->setStretchLastSection(true);
  // fill must put an item in column 0 of the new row, because the origin is stored on that cell at
  // once and the editors read it back from the same cell.
  auto addRow = [table, &fill](int origin) {
    const int row = table->rowCount();
    table->insertRow(row);
    fill(*table, row, origin);
    table->item(row, 0)->setData(kOriginRole, origin);
  };
  // Row i of the starting table carries origin i, the item's index in the document's list.
  for (int i = 0; i < rows; ++i) addRow(i);
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* add = buttons->addButton(QStringLiteral("新增"), QDialogButtonBox::ActionRole);
  QPushButton* remove = buttons->addButton(QStringLiteral("删除"), QDialogButtonBox::ActionRole);
  QObject::connect(add, &QPushButton::clicked, &dialog, [addRow] { addRow(-1); });
  // Removes the selected row only; with no current row (-1), the click does nothing.
  QObject::connect(remove, &QPushButton::clicked, &dialog, [table] {
    if (table->currentRow() >= 0) table->removeRow(table->currentRow());
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(640, 360);
  return dialog.exec() == QDialog::Accepted;
}

QTableWidgetItem* Text(const QString& text) { return new QTableWidgetItem(text); }
QTableWidgetItem* Check(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}
QString CellText(const QTableWidget& table, int row, int column) {
  const QTableWidgetItem* item = table.item(row, column);
  return item ? item->text() : QString();
}

}  // namespace

bool EditFontSets(QWidget* parent, CDesignDocument& document) {
  const auto& sets = document.Layout().m_fontSets;
  QDialog dialog;
  QTableWidget* table = nullptr;
  const bool accepted = RunTable(
      parent, QStringLiteral("字体设置"),
      {QStringLiteral("名称"), QStringLiteral("字体"), QStringLiteral("字号"), QStringLiteral("粗体"),
       QStringLiteral("下划线"), QStringLiteral("字间距")},
      static_cast<int>(sets.size()),
      [&sets](QTableWidget& t, int row, int origin) {
        // An origin of -1 shows a default CFontSet, which holds the values a new row starts with.
        const CFontSet set = origin >= 0 ? *sets[static_cast<std::size_t>(origin)] : CFontSet();
        t.setItem(row, 0, Text(FromCodePage(set.m_setName)));
        t.setItem(row, 1, Text(FromCodePage(set.m_fontName)));
        t.setItem(row, 2, Text(QString::number(set.m_fontSize)));
        t.setItem(row, 3, Check(set.m_bold));
        t.setItem(row, 4, Check(set.m_underline));
        t.setItem(row, 5, Text(QString::number(set.m_charPad)));
      },
      table, dialog);
  if (!accepted) return false;
  std::vector<std::pair<int, CFontSet>> rows;
  for (int row = 0; row < table->rowCount(); ++row) {
    const int origin = table->item(row, 0)->data(kOriginRole).toInt();
    // Starting from a copy of the original set keeps any fields the table does not show; only the
    // six columns are overwritten.
    CFontSet set = origin >= 0 ? *sets[static_cast<std::size_t>(origin)] : CFontSet();
    set.m_setName = ToCodePage(CellText(*table, row, 0));
    set.m_fontName = ToCodePage(CellText(*table, row, 1));
    // A size or spacing that is not a number reads as 0, because that is what QString::toInt
    // returns on failure.
    set.m_fontSize = CellText(*table, row, 2).toInt();
    set.m_bold = table->item(row, 3)->checkState() == Qt::Checked;
    set.m_underline = table->item(row, 4)->checkState() == Qt::Checked;
    set.m_charPad = CellText(*table, row, 5).toInt();
    rows.emplace_back(origin, std::move(set));
  }
  // The list holds the rows in their final order, and the original index of a row removed in the
  // dialog does not appear in it.
  return document.SetFontSets(rows);
}

bool EditParameters(QWidget* parent, CDesignDocument& document) {
  const auto& parameters = document.Layout().m_parameters;
  QDialog dialog;
  QTableWidget* table = nullptr;
  const bool accepted = RunTable(
      parent, QStringLiteral("参数"), {QStringLiteral("名称"), QStringLiteral("默认值")},
      static_cast<int>(parameters.size()),
      [&parameters](QTableWidget& t, int row, int origin) {
        const CParameter p = origin >= 0 ? *parameters[static_cast<std::size_t>(origin)] : CParameter();
        t.setItem(row, 0, Text(FromCodePage(p.m_name)));
        t.setItem(row, 1, Text(FromCodePage(p.m_defaultValue)));
      },
      table, dialog);
  if (!accepted) return false;
  std::vector<std::pair<int, CParameter>> rows;
  for (int row = 0; row < table->rowCount(); ++row) {
    // Each parameter is built fresh from its two columns, and its origin travels beside it in the
    // pair.
    CParameter p;
    p.m_name = ToCodePage(CellText(*table, row, 0));
    p.m_defaultValue = ToCodePage(CellText(*table, row, 1));
    rows.emplace_back(table->item(row, 0)->data(kOriginRole).toInt(), std::move(p));
  }
  return document.SetParameters(rows);
}
