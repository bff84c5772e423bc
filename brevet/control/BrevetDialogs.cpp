/*
 * Builds the control's Qt dialogs from static templates: the about box, and an empty property page
 * that CreatePropertyFrame places in a tab widget above OK, Cancel and a disabled Apply button.
 * CreateModuleDialog passes each template to the platform's builder with ModuleIcon as the source
 * of icon pictures. ShowAboutDialog and CanShowDialogs both refuse when no QApplication exists,
 * and CanShowDialogs also when Qt runs on the offscreen or minimal platform.
 */
#include "brevet/control/BrevetDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

#include "brevet/control/BrevetIds.h"
#include "brevet/control/BrevetResources.h"
#include "platform/ui/DialogOwner.h"

using platform::ui::CDialogItem;
using platform::ui::CDialogTemplate;

namespace {

constexpr int kIdOk = 1;

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QPixmap ModuleIcon(int icon) {
  QPixmap pixmap;
  // Only IDI_ABOUTDLL gets a picture, loaded from the module's XPM text; any other id yields a
  // null pixmap.
  if (icon == IDI_ABOUTDLL) {
    const char* xpm = BrevetIconXpm(false);
    pixmap.loadFromData(reinterpret_cast<const uchar*>(xpm), static_cast<uint>(std::strlen(xpm)), "XPM");
  }
  return pixmap;
}

}  // namespace

const CDialogTemplate& AboutBoxTemplate() {
  // Built once, on the first call, and returned by reference, so callers may keep the reference.
  static const CDialogTemplate dialog{
      IDD_ABOUTBOX_BREVET,
      "关于 Brevet 票据WEB套打控件",
      "宋体",
      9,
      260,
      55,
      false,
      {
          {CDialogItem::Kind::Icon, -1, "", {10, 10, 20, 20}, IDI_ABOUTDLL},
          {CDialogItem::Kind::Static, -1, "Brevet 票据WEB套打控件 1.0 版", {40, 10, 170, 8}},
          {CDialogItem::Kind::DefPushButton, kIdOk, "确定", {221, 7, 32, 16}},
      }};
  return dialog;
}

const CDialogTemplate& PropPageTemplate() {
  static const CDialogTemplate dialog{IDD_PROPPAGE_BREVET, "", "宋体", 9, 250, 62, true, {}};
  return dialog;
}

std::unique_ptr<QDialog> CreateModuleDialog(const CDialogTemplate& dialog, QWidget* parent) {
  return platform::ui::CreateDialogFromTemplate(dialog, parent, ModuleIcon);
}

std::unique_ptr<QDialog> CreatePropertyFrame(QWidget* parent) {
  auto frame = std::make_unique<QDialog>(
      parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  frame->setWindowTitle(Q(BrevetString(IDS_BREVET)));
  auto* tabs = new QTabWidget(frame.get());
  auto page = CreateModuleDialog(PropPageTemplate());
  // release() passes the page to the tab widget, which parents it to the frame.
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
  // Fixed to its size hint once the layout is complete, so the frame cannot be resized.
  frame->setFixedSize(frame->sizeHint());
  return frame;
}

bool ShowAboutDialog() {
  // Returns false when the application object is only a QCoreApplication, since widgets need a
  // QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  // Modal to the window of the page or host that called, which may close meanwhile.
  platform::ui::RunDialog(CreateModuleDialog(AboutBoxTemplate(), platform::ui::DialogOwner()).release());
  return true;
}

bool CanShowDialogs() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  // These two platforms show no window on screen, so a dialog could not be answered.
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
