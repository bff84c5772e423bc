// brevet print: ShowTicket, then PrintTicket, with the print dialog answered from the command line.

#include <filesystem>
#include <string>
#include <vector>

#include "brevet/control/CBrevetCtrl.h"
#include "platform/ui/PrintDialog.h"
#include "tools/brevet/ControlSession.h"
#include "tools/brevet/LabelCheck.h"

namespace {

// One line on stderr naming the labels that the printer cannot reach; the ticket prints anyway.
// A ticket that cannot be prepared is left for the control to report.
void WarnOfLabelsOutside(const cli::CArgs& args, const std::string& printer) {
  CTicketDocument document;
  const auto previous = platform::SetMessageHandler([](std::string_view, std::string_view) {});
  const bool prepared =
      cli::PrepareTicket(cli::Require(args, "template"), cli::Require(args, "data"), document);
  platform::SetMessageHandler(previous);
  if (!prepared) return;
  const cli::CLabelCheck check =
      cli::CheckLabels(document, printer, cli::ShortNumberOption(args, "scale", 100),
                       cli::ShortNumberOption(args, "bottom-padding", 0), false);
  if (check.m_outside.empty()) return;
  std::string line = "labels outside the printable area of " + printer + ", printed anyway: ";
  for (std::size_t i = 0; i < check.m_outside.size(); ++i) {
    if (i > 0) line += "; ";
    line += DescribeOutside(check.m_outside[i]);
  }
  cli::ShowHostError(line);
}

int RunPrint(const std::vector<std::string>& argv) {
  const cli::CArgs args = cli::ParseArgs(
      argv, {"template", "data", "printer", "pdf", "scale", "bottom-padding", "trace", "progid", "clsid"},
      {});
  const auto printer = args.Get("printer");
  const auto pdf = args.Get("pdf");
  if (printer && pdf) throw cli::CUsageError{"give --printer or --pdf, not both"};
  std::optional<platform::CVariant> scale, padding;
  if (args.Get("scale")) scale = cli::ShortOption(args, "scale");
  if (args.Get("bottom-padding")) padding = cli::ShortOption(args, "bottom-padding");

  // Neither a printer nor a file: the dialog is cancelled, as a user would.
  auto previous = platform::ui::SetPrintDialogHandler(platform::ui::FixedPrintDialogAnswer(printer, pdf));
  // The control reports nothing when a job cannot start or has no page; the host checks its file.
  std::error_code ec;
  const auto pdfTime = [&] {
    return pdf ? std::filesystem::last_write_time(*pdf, ec) : std::filesystem::file_time_type{};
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
      if (printer) WarnOfLabelsOutside(args, *printer);
      session.Call(kDispShowTicket);
      session.Call(kDispPrintTicket);
      if (session.MessagesShown() > 0) {
        status = cli::kExitMessage;
      } else if (pdf) {
        const auto after = pdfTime();
        if (ec || (existed && after == before)) {
          cli::ShowHostError("nothing was printed to " + *pdf);
          status = cli::kExitMessage;
        }
      }
    }
  }
  platform::ui::SetPrintDialogHandler(std::move(previous));
  return status;
}

const cli::CVerb kPrint("print",
                        "--template T.xml --data D.xml (--printer NAME | --pdf FILE) [--scale N] "
                        "[--bottom-padding N] [--trace FILE] [--progid ID | --clsid {...}]",
                        &RunPrint);

}  // namespace
