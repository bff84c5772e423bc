// brevet print: ShowTicket, then PrintTicket, with the print dialog answered from the command line.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brevet/control/BrevetIds.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/fill/PrepareTicket.h"
#include "brevet/template/CLayout.h"
#include "platform/ui/PrintDialog.h"
#include "tools/brevet/BatchPrint.h"
#include "tools/brevet/ControlSession.h"
#include "tools/brevet/LabelCheck.h"
#include "tools/brevet/PrinterProblem.h"

namespace {

// The ticket as the control will prepare it, for what the host says beside the control's own
// messages; nothing when it cannot be prepared (the control reports that).
std::unique_ptr<CTicketDocument> PrepareBeside(const cli::CControlSession& session) {
  auto document = std::make_unique<CTicketDocument>();
  std::unique_ptr<CLayout> layout;
  if (PrepareTicket(session.TemplateText(), session.DataText(), layout, *document)) return nullptr;
  return document;
}

// The labels of the ticket that the printer cannot reach; the ticket prints anyway.
void WarnOfLabelsOutsideTicket(const cli::CArgs& args, const CTicketDocument& document,
                               const std::string& printer) {
  const cli::CLabelCheck check =
      cli::CheckLabels(document, printer, cli::ShortNumberOption(args, "scale", 100),
                       cli::ShortNumberOption(args, "bottom-padding", 0), false);
  cli::WarnOfLabelsOutside(printer, check.m_outside);
}

int RunPrint(const std::vector<std::string>& argv) {
  const cli::CArgs args = cli::ParseArgs(argv,
                                         {"template", "data", "printer", "pdf", "scale", "bottom-padding",
                                          "trace", "progid", "clsid", "range", "bundle", "calibration-of"},
                                         {"all"});
  if (args.Has("all") || args.Get("range")) return cli::RunBatchPrint(args);
  if (args.Get("bundle") || args.Get("calibration-of")) {
    throw cli::CUsageError{"--bundle and --calibration-of print with --all or --range"};
  }
  const auto printer = args.Get("printer");
  if (printer && args.Get("pdf")) throw cli::CUsageError{"give --printer or --pdf, not both"};
  if (!printer && !args.Get("pdf")) throw cli::CUsageError{"give --printer NAME or --pdf FILE"};
  std::optional<platform::CVariant> scale, padding;
  if (args.Get("scale")) scale = cli::ShortOption(args, "scale");
  if (args.Get("bottom-padding")) padding = cli::ShortOption(args, "bottom-padding");
  // The print dialog would offer only printers that can print: one that cannot is said at once.
  if (printer) {
    if (const int problem = cli::ReportPrinterProblem(*printer); problem != cli::kExitOk) return problem;
  }
  std::optional<cli::COutputFile> pdf;
  if (const auto file = args.Get("pdf")) pdf.emplace(*file);
  const std::string target = printer ? "打印机 " + *printer : " " + pdf->Name();

  auto previous = platform::ui::SetPrintDialogHandler(platform::ui::FixedPrintDialogAnswer(
      printer, pdf ? std::optional<std::string>(pdf->Path()) : std::nullopt));
  // The control reports nothing when a job cannot start or has no page; the host checks its file.
  std::error_code ec;
  const auto pdfTime = [&] {
    return pdf ? std::filesystem::last_write_time(pdf->Path(), ec) : std::filesystem::file_time_type{};
  };
  const auto before = pdfTime();
  const bool existed = pdf && !ec;
  int status = cli::kExitOk;
  {
    cli::CControlSession session;
    if (!session.Start(args)) {
      status = cli::kExitMessage;
    } else {
      if (scale) session.Put(kDispScale, *scale, "--scale");
      if (padding) session.Put(kDispPageBottomPadding, *padding, "--bottom-padding");
      const std::unique_ptr<CTicketDocument> document = PrepareBeside(session);
      if (printer && document) WarnOfLabelsOutsideTicket(args, *document, *printer);
      session.Call(kDispShowTicket);
      // A ticket the control could not show is not printed: the print's own complaint would only
      // hide the reason.
      if (session.MessagesShown() == 0) session.Call(kDispPrintTicket);
      if (session.MessagesShown() > 0) {
        status = cli::kExitMessage;
      } else if (document && document->GetPageCount() == 0) {
        // The control prints nothing and says nothing for data without records, on paper or to PDF.
        cli::ShowHostError("没有打印到" + target + " 上：数据中没有记录");
        status = cli::kExitMessage;
      } else if (pdf) {
        const auto after = pdfTime();
        if (ec || (existed && after == before)) {
          cli::ShowHostError("没有打印到" + target + " 上");
          status = cli::kExitMessage;
        } else if (!pdf->Deliver()) {
          status = cli::kExitMessage;
        }
      }
      if (!session.TraceWritten()) status = cli::kExitMessage;
    }
  }
  platform::ui::SetPrintDialogHandler(std::move(previous));
  return status;
}

const cli::CVerb kPrint(
    "print",
    "--template T.xml --data D.xml (--printer NAME | --pdf FILE) [--scale N] "
    "[--bottom-padding N] [--trace FILE] [--progid ID | --clsid {...}] [--all | --range A-B]\n"
    "       brevet print --bundle B.xml --pdf FILE (--all | --range A-B) [--calibration-of QUEUE]",
    &RunPrint);

}  // namespace
