/*
 * Main window of the template designer. It owns the open CDesignDocument and connects a CPageView
 * in the centre and a CPropertyPanel in a dock to it. Toolbar controls for printer, Scale,
 * PageBottomPadding and sample record feed their values to the view. Menu actions run document
 * edits and then call Edited, which refreshes the view, then the panel, the undo buttons and the
 * status line, then the title. The view and the panel both hold pointers into the document, so
 * they are detached before the document is replaced or destroyed. The window also loads sample
 * data and an underlay scan with its transform to page units, and prints proofs and calibration
 * sheets.
 */
#include "tools/designer/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/device/CalibrationStore.h"
#include "brevet/device/PlatformPrintServices.h"
#include "brevet/device/SheetCalibration.h"
#include "brevet/output/CPrintServices.h"
#include "brevet/output/CalibrationSheet.h"
#include "brevet/output/PrintableArea.h"
#include "brevet/output/Printing.h"
#include "platform/codepage/CodePage.h"
#include "platform/file/RegularFile.h"
#include "platform/ui/PrintDialog.h"
#include "tools/common/TextFile.h"
#include "tools/designer/PageRender.h"
#include "tools/designer/PageView.h"
#include "tools/designer/PropertyPanel.h"
#include "tools/designer/SectionDialogs.h"
#include "tools/designer/UnderlayFit.h"

namespace {

const QString kTitle = QStringLiteral("票据模板设计器");

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
// Code-page text passes through UTF-8 on its way into and out of QString.
QString FromCodePage(const std::string& text) { return FromUtf8(platform::CodePageToUtf8(text)); }
std::string ToCodePage(const QString& text) { return platform::Utf8ToCodePage(text.toStdString()); }

// A data file as the command-line host reads one.
bool ReadDataFile(const std::string& path, std::string& codePage, std::string& error) {
  int readError = 0;
  std::string why;
  // A nonzero readError means the file could not be read. Otherwise why says why it did not
  // decode.
  if (tools::ReadTextFile(path, codePage, readError, why)) return true;
  error = readError != 0 ? "无法读取 " + path + "：" + platform::FileErrorText(readError)
                         : "无法解码 " + path + "：" + why;
  return false;
}

// The references a field label can hold: the first ticket's columns, and its rows' columns.
QStringList FieldReferences(const std::string& data) {
  QStringList references;
  CXMLDataSet set;
  // Empty data, data that does not load, or data without records all give an empty list. The field
  // dialog is editable, so a reference can still be typed.
  if (data.empty() || !set.Load(data) || set.m_records.empty()) return references;
  const CRecord& record = *set.m_records.front();
  // Only the first record is looked at, and duplicate column names are listed once.
  for (const auto& column : record.m_columns) {
    const QString reference = QStringLiteral("$F{%1}").arg(FromCodePage(column.m_name));
    if (!references.contains(reference)) references << reference;
  }
  for (const auto& sub : record.m_subRecords) {
    for (const auto& column : sub->m_columns) {
      const QString reference = QStringLiteral("$FR{%1}").arg(FromCodePage(column.m_name));
      if (!references.contains(reference)) references << reference;
    }
  }
  return references;
}

}  // namespace

CMainWindow::CMainWindow() {
  m_view = new CPageView;
  setCentralWidget(m_view);
  m_panel = new CPropertyPanel;
  auto* dock = new QDockWidget(QStringLiteral("属性"));
  dock->setObjectName(QStringLiteral("properties"));
  dock->setWidget(m_panel);
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  addDockWidget(Qt::RightDockWidgetArea, dock);
  m_status = new QLabel;
  statusBar()->addWidget(m_status, 1);
  m_printers = new QComboBox;
  // The entry with empty data comes first. PrintProof, PrintCalibrationSheet and
  // StoreMeasuredCalibration all treat empty data as no printer chosen.
  m_printers->addItem(QStringLiteral("（纸张本身）"), QString());
  for (const QString& name : QPrinterInfo::availablePrinterNames()) m_printers->addItem(name, name);
  // The control's two print properties, 16-bit as the page sets them.
  m_scale = new QSpinBox;
  m_scale->setObjectName(QStringLiteral("scale"));
  m_scale->setRange(-32768, 32767);
  m_scale->setValue(100);
  m_scale->setToolTip(QStringLiteral("打印缩放（Scale，百分比）"));
  m_pageBottomPadding = new QSpinBox;
  m_pageBottomPadding->setObjectName(QStringLiteral("pageBottomPadding"));
  m_pageBottomPadding->setRange(-32768, 32767);
  m_pageBottomPadding->setToolTip(QStringLiteral("自定义纸张的附加长度（PageBottomPadding，0.1 毫米）"));
  m_sampleRecord = new QSpinBox;
  m_sampleRecord->setObjectName(QStringLiteral("sampleRecord"));
  // The control stays at range 1..1 and disabled until OpenSampleData loads data with more than
  // one record.
  m_sampleRecord->setRange(1, 1);
  m_sampleRecord->setEnabled(false);
  m_sampleRecord->setToolTip(QStringLiteral("用样例数据中的第几张票据填充页面和校样"));
  BuildMenus();
  connect(m_view, &CPageView::DocumentEdited, this, &CMainWindow::Edited);
  connect(m_view, &CPageView::SelectionChanged, this, &CMainWindow::SelectionChanged);
  connect(m_panel, &CPropertyPanel::DocumentEdited, this, [this] {
    m_view->Refresh();
    Edited();
  });
  // The print setup goes to the view first and the status line is rebuilt after it, because the
  // view's marked labels, which the status line counts, can change with it.
  const auto printSetup = [this] {
    m_view->SetPrintSetup(m_scale->value(), m_pageBottomPadding->value());
    SelectionChanged();
  };
  connect(m_scale, &QSpinBox::valueChanged, this, printSetup);
  connect(m_pageBottomPadding, &QSpinBox::valueChanged, this, printSetup);
  connect(m_sampleRecord, &QSpinBox::valueChanged, this, [this](int record) {
    // The spin box counts from 1, while the view counts records from 0.
    m_view->SetSampleRecord(record - 1);
    SelectionChanged();
  });
  connect(m_printers, &QComboBox::currentIndexChanged, this, [this] {
    m_view->SetPrinter(m_printers->currentData().toString().toStdString());
    SelectionChanged();
  });
  resize(1200, 800);
  UpdateTitle();
}

