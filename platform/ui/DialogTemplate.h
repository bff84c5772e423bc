#pragma once
// Dialog templates: a dialog's caption, font, size and controls in dialog units; the conversion of
// dialog units to pixels of the dialog's font; and the Qt dialog built from a template.
//
// Dialog units follow the dialog's font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its character height, each rounded as MulDiv rounds.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw/GdiTypes.h"

class QDialog;
class QPixmap;
class QWidget;

namespace platform::ui {

// A rectangle in dialog units: position and size.
struct CDialogRect {
  int m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;
  bool operator==(const CDialogRect&) const = default;
};

struct CDialogItem {
  enum class Kind {
    Icon,           // the picture of icon m_icon, at its own size
    Static,         // text, left-aligned from the top
    PushButton,     // sends its id when clicked
    DefPushButton,  // the same, and Enter presses it
    Edit,           // one line, scrolling horizontally
    AutoCheckBox,   // ticks and unticks itself when clicked
  };
  Kind m_kind = Kind::Static;
  int m_id = -1;       // -1: none
  std::string m_text;  // UTF-8
  CDialogRect m_rect;
  int m_icon = 0;  // icons: the icon resource shown
};

struct CDialogTemplate {
  int m_id = 0;
  std::string m_caption;   // UTF-8; none for a child dialog
  std::string m_faceName;  // UTF-8; resolved through the font substitution table
  int m_pointSize = 8;
  int m_cx = 0, m_cy = 0;  // the client area, dialog units
  bool m_child = false;    // a page inside another window instead of a frame with caption and system menu
  std::vector<CDialogItem> m_items;
};

// number * numerator / denominator rounded to the nearest integer, halves away from zero, computed in
// 64 bits; -1 when the denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);

// A dialog font's base units: its average character width and its character height (ascent +
// descent), pixels.
struct CDialogBaseUnits {
  int m_x = 0, m_y = 0;
  bool operator==(const CDialogBaseUnits&) const = default;
};

// Logical dots per inch of the screen (vertical): what dialog fonts are sized for. 96 without a screen.
int ScreenDpiY();

// The base units of a dialog font: face name (UTF-8) at point size on a screen of dpiY, the font made
// with a character height of MulDiv(pointSize, dpiY, 72) pixels. The average width is the width of
// the 52 Latin letters over 26, plus one, halved. Needs a GUI application object (made if missing).
CDialogBaseUnits DialogBaseUnits(const std::string& faceName, int pointSize, int dpiY);

// A rectangle in dialog units to pixels (position and size converted separately).
gdi::CRect DialogUnitsToPixels(const CDialogRect& units, CDialogBaseUnits base);

// The picture of an icon resource, by number.
using IconLoader = std::function<QPixmap(int icon)>;
// Called with a push button's id when it is clicked.
using CommandHandler = std::function<void(int id)>;

// Gives a fresh dialog the template's caption, window kind, font, fixed size and controls, converted
// at the screen's resolution. The dialog's object name is the template id; each control with an id has
// it as object name and as property "dlgCtrlId". Without a command handler, button 1 (OK) accepts the
// dialog and button 2 (Cancel) rejects it. Needs a widget application (QApplication).
void BuildDialog(QDialog& dialog, const CDialogTemplate& dialogTemplate, const IconLoader& icons = {},
                 CommandHandler onCommand = {});

// A new dialog built from the template (see BuildDialog).
std::unique_ptr<QDialog> CreateDialogFromTemplate(const CDialogTemplate& dialogTemplate,
                                                  QWidget* parent = nullptr, const IconLoader& icons = {});

// The control of a built dialog by id; null when there is none.
QWidget* GetDlgItem(const QWidget& dialog, int id);

}  // namespace platform::ui
