#pragma once
// The program's resources as data: strings, the frame menu, accelerators and dialog templates.
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QString>
#include <vector>

QString LoadString(int id);
QIcon LoadAppIcon();
// The program's icon at size x size pixels (also rendered into the desktop's icon theme).
QImage DrawAppIcon(int size);

struct MenuItemResource {
  QString text;  // empty: separator
  int command = 0;
};
struct MenuResource {
  QString text;
  std::vector<MenuItemResource> items;
};
const std::vector<MenuResource>& LoadMenu(int id);

struct AcceleratorResource {
  QKeySequence keys;
  int command;
};
const std::vector<AcceleratorResource>& LoadAccelerators(int id);

// A dialog template; positions and sizes in dialog units of the template's font.
struct DialogItemResource {
  enum Kind { Icon, Static, PushButton, DefPushButton, Edit, AutoCheckBox } kind;
  int id;  // -1: no identifier
  QString text;
  int x, y, cx, cy;
};
struct DialogResource {
  QString caption;
  QString fontFace;
  int pointSize;
  int cx, cy;
  std::vector<DialogItemResource> items;
};
const DialogResource& LoadDialog(int id);

// The maker of the program, shown in the about box and opened by its button.
struct MakerInfo {
  QString notice;
  QString hotline;
  QString webSite;
  QString caption;
};
const MakerInfo& Maker();
