#pragma once
// The module's dialogs: the about box (dialog 1) and the property page (dialog 200), built as Qt
// dialogs from their templates, with positions and sizes in dialog units of the dialog's font.
#include <QDialog>
#include <QFont>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

struct CDialogItem {
  enum class Kind { Icon, Static, DefPushButton };
  Kind m_kind;
  int m_id;
  std::string m_text;  // UTF-8
  int m_x, m_y, m_cx, m_cy;
};

struct CDialogTemplate {
  int m_id;
  std::string m_caption;  // UTF-8; empty for a child dialog
  int m_cx, m_cy;
  std::string m_faceName;
  int m_pointSize;
  bool m_child;
  std::vector<CDialogItem> m_items;
};

const CDialogTemplate& AboutBoxTemplate();
const CDialogTemplate& PropPageTemplate();

// The dialog's font as installed here (the face name through the font substitutes).
QFont DialogFont(const CDialogTemplate& dialog);
// Dialog units to pixels for a font: horizontal units are a quarter of the average character
// width, vertical units an eighth of the character height.
QSize DialogUnitsToPixels(const QFont& font, int x, int y);

// Widgets need a widget application (QApplication): callers check CanShowDialogs, or make one.
//
// A modal frame (caption and system menu) or, for a child template, a plain widget's dialog.
// Items carry their ids as object names ("1" for OK, ...).
std::unique_ptr<QDialog> CreateDialogFromTemplate(const CDialogTemplate& dialog, QWidget* parent = nullptr);

// The property frame a host shows for the control: the page (caption string 200) on a tab, and
// the buttons OK, Cancel and Apply.
std::unique_ptr<QDialog> CreatePropertyFrame(QWidget* parent = nullptr);

// True when dialogs can be answered by a user (a widget application on a real display).
bool CanShowDialogs();

// Shows the about box (dialog 1) modally when the process has a widget application; false,
// showing nothing, when it has none.
bool ShowAboutDialog();