CMainWindow::~CMainWindow() {
  // The view and the panel point into the document.
  m_view->SetDocument(nullptr);
  m_panel->Show(nullptr, -1);
}

void CMainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  file->addAction(QStringLiteral("打开模板(&O)..."), QKeySequence::Open, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开模板"), QString(),
                                                      QStringLiteral("模板 (*.xml);;所有文件 (*)"));
    // ConfirmDiscard is asked only after a file was picked, so cancelling the file dialog never
    // prompts about saving.
    if (!path.isEmpty() && ConfirmDiscard()) OpenTemplate(path);
  });
  file->addAction(QStringLiteral("打开样例数据(&D)..."), this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开样例数据"), QString(),
                                                      QStringLiteral("票据数据 (*.xml);;所有文件 (*)"));
    if (!path.isEmpty()) OpenSampleData(path);
  });
  file->addAction(QStringLiteral("打开底图(&U)..."), this, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("打开底图（表单扫描件）"), QString(),
                                     QStringLiteral("图片 (*.bmp *.png *.jpg *.jpeg)"));
    if (path.isEmpty()) return;
    bool ok = false;
    // The DPI dialog defaults to 300 and allows 10 to 4800. Cancelling it leaves the underlay
    // unchanged.
    const double dpi = QInputDialog::getDouble(this, QStringLiteral("底图分辨率"),
                                               QStringLiteral("扫描分辨率 (DPI)："), 300, 10, 4800, 0, &ok);
    if (ok) OpenUnderlay(path, dpi);
  });
  file->addAction(QStringLiteral("底图比例(&K)..."), this, &CMainWindow::UnderlayScale);
  file->addAction(QStringLiteral("将底图设为背景(&B)..."), this, &CMainWindow::UnderlayAsBackground);
  file->addSeparator();
  m_save = file->addAction(QStringLiteral("保存(&S)"), QKeySequence::Save, this, &CMainWindow::Save);
  file->addAction(QStringLiteral("另存为(&A)..."), this, [this] {
    if (!m_document) return;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("另存为"), FromUtf8(m_document->Path()), QStringLiteral("模板 (*.xml)"));
    if (!path.isEmpty()) SaveAs(path);
  });
  file->addSeparator();
  file->addAction(QStringLiteral("打印校样(&P)..."), QKeySequence::Print, this, &CMainWindow::PrintProof);
  file->addAction(QStringLiteral("打印校准页(&C)..."), this, &CMainWindow::PrintCalibrationSheet);
  file->addAction(QStringLiteral("输入校准页测量值(&M)..."), this, &CMainWindow::EnterMeasurements);
  file->addSeparator();
  file->addAction(QStringLiteral("退出(&X)"), QKeySequence::Quit, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
  m_undo = edit->addAction(QStringLiteral("撤销(&U)"), QKeySequence::Undo, this, [this] {
    if (m_document && m_document->Undo()) Edited();
  });
  m_redo = edit->addAction(QStringLiteral("重做(&R)"), QKeySequence::Redo, this, [this] {
    if (m_document && m_document->Redo()) Edited();
  });
  edit->addSeparator();
  edit->addAction(QStringLiteral("新增静态文本(&T)"), this, [this] { AddLabel(kLabelStaticText); });
  edit->addAction(QStringLiteral("新增字段文本(&F)..."), this, [this] { AddLabel(kLabelFieldText); });
  edit->addAction(QStringLiteral("复制标签(&D)"), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                  &CMainWindow::Duplicate);
  QAction* remove = new QAction(QStringLiteral("删除标签(&L)"), this);
  remove->setShortcut(QKeySequence::Delete);
  // The Delete shortcut acts only while the view or one of its children has focus, so the Delete
  // key in the dock's property fields does not remove labels.
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(remove, &QAction::triggered, this, &CMainWindow::Delete);
  m_view->addAction(remove);
  edit->addAction(remove);
  edit->addAction(QStringLiteral("全选(&A)"), QKeySequence::SelectAll, this, [this] {
    if (!m_document) return;
    // The selection becomes every index from 0 to LabelCount() - 1.
    std::vector<int> all(static_cast<std::size_t>(m_document->LabelCount()));
    for (int i = 0; i < m_document->LabelCount(); ++i) all[static_cast<std::size_t>(i)] = i;
    m_view->SetSelection(all);
  });
  edit->addSeparator();
  edit->addAction(QStringLiteral("页面设置(&G)..."), this, &CMainWindow::EditPage);
  edit->addAction(QStringLiteral("字体设置(&N)..."), this, [this] {
    if (m_document && EditFontSets(this, *m_document)) Edited();
  });
  edit->addAction(QStringLiteral("参数(&P)..."), this, [this] {
    if (m_document && EditParameters(this, *m_document)) Edited();
  });

  QMenu* arrange = menuBar()->addMenu(QStringLiteral("排列(&L)"));
  const std::pair<const char*, EAlignEdge> aligns[] = {
      {"左对齐", EAlignEdge::kLeft},           {"右对齐", EAlignEdge::kRight},
      {"顶端对齐", EAlignEdge::kTop},          {"底端对齐", EAlignEdge::kBottom},
      {"水平居中", EAlignEdge::kCentreAcross}, {"垂直居中", EAlignEdge::kCentreDown}};
  for (const auto& [text, edge] : aligns)
    arrange->addAction(QString::fromUtf8(text), this, [this, edge = edge] { Align(edge); });
  arrange->addSeparator();
  arrange->addAction(QStringLiteral("横向等距分布"), this, [this] { Distribute(true); });
  arrange->addAction(QStringLiteral("纵向等距分布"), this, [this] { Distribute(false); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("视图(&V)"));
  QAction* zoomIn =
      view->addAction(QStringLiteral("放大(&I)"), this, [this] { m_view->SetZoom(m_view->Zoom() * 1.25); });
  zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  QAction* zoomOut =
      view->addAction(QStringLiteral("缩小(&O)"), this, [this] { m_view->SetZoom(m_view->Zoom() * 0.8); });
  zoomOut->setShortcuts({QKeySequence::ZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  view->addAction(QStringLiteral("实际大小(&A)"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                  [this] { m_view->SetZoom(1.0); });
  view->addAction(QStringLiteral("适合窗口(&W)"), QKeySequence(Qt::CTRL | Qt::Key_9), this,
                  [this] { m_view->ZoomToFit(); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
  help->addAction(QStringLiteral("关于(&A)"), this, [this] {
    QMessageBox::about(
        this, kTitle,
        QStringLiteral("票据模板设计器 %1\n在表单扫描件上摆放标签，用预览的绘制方式显示，就地保存模板。")
            .arg(QStringLiteral(BREVET_VERSION)));
  });

  QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
  bar->setObjectName(QStringLiteral("toolbar"));
  bar->addAction(m_undo);
  bar->addAction(m_redo);
  bar->addSeparator();
  bar->addWidget(new QLabel(QStringLiteral("打印机：")));
  bar->addWidget(m_printers);
  bar->addWidget(new QLabel(QStringLiteral(" 缩放 %：")));
  bar->addWidget(m_scale);
  bar->addWidget(new QLabel(QStringLiteral(" 页底附加：")));
  bar->addWidget(m_pageBottomPadding);
  bar->addSeparator();
  bar->addWidget(new QLabel(QStringLiteral("样例票据：")));
  bar->addWidget(m_sampleRecord);
}

bool CMainWindow::OpenTemplate(const QString& path) {
  // The template is loaded into a new document first, so a failed open leaves the current one on
  // screen.
  auto document = std::make_unique<CDesignDocument>();
  std::string error;
  if (!document->Open(path.toStdString(), error)) {
    Message(QStringLiteral("无法打开模板 %1：%2").arg(path, FromUtf8(error)));
    return false;
  }
  // The view and the panel are detached before the move assignment destroys the old document they
  // point into.
  m_view->SetDocument(nullptr);
  m_panel->Show(nullptr, -1);
  m_document = std::move(document);
  m_view->SetDocument(m_document.get());
  // A template with a read-only reason still opens for viewing, and the reason is shown once.
  if (!m_document->ReadOnlyReason().empty()) Message(FromUtf8(m_document->ReadOnlyReason()));
  m_view->setFocus(Qt::OtherFocusReason);
  Edited();
  return true;
}

bool CMainWindow::OpenSampleData(const QString& path) {
  std::string data, error;
  if (!ReadDataFile(path.toStdString(), data, error)) {
    Message(FromUtf8(error));
    return false;
  }
  // A copy is kept for FieldReferences and PrintProof, and the view receives the moved original.
  m_sampleData = data;
  m_view->SetSampleData(std::move(data));
  {
    // Blocking signals keeps setRange and setValue from reaching the view through the valueChanged
    // connection.
    const QSignalBlocker quiet(m_sampleRecord);
    // std::max keeps the range valid when the view reports no records.
    m_sampleRecord->setRange(1, std::max(1, m_view->SampleRecordCount()));
    m_sampleRecord->setValue(1);
    m_sampleRecord->setEnabled(m_view->SampleRecordCount() > 1);
  }
  // The data is kept even when the view could not use it, and the problem is shown afterwards.
  if (!m_view->SampleProblem().empty())
    Message(QStringLiteral("样例数据未能使用：%1").arg(FromUtf8(m_view->SampleProblem())));
  SelectionChanged();
  return true;
}

bool CMainWindow::OpenUnderlay(const QString& path, double dpi) {
  QImage image(path);
  if (image.isNull()) {
    Message(QStringLiteral("无法读取底图 %1").arg(path));
    return false;
  }
  m_underlay = image;
  m_underlayPath = path;
  // A DPI of zero or below gives the identity transform, one scan pixel per page unit.
  m_underlayTransform = dpi > 0 ? UnderlayAtDpi(dpi) : QTransform();
  m_view->SetUnderlay(image, m_underlayTransform);
  return true;
}

void CMainWindow::SetPrinter(const QString& printer) {
  // A name not in the list is added, so a printer that is not listed can still be selected.
  // Changing the index updates the view through currentIndexChanged.
  int index = m_printers->findData(printer);
  if (index < 0) {
    m_printers->addItem(printer, printer);
    index = m_printers->count() - 1;
  }
  m_printers->setCurrentIndex(index);
}

void CMainWindow::SetPrintSetup(int scale, int pageBottomPadding) {
  m_scale->setValue(scale);
  m_pageBottomPadding->setValue(pageBottomPadding);
}

// The view's 0-based record becomes the spin box's 1-based value. setValue clamps it to the
// current range.
void CMainWindow::SetSampleRecord(int record) { m_sampleRecord->setValue(record + 1); }

void CMainWindow::UnderlayScale() {
  if (m_underlay.isNull()) {
    Message(QStringLiteral("请先打开底图"));
    return;
  }
  // A dialog that is already open is brought forward instead of a second one being made.
  if (m_underlayDialog) {
    m_underlayDialog->raise();
    m_underlayDialog->activateWindow();
    return;
  }
  // Not modal: the author clicks the two points on the page while it is open.
  auto* dialog = new QDialog(this);
  m_underlayDialog = dialog;
  dialog->setObjectName(QStringLiteral("underlayScale"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("底图比例"));
  auto* form = new QFormLayout(dialog);
  auto* byDpi = new QRadioButton(QStringLiteral("按分辨率"));
  auto* byPoints = new QRadioButton(QStringLiteral("按两个点（扫描件像素 → 表单毫米）"));
  byPoints->setObjectName(QStringLiteral("byPoints"));
  byDpi->setChecked(true);
  auto* dpi = new QDoubleSpinBox;
  dpi->setRange(10, 4800);
  dpi->setValue(300);
  form->addRow(byDpi);
  form->addRow(QStringLiteral("DPI"), dpi);
  form->addRow(byPoints);
  // Per point: its pixel in the scan (picked on the page or typed) and its place on the form.
  std::array<QDoubleSpinBox*, 8> values;
  const char* const labels[] = {"像素 x", "像素 y", "表单 x (mm)", "表单 y (mm)"};
  // The point waiting for its click: a second button pressed first takes the click instead.
  auto pending = std::make_shared<QMetaObject::Connection>();
  for (int point = 0; point < 2; ++point) {
    auto* pick = new QPushButton(QStringLiteral("在页面上点取点 %1").arg(point + 1));
    pick->setObjectName(QStringLiteral("pick%1").arg(point + 1));
    form->addRow(QStringLiteral("点 %1").arg(point + 1), pick);
    for (int i = 0; i < 4; ++i) {
      auto* value = new QDoubleSpinBox;
      value->setObjectName(QStringLiteral("point%1_%2").arg(point + 1).arg(i + 1));
      value->setRange(-100000, 100000);
      value->setDecimals(2);
      form->addRow(QString::fromUtf8(labels[i]), value);
      values[static_cast<std::size_t>(point * 4 + i)] = value;
    }
    connect(pick, &QPushButton::clicked, dialog, [this, byPoints, point, values, pending] {
      byPoints->setChecked(true);
      m_status->setText(QStringLiteral("在底图上点击点 %1（Esc 取消）").arg(point + 1));
      // Dropping the earlier pending connection means only the most recently pressed pick button
      // receives the next click.
      disconnect(*pending);
      *pending =
          connect(m_view, &CPageView::PointPicked, values[0], [this, pending, point, values](QPointF units) {
            // The connection is cut at once, so one click fills exactly one point.
            disconnect(*pending);
            // The view reports page units, and the inverse of the underlay transform turns them
            // back into scan pixels.
            const QPointF pixel = m_underlayTransform.inverted().map(units);
            values[static_cast<std::size_t>(point * 4)]->setValue(pixel.x());
            values[static_cast<std::size_t>(point * 4 + 1)]->setValue(pixel.y());
            m_status->setText(QStringLiteral("点 %1：扫描件像素 %2, %3")
                                  .arg(point + 1)
                                  .arg(pixel.x(), 0, 'f', 1)
                                  .arg(pixel.y(), 0, 'f', 1));
          });
      // PickPoint tells the view to treat the next click as a picked point.
      m_view->PickPoint();
    });
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, byDpi, dpi, values] {
    // The DPI choice replaces the transform directly. The two-point choice fits one from the pairs
    // below.
    if (byDpi->isChecked()) {
      m_underlayTransform = UnderlayAtDpi(dpi->value());
    } else {
      const auto at = [&](int i) {
        return QPointF(values[static_cast<std::size_t>(i)]->value(),
                       values[static_cast<std::size_t>(i + 1)]->value());
      };
      QString problem;
      // Millimetres on the form are five units each.
      const auto fitted = FitUnderlay(at(0), at(2) * 5, at(4), at(6) * 5, problem);
      if (!fitted) {
        Message(problem);
        // On a failed fit the dialog stays open with its values, so the points can be corrected.
        return;
      }
      m_underlayTransform = *fitted;
    }
    // The view gets the new transform only after a successful OK.
    m_view->SetUnderlay(m_underlay, m_underlayTransform);
    dialog->accept();
  });
  dialog->show();
}

void CMainWindow::UnderlayAsBackground() {
  if (!m_document || m_underlay.isNull()) {
    Message(QStringLiteral("请先打开模板和底图"));
    return;
  }
  // The save dialog starts in the template's folder.
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("背景图片"),
                                                    QFileInfo(FromUtf8(m_document->Path())).absolutePath(),
                                                    QStringLiteral("BMP 图片 (*.bmp)"));
  if (!path.isEmpty()) MakeUnderlayBackground(path);
}

bool CMainWindow::MakeUnderlayBackground(const QString& path) {
  if (!m_document || m_underlay.isNull()) return false;
  CPageSettings settings = *m_document->Layout().m_page;
  // The page's part of the scan, at one pixel per unit: the renderer stretches it over the page.
  QImage background(std::max(1, settings.m_width), std::max(1, settings.m_height), QImage::Format_RGB32);
  background.fill(Qt::white);
  {
    QPainter painter(&background);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The scan is drawn through the underlay transform from pixels to page units. The white fill
    // remains wherever the scan does not reach.
    painter.setTransform(m_underlayTransform);
    painter.drawImage(QPointF(0, 0), m_underlay);
  }
  if (!background.save(path, "BMP")) {
    Message(QStringLiteral("无法写入 %1").arg(path));
    return false;
  }
  // The stored background is the absolute path in code page. Edited runs only when that changes
  // the page settings.
  settings.m_backImage = ToCodePage(QFileInfo(path).absoluteFilePath());
  if (m_document->SetPageSettings(settings)) Edited();
  return true;
}

void CMainWindow::Edited() {
  // The view is refreshed before SelectionChanged, because the panel and the status line read the
  // view's current label and marks.
  m_view->Refresh();
  SelectionChanged();
  UpdateTitle();
}

void CMainWindow::SelectionChanged() {
  const int current = m_view->Current();
  m_panel->Show(m_document.get(), current);
  // Undo and redo are enabled from the document's history, and are disabled when no document is
  // open.
  m_undo->setEnabled(m_document && m_document->CanUndo());
  m_redo->setEnabled(m_document && m_document->CanRedo());
  QString status;
  if (m_document && current >= 0) {
    const CLayoutLabel& label = m_document->Label(current);
    // At five units per millimetre a label 200 wide and 30 high shows as 40.0 × 6.0 mm.
    status = QStringLiteral("%1  左 %2 上 %3 宽 %4 高 %5（%6 × %7 mm）")
                 .arg(FromCodePage(label.m_name))
                 .arg(label.m_left)
                 .arg(label.m_top)
                 .arg(label.m_labelWidth)
                 .arg(label.m_labelHeight)
                 .arg(label.m_labelWidth / 5.0, 0, 'f', 1)
                 .arg(label.m_labelHeight / 5.0, 0, 'f', 1);
    // The current label's own mark is noted first, then the total of marked labels is added after
    // it.
    if (m_view->MarkedLabels().count(current)) status += QStringLiteral("  超出可打印区域");
  }
  if (m_document && !m_view->MarkedLabels().empty())
    status += QStringLiteral("  ［%1 个标签超出可打印区域］").arg(m_view->MarkedLabels().size());
  m_status->setText(status);
}

void CMainWindow::UpdateTitle() {
  if (!m_document) {
    setWindowTitle(kTitle);
    return;
  }
  // The title reads as the file name, then " *" when modified, then the program title.
  setWindowTitle(QStringLiteral("%1%2 - %3")
                     .arg(QFileInfo(FromUtf8(m_document->Path())).fileName(),
                          m_document->IsModified() ? QStringLiteral(" *") : QString(), kTitle));
}

// An empty path makes the document save to the file it was opened from or last saved to.
bool CMainWindow::Save() { return m_document && SaveAs(QString()); }

bool CMainWindow::SaveAs(const QString& path) {
  if (!m_document) return false;
  std::string error;
  // The first attempt never overwrites. Only on kChangedOnDisk is the user asked, and a Yes
  // retries with overwrite set.
  auto result = m_document->Save(error, false, path.toStdString());
  if (result == CDesignDocument::ESave::kChangedOnDisk) {
    const auto answer = QMessageBox::question(
        this, kTitle, QStringLiteral("%1\n仍要覆盖磁盘上的文件吗？").arg(FromUtf8(error)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
    result = m_document->Save(error, true, path.toStdString());
  }
  if (result != CDesignDocument::ESave::kSaved) {
    Message(QStringLiteral("保存失败：%1").arg(FromUtf8(error)));
    return false;
  }
  // Only the title changes after a save, because IsModified is now false.
  UpdateTitle();
  return true;
}

bool CMainWindow::ConfirmDiscard() {
  if (!m_document || !m_document->IsModified()) return true;
  const auto answer = QMessageBox::question(this, kTitle, QStringLiteral("模板已修改，是否保存？"),
                                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  // Choosing Save returns Save's result, so a failed save keeps the document open and cancels the
  // close or the open.
  if (answer == QMessageBox::Save) return Save();
  return answer == QMessageBox::Discard;
}

void CMainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open when the user cancels or the save fails.
  if (ConfirmDiscard()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CMainWindow::AddLabel(int kind) {
  if (!m_document) return;
  CLayoutLabel label;
  label.m_kind = kind;
  if (kind == kLabelFieldText) {
    const QStringList references = FieldReferences(m_sampleData);
    bool ok = false;
    // The combo box is editable and starts at the first reference, so any reference can be typed
    // even without sample data.
    const QString reference = QInputDialog::getItem(this, QStringLiteral("新增字段文本"),
                                                    QStringLiteral("字段："), references, 0, true, &ok);
    if (!ok) return;
    label.m_text = ToCodePage(reference);
    // The name is the reference without $, { and }: "$F{total}" becomes "Ftotal".
    label.m_name = ToCodePage(
        QString(reference).remove(QLatin1Char('$')).remove(QLatin1Char('{')).remove(QLatin1Char('}')));
  } else {
    label.m_text = ToCodePage(QStringLiteral("文本"));
    // The default name numbers the label one past the current count.
    label.m_name = ToCodePage(QStringLiteral("标签%1").arg(m_document->LabelCount() + 1));
  }
  // New labels are 200 by 30 units, 40 by 6 mm, at the default position.
  label.m_labelWidth = 200;
  label.m_labelHeight = 30;
  // Without a style the label is written like the last label. Its index is selected only after
  // Edited has refreshed the view.
  const int index = m_document->AddLabels({label});
  if (index < 0) return;
  Edited();
  m_view->SetSelection({index});
}

void CMainWindow::Duplicate() {
  if (!m_document || m_view->Selection().empty()) return;
  std::vector<CLayoutLabel> copies;
  for (int i : m_view->Selection()) {
    CLayoutLabel copy = m_document->Label(i);
    // Copies are offset by 10 units, 2 mm, so they do not hide their originals.
    copy.m_left += 10;
    copy.m_top += 10;
    copies.push_back(copy);
  }
  // The current label is the style to copy. The copies are added in a row, so their indices run
  // from first onward.
  const int first = m_document->AddLabels(copies, m_view->Current());
  if (first < 0) return;
  Edited();
  std::vector<int> selection;
  for (int i = 0; i < static_cast<int>(copies.size()); ++i) selection.push_back(first + i);
  m_view->SetSelection(selection);
}

void CMainWindow::Delete() {
  if (!m_document || m_view->Selection().empty()) return;
  // When deletion fails, the selection is kept as it was.
  if (!m_document->DeleteLabels(m_view->Selection())) return;
  // The selection is cleared before the refresh, because its indices may no longer name labels.
  m_view->SetSelection({});
  Edited();
}

std::vector<CPlacedLabel> CMainWindow::SelectedLabels() const {
  std::vector<CPlacedLabel> labels;
  for (int i : m_view->Selection()) labels.emplace_back(i, m_document->Label(i));
  return labels;
}

void CMainWindow::Align(EAlignEdge edge) {
  // Aligning needs at least two labels, and the anchor is the view's current label.
  if (!m_document || m_view->Selection().size() < 2) return;
  if (m_document->SetLabels(AlignLabels(SelectedLabels(), m_document->Label(m_view->Current()), edge)))
    Edited();
}

void CMainWindow::Distribute(bool across) {
  // Fewer than three labels would come back unchanged from DistributeLabels.
  if (!m_document || m_view->Selection().size() < 3) return;
  if (m_document->SetLabels(DistributeLabels(SelectedLabels(), across))) Edited();
}

void CMainWindow::EditPage() {
  if (!m_document) return;
  CPageSettings settings = *m_document->Layout().m_page;
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("页面设置"));
  auto* form = new QFormLayout(&dialog);
  struct CField {
    const char* m_label;
    int* m_value;
  };
  // Each field points into settings, so the loop after the dialog writes the values straight into
  // it.
  const CField fields[] = {{"宽", &settings.m_width},           {"高", &settings.m_height},
                           {"左边距", &settings.m_leftMargin},  {"上边距", &settings.m_topMargin},
                           {"右边距", &settings.m_rightMargin}, {"下边距", &settings.m_bottomMargin},
                           {"页面字号", &settings.m_fontSize},  {"打印模式", &settings.m_printMode},
                           {"纸张", &settings.m_paperSize},     {"纸张附加长度", &settings.m_paperPadding}};
  std::vector<QSpinBox*> boxes;
  for (const CField& field : fields) {
    auto* box = new QSpinBox;
    // Every number box allows -99999 to 99999.
    box->setRange(-99999, 99999);
    box->setValue(*field.m_value);
    form->addRow(QString::fromUtf8(field.m_label), box);
    boxes.push_back(box);
  }
  auto* font = new QLineEdit(FromCodePage(settings.m_fontName));
  form->addRow(QStringLiteral("页面字体"), font);
  auto* background = new QLineEdit(FromCodePage(settings.m_backImage));
  form->addRow(QStringLiteral("背景图片 (BMP)"), background);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // On Cancel nothing is written and no edit is made.
  if (dialog.exec() != QDialog::Accepted) return;
  // boxes were built in the order of fields, so index i pairs them up.
  for (std::size_t i = 0; i < boxes.size(); ++i) *fields[i].m_value = boxes[i]->value();
  settings.m_fontName = ToCodePage(font->text());
  settings.m_backImage = ToCodePage(background->text());
  if (m_document->SetPageSettings(settings)) Edited();
}

void CMainWindow::PrintProof() {
  if (!m_document) return;
  std::string problem;
  // The page is prepared from the layout, the template's code-page text, the sample data and the
  // sample record the view shows.
  auto document = PrepareDesignPage(CloneLayout(m_document->Layout()), m_document->CodePageText(),
                                    m_sampleData, m_view->SampleRecord(), problem);
  const std::string printer = m_printers->currentData().toString().toStdString();
  // The chosen printer answers the print dialog; without one the user picks in the dialog.
  platform::ui::PrintDialogHandler previous;
  // The handler is swapped only while SetupPrinter runs, and the previous one is put back before
  // any early return.
  if (!printer.empty())
    previous =
        platform::ui::SetPrintDialogHandler(platform::ui::FixedPrintDialogAnswer(printer, std::nullopt));
  std::unique_ptr<CDrawSurface> dc;
  CCalibration calibration;
  // As the page would print it with these Scale and PageBottomPadding.
  const int scale = m_scale->value();
  // The print dialog answers for the chosen printer, or the user picks when none is chosen.
  // SetupPrinter may also fill calibration, which PrintDocument then applies.
  const bool ready =
      SetupPrinter(*document, scale, m_pageBottomPadding->value(), dc, PlatformPrintServices(), &calibration);
  if (!printer.empty()) platform::ui::SetPrintDialogHandler(std::move(previous));
  if (!ready) return;
  if (!PrintDocument(*document, dc.get(), scale, calibration)) {
    Message(QStringLiteral("校样未能打印"));
    return;
  }
  // The status line says whether the proof printed uncalibrated or describes the calibration used.
  m_status->setText(QStringLiteral("校样已送往打印机（%1）")
                        .arg(calibration.IsIdentity() ? QStringLiteral("未校准")
                                                      : FromUtf8(DescribeCalibration(calibration))));
}

void CMainWindow::PrintCalibrationSheet() {
  const std::string printer = m_printers->currentData().toString().toStdString();
  if (printer.empty()) {
    Message(QStringLiteral("请先在工具栏中选择打印机"));
    return;
  }
  CPrintedSheet printed;
  // The :: prefix calls the free function of the same name, not this member.
  if (!::PrintCalibrationSheet(printer, SheetMode(), printed)) {
    Message(QStringLiteral("无法在 %1 上打印").arg(FromUtf8(printer)));
    return;
  }
  QString damaged;
  for (const std::string& problem : printed.m_printedWith.m_problems)
    damaged += QStringLiteral("\n") + FromUtf8(problem);
  // The sheet number is zero-padded to six digits, so 42 shows as 000042, matching the six-digit
  // field in EnterMeasurements.
  const QString number = QStringLiteral("%1").arg(CalibrationSheetNumber(printed.m_printedWith.m_calibration),
                                                  6, 10, QLatin1Char('0'));
  m_status->setText(QStringLiteral("校准页 %1 已送往 %2").arg(number, FromUtf8(printer)));
  QMessageBox::information(
      this, kTitle,
      QStringLiteral("编号为 %1 的校准页已打印。量出两个十字中心的实际位置后，在“文件 → 输入校准页测量值”中"
                     "连同编号输入，即保存 %2 的校准。")
              .arg(number, FromUtf8(printer)) +
          damaged);
}

platform::gdi::CDeviceMode CMainWindow::SheetMode() const {
  // The open template's page shapes the sheet's device mode. Without a document, nullptr is
  // passed.
  return CalibrationSheetMode(m_document ? m_document->Layout().m_page.get() : nullptr);
}

bool CMainWindow::StoreMeasuredCalibration(const CSheetReadings& readings, QString& said) {
  const std::string printer = m_printers->currentData().toString().toStdString();
  if (printer.empty()) {
    said = QStringLiteral("请先在工具栏中选择打印机");
    return false;
  }
  // One change under the registry's lock, refused for a sheet whose readings were entered already.
  std::vector<std::string> problems;
  std::string error;
  bool refused = false;
  CCalibration stored;
  // The decision is prepared from the readings before the lock. Inside ChangeCalibration it is
  // applied to the stored reading, and stored captures what was written, for the message.
  const CCalibrationDecision decide = DecideFromReadings(ECalibrationPart::kUser, printer,
                                                         PaperOfDeviceMode(SheetMode()), readings, problems);
  const bool ok = ChangeCalibration(
      ECalibrationPart::kUser, printer,
      [&](const CCalibrationPartReading& current, CCalibration& next, std::string& why) {
        if (!decide(current, next, why)) return false;
        stored = next;
        return true;
      },
      error, &refused);
  QString damaged;
  for (const std::string& problem : problems) damaged += QStringLiteral("\n") + FromUtf8(problem);
  if (!ok) {
    // refused tells readings the decision rejected apart from a calibration that could not be
    // saved. Either way the problems found are appended.
    said = (refused ? QStringLiteral("测量值不能用：%1") : QStringLiteral("校准未能保存：%1"))
               .arg(FromUtf8(error)) +
           damaged;
    return false;
  }
  said = QStringLiteral("%1 的校准已保存：%2").arg(FromUtf8(printer), FromUtf8(DescribeCalibration(stored))) +
         damaged;
  // The view is pointed at the printer whose calibration was just stored.
  m_view->SetPrinter(printer);
  return true;
}

void CMainWindow::EnterMeasurements() {
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("校准页测量值"));
  auto* form = new QFormLayout(&dialog);
  // The sheet's number tells which calibration it was printed with: the same readings entered
  // twice would otherwise correct twice.
  auto* number = new QLineEdit;
  number->setObjectName(QStringLiteral("sheetNumber"));
  // The validator accepts exactly six digits, and OK is enabled only while the text is acceptable.
  number->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{6}")), number));
  number->setPlaceholderText(QStringLiteral("校准页上印的六位数字"));
  form->addRow(QStringLiteral("校准页编号"), number);
  form->addRow(new QLabel(QStringLiteral("两个十字中心到纸张左边缘、上边缘的距离（毫米）")));
  const char* const labels[] = {"十字 1 横向", "十字 1 纵向", "十字 2 横向", "十字 2 纵向"};
  QDoubleSpinBox* values[4];
  for (int i = 0; i < 4; ++i) {
    values[i] = new QDoubleSpinBox;
    values[i]->setObjectName(QStringLiteral("reading%1").arg(i + 1));
    // Each reading lies between 0 and 2000 mm, with two decimals.
    values[i]->setRange(0, 2000);
    values[i]->setDecimals(2);
    form->addRow(QString::fromUtf8(labels[i]), values[i]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  connect(number, &QLineEdit::textChanged, &dialog, [number, buttons] {
    buttons->button(QDialogButtonBox::Ok)->setEnabled(number->hasAcceptableInput());
  });
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  CSheetReadings readings;
  // The six digits are read as a number, so 000042 gives 42.
  readings.m_sheetNumber = number->text().toInt();
  for (int i = 0; i < 4; ++i) readings.m_millimetres[static_cast<std::size_t>(i)] = values[i]->value();
  QString said;
  // A success is shown as information, and any failure as a warning.
  if (StoreMeasuredCalibration(readings, said)) {
    QMessageBox::information(this, kTitle, said);
  } else {
    Message(said);
  }
}

void CMainWindow::Message(const QString& text) { QMessageBox::warning(this, kTitle, text); }
