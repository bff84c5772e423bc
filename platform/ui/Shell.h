#pragma once
// Small services of the user-interface layer: the folder that stands for drive C: and the about box.
#include <functional>
#include <string>
#include <string_view>

namespace platform::ui {

// The folder standing for "C:\": PLATFORM_DRIVE_C, or else <user data dir>/platform/drive_c
// ($XDG_DATA_HOME, else ~/.local/share). UTF-8, without a trailing slash.
std::string DriveCFolder();

// Shows an about box modally (title and text UTF-8). A host may install its own; the default one
// is a message box in a widget application and a line on stderr otherwise.
using AboutBoxHandler = std::function<void(std::string_view title, std::string_view text)>;
AboutBoxHandler SetAboutBoxHandler(AboutBoxHandler handler);
void ShowAboutBox(std::string_view title, std::string_view text);

}  // namespace platform::ui
