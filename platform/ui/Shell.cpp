#include "platform/ui/Shell.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform::ui {

std::string DriveCFolder() {
  if (const char* folder = std::getenv("PLATFORM_DRIVE_C"); folder && *folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::string(home) + "/.local/share";
  } else {
    data = "/tmp";
  }
  return data + "/platform/drive_c";
}

namespace {
AboutBoxHandler& Handler() {
  static AboutBoxHandler handler;
  return handler;
}
}  // namespace

AboutBoxHandler SetAboutBoxHandler(AboutBoxHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

void ShowAboutBox(std::string_view title, std::string_view text) {
  if (Handler()) {
    Handler()(title, text);
    return;
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QMessageBox::about(nullptr, QString::fromUtf8(title.data(), qsizetype(title.size())),
                       QString::fromUtf8(text.data(), qsizetype(text.size())));
    return;
  }
  std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()), text.data());
}

}  // namespace platform::ui
