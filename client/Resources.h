#pragma once
// The program's resources as data: strings, the frame menu, accelerators and dialog templates.
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QString>
#include <vector>

#include "platform/ui/DialogTemplate.h"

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

// A dialog template (dialogs 100 and 131).
const platform::ui::CDialogTemplate& LoadDialog(int id);
// The picture of an icon resource of the program, for dialogs (icon 128, the application's).
QPixmap LoadIconPixmap(int id);

// The maker of the program, shown in the about box and opened by its button.
struct MakerInfo {
  QString notice;
  QString hotline;
  QString webSite;
  QString caption;
};
const MakerInfo& Maker();
