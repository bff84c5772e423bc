#pragma once
// Modal message boxes (exclamation icon, OK button, the module's title as caption) without a
// user-interface toolkit. A GUI host installs a handler that shows a real box; the default handler
// prints "<caption>: <text>" in UTF-8 on stderr, which is what command-line hosts want.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// caption and text are code-page texts.
using MessageHandler = std::function<void(std::string_view caption, std::string_view text)>;

// Installs a handler (an empty one restores the default) and returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);
// The caption of every message box; "Brevet" unless a host changes it.
void SetMessageTitle(std::string_view title);
std::string GetMessageTitle();
// Shows text (code page) with the message title as caption; returns when the box is closed.
void ShowMessage(std::string_view text);

}  // namespace platform
