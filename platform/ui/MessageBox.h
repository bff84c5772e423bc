#pragma once
// Real message boxes for widget hosts: modal, exclamation icon, one OK button, the message title
// as caption. Hosts without widgets keep the message service's stderr line.

namespace platform::ui {

// Routes the message service to message boxes when the process has a widget application.
// Returns false (changing nothing) when it has none. Safe to call more than once.
bool InstallMessageBoxes();

}  // namespace platform::ui
