#pragma once
// Small services of the user-interface layer: the folder that stands for drive C:.
#include <string>

namespace platform::ui {

// The folder standing for "C:\": PLATFORM_DRIVE_C, or else <user data dir>/platform/drive_c
// ($XDG_DATA_HOME, else ~/.local/share). UTF-8, without a trailing slash.
std::string DriveCFolder();

}  // namespace platform::ui
