#include "tools/brevet/PrinterProblem.h"

#include "platform/draw/PrinterStatus.h"
#include "tools/brevet/Cli.h"

namespace cli {

namespace {

std::string Because(const std::string& reason) { return reason.empty() ? "" : " (" + reason + ")"; }

}  // namespace

int ReportPrinterProblem(const std::string& printer, const std::string& unknownHint) {
  using platform::gdi::EPrinterState;
  const platform::gdi::CPrinterStatus status = platform::gdi::QueryPrinterStatus(printer);
  switch (status.m_state) {
    case EPrinterState::kReady:
      return kExitOk;
    case EPrinterState::kNoSpooler:
      ShowHostError("the print system (CUPS) is not running: nothing answers at " + status.m_spooler +
                    "; start it with: sudo systemctl start cups" + unknownHint);
      return kExitMessage;
    case EPrinterState::kNoQueue: {
      std::string text = "the print system has no printer named " + printer;
      if (status.m_queues.empty()) {
        text += "; it has no printer at all: add one in the desktop's printer settings or with lpadmin";
      } else {
        text += "; its printers are:";
        for (const std::string& queue : status.m_queues) text += " " + queue;
      }
      ShowHostError(text + unknownHint);
      return kExitUsage;
    }
    case EPrinterState::kDisabled:
      ShowHostError("the printer " + printer + " is disabled" + Because(status.m_reason) +
                    ": it holds every job; enable it with: sudo cupsenable " + printer);
      return kExitMessage;
    case EPrinterState::kNotAccepting:
      ShowHostError("the printer " + printer + " refuses jobs" + Because(status.m_reason) +
                    "; let it take them with: sudo cupsaccept " + printer);
      return kExitMessage;
  }
  return kExitOk;
}

}  // namespace cli
