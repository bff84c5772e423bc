#pragma once
// The print dialog as a process-wide service. A GUI host gets the real dialog; a command-line
// host answers it from its own arguments (a printer, a PDF file, or cancel).
#include <functional>
#include <optional>
#include <string>

#include "platform/draw/CDeviceMode.h"

namespace platform::ui {

using gdi::PrintDialogFlag;
using enum gdi::PrintDialogFlag;

// Fills the chosen device and its device mode; false when the user cancelled.
using PrintDialogHandler =
    std::function<bool(unsigned flags, gdi::CDeviceNames& names, gdi::CDeviceMode& mode)>;

// Installs a handler (an empty one restores the default) and returns the previous one.
PrintDialogHandler SetPrintDialogHandler(PrintDialogHandler handler);
// Shows the dialog modally. The default handler shows the real dialog when the process has a
// widget application, and cancels otherwise.
bool ShowPrintDialog(unsigned flags, gdi::CDeviceNames& names, gdi::CDeviceMode& mode);

// The answer of a host without a user: the named printer queue, or else the PDF file, or else
// cancel. The device mode is the printer's default one (A4 portrait, scale 100, one copy).
PrintDialogHandler FixedPrintDialogAnswer(std::optional<std::string> printer,
                                          std::optional<std::string> pdfFile);

}  // namespace platform::ui
