/*
 * Turns dialog templates, measured in dialog units, into fixed-size Qt dialogs. DialogFont builds
 * the template's font at the screen's resolution, BaseUnitsOf measures that font's average
 * character width and height, and DialogUnitsToPixels scales every rectangle by those two numbers
 * through MulDiv. BuildDialog then makes one child widget per item, names it by its id so
 * GetDlgItem can find it again, and sends button clicks to a command handler.
 */
#include "platform/ui/DialogTemplate.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/gdi/CGdiContext.h"
#include "platform/gdi/FontMapper.h"

namespace platform::ui {

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// The dialog font: the face through the substitution table, at a character height (em) of the point
// size on the screen. Widgets draw it as the desktop draws its own texts (hinted, kerned).
QFont DialogFont(const std::string& faceName, int pointSize, int dpiY) {
  gdi::CFontSpec spec;
  spec.m_faceName = faceName;
  // Points become pixels first: 8 points at 96 dpi is MulDiv(8, 96, 72) = (768 + 36) / 72 = 11,
  // stored negated as the character height, and the floor of 1 keeps a zero point size from giving
  // no height.
  spec.m_height = -std::max(1, MulDiv(pointSize, dpiY, 72));
  QFont font = gdi::MakeQFont(spec, dpiY);
  font.setStyleStrategy(QFont::PreferDefault);
  font.setHintingPreference(QFont::PreferDefaultHinting);
  font.setKerning(true);
  return font;
}

CDialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  // A width of 312 pixels for the 52 letters gives (312 / 26 + 1) / 2 = 6; the floors of 1 keep
  // zero base units from collapsing every converted rectangle to nothing.
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return CDialogBaseUnits{std::max(1, (letters / 26 + 1) / 2),
                          std::max(1, metrics.ascent() + metrics.descent())};
}

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  const long long divisor = std::llabs(static_cast<long long>(denominator));
  // The magnitude is rounded by adding half the divisor before dividing, and the sign goes back on
  // afterwards, so halves go away from zero: MulDiv(-5, 1, 2) gives (5 + 1) / 2 = 3, then -3. Two
  // ints cannot overflow the 64-bit product.
  long long quotient = (std::llabs(product) + divisor / 2) / divisor;
  if ((product < 0) != (denominator < 0)) quotient = -quotient;
  if (quotient > INT_MAX || quotient < INT_MIN) return -1;
  return static_cast<int>(quotient);
}

int ScreenDpiY() {
  // primaryScreen is asked for only when the application object is a QGuiApplication; no
  // application, a core-only one, or no screen all give 96.
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
  return screen != nullptr ? std::max(1, qRound(screen->logicalDotsPerInchY())) : 96;
}

CDialogBaseUnits DialogBaseUnits(const std::string& faceName, int pointSize, int dpiY) {
  gdi::EnsureGuiSession();
  return BaseUnitsOf(DialogFont(faceName, pointSize, dpiY));
}

gdi::CRect DialogUnitsToPixels(const CDialogRect& units, CDialogBaseUnits base) {
  // The right and bottom edges come from the converted size, not from converting x + cx: with base
  // x 6, x 3 and cx 10 give left MulDiv(3, 6, 4) = 5 and width MulDiv(10, 6, 4) = 15, so right is
  // 20.
  const int left = MulDiv(units.m_x, base.m_x, 4);
  const int top = MulDiv(units.m_y, base.m_y, 8);
  return gdi::CRect{left, top, left + MulDiv(units.m_cx, base.m_x, 4), top + MulDiv(units.m_cy, base.m_y, 8)};
}

void BuildDialog(QDialog& dialog, const CDialogTemplate& t, const IconLoader& icons,
                 CommandHandler onCommand) {
  dialog.setObjectName(QString::number(t.m_id));
  dialog.setWindowFlags(t.m_child ? Qt::Widget
                                  : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowCloseButtonHint);
  if (!t.m_caption.empty()) dialog.setWindowTitle(Q(t.m_caption));
  const QFont font = DialogFont(t.m_faceName, t.m_pointSize, ScreenDpiY());
  dialog.setFont(font);
  const CDialogBaseUnits base = BaseUnitsOf(font);
  const gdi::CRect client = DialogUnitsToPixels(CDialogRect{0, 0, t.m_cx, t.m_cy}, base);
  dialog.setFixedSize(client.Width(), client.Height());

  if (!onCommand) {
    // Captures the dialog by reference, which holds because the buttons and their connections
    // belong to the dialog; ids other than 1 and 2 do nothing.
    onCommand = [&dialog](int id) {
      if (id == kIdOk) dialog.accept();
      if (id == kIdCancel) dialog.reject();
    };
  }
  for (const CDialogItem& item : t.m_items) {
    const gdi::CRect rect = DialogUnitsToPixels(item.m_rect, base);
    QWidget* control = nullptr;
    QSize size(rect.Width(), rect.Height());
    switch (item.m_kind) {
      case CDialogItem::Kind::Icon: {
        auto* label = new QLabel(&dialog);
        const QPixmap icon = icons ? icons(item.m_icon) : QPixmap();
        label->setPixmap(icon);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // An icon control takes the size of its icon.
        if (!icon.isNull()) size = icon.deviceIndependentSize().toSize();
        control = label;
        break;
      }
      case CDialogItem::Kind::Static: {
        auto* label = new QLabel(Q(item.m_text), &dialog);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
      }
      case CDialogItem::Kind::PushButton:
      case CDialogItem::Kind::DefPushButton: {
        auto* button = new QPushButton(Q(item.m_text), &dialog);
        const bool isDefault = item.m_kind == CDialogItem::Kind::DefPushButton;
        button->setDefault(isDefault);
        button->setAutoDefault(isDefault);
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [onCommand, id = item.m_id] { onCommand(id); });
        control = button;
        break;
      }
      case CDialogItem::Kind::Edit:
        control = new QLineEdit(&dialog);
        break;
      case CDialogItem::Kind::AutoCheckBox:
        control = new QCheckBox(Q(item.m_text), &dialog);
        break;
    }
    control->setGeometry(QRect(QPoint(rect.left, rect.top), size));
    // Items with id -1 get no object name, which keeps them out of GetDlgItem's search.
    if (item.m_id != -1) {
      control->setObjectName(QString::number(item.m_id));
      control->setProperty("dlgCtrlId", item.m_id);
    }
  }
}

std::unique_ptr<QDialog> CreateDialogFromTemplate(const CDialogTemplate& t, QWidget* parent,
                                                  const IconLoader& icons) {
  auto dialog = std::make_unique<QDialog>(parent);
  BuildDialog(*dialog, t, icons);
  return dialog;
}

QWidget* GetDlgItem(const QWidget& dialog, int id) {
  if (id == -1) return nullptr;
  return dialog.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace platform::ui
