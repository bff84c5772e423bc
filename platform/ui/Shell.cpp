/*
 * Picks the folder for drive C from the environment: PLATFORM_DRIVE_C with trailing slashes
 * trimmed (a lone "/" kept), else the data directory, XDG_DATA_HOME only when absolute, else HOME,
 * else /tmp.
 */
#include "platform/ui/Shell.h"

#include <cstdlib>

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

}  // namespace platform::ui
