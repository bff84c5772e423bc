/*
 * Asks the print system for the named printer's state and turns each state that stops a job into
 * one host error that says what to run about it. The returned status is what the caller exits
 * with. A missing queue counts as a usage mistake. A stopped spooler, a disabled printer or one
 * refusing jobs give the message status. unknownHint is appended only where the print system
 * cannot speak for the printer.
 */
#include "tools/brevet/PrinterProblem.h"

#include "platform/draw/PrinterStatus.h"
#include "tools/brevet/Cli.h"

namespace cli {

namespace {

// Wraps a non-empty reason in full-width parentheses; an empty reason gives an empty string, so
// the message never shows empty brackets.
std::string Because(const std::string& reason) { return reason.empty() ? "" : "（" + reason + "）"; }

}  // namespace

int ReportPrinterProblem(const std::string& printer, const std::string& unknownHint) {
  using platform::gdi::EPrinterState;
  const platform::gdi::CPrinterStatus status = platform::gdi::QueryPrinterStatus(printer);
  switch (status.m_state) {
    case EPrinterState::kReady:
      return kExitOk;
    case EPrinterState::kNoSpooler:
      ShowHostError("打印系统（CUPS）没有运行：" + status.m_spooler +
                    " 没有应答；请用 sudo systemctl start cups 启动它" + unknownHint);
      return kExitMessage;
    case EPrinterState::kNoQueue: {
      std::string text = "打印系统中没有名为 " + printer + " 的打印机";
      // With no queues at all, naming alternatives is pointless, so the message says how to add a
      // printer instead.
      if (status.m_queues.empty()) {
        text += "；它没有任何打印机：请在桌面的打印机设置中或用 lpadmin 添加一台";
      } else {
        text += "；它的打印机有：";
        for (const std::string& queue : status.m_queues) text += " " + queue;
      }
      ShowHostError(text + unknownHint);
      return kExitUsage;
    }
    case EPrinterState::kDisabled:
      ShowHostError("打印机 " + printer + " 已停用" + Because(status.m_reason) +
                    "：它扣住所有作业；请用 sudo cupsenable " + printer + " 启用它");
      return kExitMessage;
    case EPrinterState::kNotAccepting:
      ShowHostError("打印机 " + printer + " 拒绝接收作业" + Because(status.m_reason) +
                    "；请用 sudo cupsaccept " + printer + " 让它接收");
      return kExitMessage;
  }
  // Reached only when the state matches none of the cases above; it is then treated like a ready
  // printer.
  return kExitOk;
}

}  // namespace cli
