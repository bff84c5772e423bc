#include "brevet/control/BrevetDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

#include "brevet/control/BrevetIds.h"
#include "brevet/control/BrevetResources.h"
#include "platform/gdi/CGdiContext.h"
#include "platform/ui/DialogOwner.h"

namespace {

constexpr int kIdOk = 1;

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

const CDialogTemplate& AboutBoxTemplate() {
  static const CDialogTemplate dialog{
      IDD_ABOUTBOX_BREVET,
      "关于 Brevet 票据WEB套打控件",
      260,
      55,
      "宋体",
      9,
      false,
      {
          {CDialogItem::Kind::Icon, IDI_ABOUTDLL, "", 10, 10, 20, 20},
          {CDialogItem::Kind::Static, -1, "Brevet 票据WEB套打控件 1.0 版", 40, 10, 170, 8},
          {CDialogItem::Kind::DefPushButton, kIdOk, "确定", 221, 7, 32, 16},
      }};
  return dialog;
}

const CDialogTemplate& PropPageTemplate() {
  static const CDialogTemplate dialog{IDD_PROPPAGE_BREVET, "", 250, 62, "宋体", 9, true, {}};
  return dialog;
}

QFont DialogFont(const CDialogTemplate& dialog) {
  platform::gdi::CFontSpec spec;
  spec.m_faceName = dialog.m_faceName;
  const auto font = platform::gdi::CGdiFont::Create(spec);
  QFont qfont(font ? Q(font->ResolvedFamily()) : QString());
  qfont.setPointSize(dialog.m_pointSize);
  return qfont;
}

QSize DialogUnitsToPixels(const QFont& font, int x, int y) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = std::max(1, (letters / 26 + 1) / 2);
  const int baseY = std::max(1, metrics.height());
  return QSize((x * baseX + 2) / 4, (y * baseY + 4) / 8);
}

std::unique_ptr<QDialog> CreateDialogFromTemplate(const CDialogTemplate& t, QWidget* parent) {
  Qt::WindowFlags flags =
      t.m_child ? Qt::Widget
                : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  auto dialog = std::make_unique<QDialog>(parent, flags);
  dialog->setObjectName(QString::number(t.m_id));
  const QFont font = DialogFont(t);
  dialog->setFont(font);
  if (!t.m_caption.empty()) dialog->setWindowTitle(Q(t.m_caption));
  dialog->setFixedSize(DialogUnitsToPixels(font, t.m_cx, t.m_cy));
  for (const CDialogItem& item : t.m_items) {
    const QSize pos = DialogUnitsToPixels(font, item.m_x, item.m_y);
    const QSize size = DialogUnitsToPixels(font, item.m_cx, item.m_cy);
    QWidget* widget = nullptr;
    switch (item.m_kind) {
      case CDialogItem::Kind::Icon: {
        auto* label = new QLabel(dialog.get());
        QPixmap icon;
        icon.loadFromData(reinterpret_cast<const uchar*>(BrevetIconXpm(false)),
                          static_cast<uint>(std::strlen(BrevetIconXpm(false))), "XPM");
        label->setPixmap(icon);
        widget = label;
        break;
      }
      case CDialogItem::Kind::Static:
        widget = new QLabel(Q(item.m_text), dialog.get());
        break;
      case CDialogItem::Kind::DefPushButton: {
        auto* button = new QPushButton(Q(item.m_text), dialog.get());
        button->setDefault(true);
        if (item.m_id == kIdOk)
          QObject::connect(button, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        widget = button;
        break;
      }
    }
    widget->setObjectName(QString::number(item.m_id));
    // An icon keeps its natural size, as icon controls do.
    const QSize natural = item.m_kind == CDialogItem::Kind::Icon ? widget->sizeHint() : size;
    widget->setGeometry(pos.width(), pos.height(), natural.width(), natural.height());
  }
  return dialog;
}

std::unique_ptr<QDialog> CreatePropertyFrame(QWidget* parent) {
  auto frame = std::make_unique<QDialog>(
      parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  frame->setWindowTitle(Q(BrevetString(IDS_BREVET)));
  auto* tabs = new QTabWidget(frame.get());
  auto page = CreateDialogFromTemplate(PropPageTemplate());
  tabs->addTab(page.release(), Q(BrevetString(IDS_BREVET_PPG_CAPTION)));
  auto* buttons = new QDialogButtonBox(frame.get());
  buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  // The page has nothing to edit, so there is never anything to apply.
  buttons->addButton(QStringLiteral("应用(&A)"), QDialogButtonBox::ApplyRole)->setEnabled(false);
  QObject::connect(buttons, &QDialogButtonBox::accepted, frame.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, frame.get(), &QDialog::reject);
  auto* layout = new QVBoxLayout(frame.get());
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  frame->setFixedSize(frame->sizeHint());
  return frame;
}

bool ShowAboutDialog() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  // Modal to the window of the page or host that called, which may close meanwhile.
  platform::ui::RunDialog(
      CreateDialogFromTemplate(AboutBoxTemplate(), platform::ui::DialogOwner()).release());
  return true;
}

bool CanShowDialogs() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
