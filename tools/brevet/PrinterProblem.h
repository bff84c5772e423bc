#pragma once
// Why a printer cannot take a job now, said once and the same way by every verb that prints or
// asks a printer (print, check, calibrate), with what to do about it.

#include <string>

namespace cli {

// Shows the one message of the printer's problem and gives the exit status for it (2 for a queue
// that does not exist, as for any wrong argument; 1 otherwise); 0, saying nothing, when the printer
// can take a job. unknownHint ends the message when the print system cannot tell of the printer
// (not running, or no such queue).
int ReportPrinterProblem(const std::string& printer, const std::string& unknownHint = {});

}  // namespace cli
