/*
 * Builds Qt dialogs from dialog resources laid out in dialog units. DialogFont sizes the template
 * font in pixels for the screen's logical DPI, BaseUnitsOf measures that font's average character
 * width and cell height, and DialogUnitsToPixels scales every rectangle by them. CTemplateDialog
 * creates its controls in its constructor and wires buttons to the OnOK, OnCancel and OnCommand
 * hooks that subclasses override; DoModal runs OnInitDialog before the dialog loop.
 */
#include "client/DialogTemplate.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "client/Resource.h"

namespace {
// Adds half the denominator before dividing, so positive results round to nearest, and uses 64
// bits so the product cannot overflow; for example, MulDiv(9, 96, 72) = (864 + 36) / 72 = 12.
int MulDiv(int number, int numerator, int denominator) {
  return static_cast<int>((static_cast<long long>(number) * numerator + denominator / 2) / denominator);
}
}  // namespace

QFont DialogFont(const QString& face, int pointSize, int logicalDpi) {
  QFont font(face);
  // Points are 1/72 inch, so the pixel size is pointSize times dpi over 72.
  font.setPixelSize(MulDiv(pointSize, logicalDpi, 72));
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounded average width of the 52 letters: a 312-pixel run gives 312 / 26 = 12, then (12 + 1) /
  // 2 = 6. The height is ascent plus descent.
  return {(width / 26 + 1) / 2, metrics.ascent() + metrics.descent()};
}

// x and width use quarters of base.x, and y and height use eighths of base.y; with base 6 by 13, a
// 100 by 14 unit rectangle becomes 150 by 23 pixels.
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base) {
  return QRect(MulDiv(units.x(), base.x, 4), MulDiv(units.y(), base.y, 8), MulDiv(units.width(), base.x, 4),
               MulDiv(units.height(), base.y, 8));
}

CTemplateDialog::CTemplateDialog(int templateId, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialog%1").arg(templateId));
  setProperty("dialogId", templateId);
  // Controls exist once the constructor returns. OnInitDialog is left to DoModal because a base
  // constructor does not dispatch to subclass overrides.
  Build(LoadDialog(templateId));
}

void CTemplateDialog::Build(const DialogResource& resource) {
  setWindowTitle(resource.caption);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const QScreen* screen =
      parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  // Falls back to 96 dpi when no screen is known.
  const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
  const QFont font = DialogFont(resource.fontFace, resource.pointSize, dpi);
  setFont(font);
  const DialogBaseUnits base = BaseUnitsOf(font);
  // The dialog cannot be resized; its size is the template's cx by cy, converted like any control.
  setFixedSize(DialogUnitsToPixels(QRect(0, 0, resource.cx, resource.cy), base).size());

  for (const DialogItemResource& item : resource.items) {
    QWidget* control = nullptr;
    switch (item.kind) {
      case DialogItemResource::Icon: {
        auto* label = new QLabel(this);
        label->setPixmap(LoadAppIcon().pixmap(32, 32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
      }
      case DialogItemResource::Static:
        control = new QLabel(item.text, this);
        static_cast<QLabel*>(control)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        break;
      case DialogItemResource::PushButton:
      case DialogItemResource::DefPushButton: {
        auto* button = new QPushButton(item.text, this);
        button->setDefault(item.kind == DialogItemResource::DefPushButton);
        button->setAutoDefault(item.kind == DialogItemResource::DefPushButton);
        const int id = item.id;
        // IDOK and IDCANCEL go to OnOK and OnCancel so subclasses can validate or veto; every
        // other button id goes to OnCommand.
        connect(button, &QPushButton::clicked, this, [this, id] {
          if (id == IDOK) {
            OnOK();
          } else if (id == IDCANCEL) {
            OnCancel();
          } else {
            OnCommand(id);
          }
        });
        control = button;
        break;
      }
      case DialogItemResource::Edit:
        control = new QLineEdit(this);
        break;
      case DialogItemResource::AutoCheckBox:
        control = new QCheckBox(item.text, this);
        break;
    }
    control->setGeometry(DialogUnitsToPixels(QRect(item.x, item.y, item.cx, item.cy), base));
    // Controls with a negative id get no name or property, so GetDlgItem cannot find them and
    // automation reports them as -1.
    if (item.id >= 0) {
      control->setObjectName(QStringLiteral("ctrl%1").arg(item.id));
      control->setProperty("dlgCtrlId", item.id);
    }
  }
}

// Looks only among direct children, by the ctrl name that Build sets, and returns nullptr when no
// control has that id.
QWidget* CTemplateDialog::GetDlgItem(int id) const {
  return findChild<QWidget*>(QStringLiteral("ctrl%1").arg(id), Qt::FindDirectChildrenOnly);
}

int CTemplateDialog::DoModal() {
  OnInitDialog();
  // Anything but accept, including the window's close button, counts as IDCANCEL.
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
