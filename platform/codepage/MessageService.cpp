/*
 * Shows messages through one installable handler, or as one UTF-8 line on stderr when no handler
 * is set. The handler and the title are function-local statics, so each exists from its first use
 * whatever order static objects start in.
 */
#include "platform/codepage/MessageService.h"

#include <cstdio>
#include <string>

#include "platform/codepage/CodePage.h"

namespace platform {
namespace {

// Both parts are converted from the code page into one buffer so that the line goes out in a
// single write, flushed at once.
void PrintToStderr(std::string_view caption, std::string_view text) {
  std::string line = CodePageToUtf8(caption);
  line += ": ";
  AppendCodePageToUtf8(text, line);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}

std::string& Title() {
  static std::string title = "Brevet";
  return title;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
  MessageHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void SetMessageTitle(std::string_view title) { Title() = std::string(title); }

std::string GetMessageTitle() { return Title(); }

void ShowMessage(std::string_view text) {
  // Copy: a handler may replace itself while it runs.
  MessageHandler handler = Handler();
  if (handler) {
    handler(Title(), text);
  } else {
    PrintToStderr(Title(), text);
  }
}

}  // namespace platform
