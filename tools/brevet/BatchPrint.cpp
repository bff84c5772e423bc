#include "tools/brevet/BatchPrint.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "brevet/device/PlatformPrintServices.h"
#include "brevet/output/CPrintServices.h"
#include "brevet/output/Printing.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/CGdiContext.h"
#include "platform/ui/PrintDialog.h"
#include "tools/brevet/ControlSession.h"
#include "tools/brevet/PrinterProblem.h"
#include "tools/brevet/TicketStream.h"

namespace cli {
namespace {

int OptionalShort(const CArgs& args, const char* name, int fallback) {
  if (!args.Get(name)) return fallback;
  return ShortOption(args, name).I2();
}

// A printer job that was started cannot be taken back once its painter ends: ending it sends the
// pages to the print system. A batch that must not print leaves the process at once instead, and the
// print system never hears of the job.
[[noreturn]] void LeaveUnsent(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace

int RunBatchPrint(const CArgs& args) {
  const auto printer = args.Get("printer");
  if (printer && args.Get("pdf")) throw CUsageError{"give --printer or --pdf, not both"};
  if (!printer && !args.Get("pdf")) throw CUsageError{"give --printer NAME or --pdf FILE"};
  if (args.Has("all") && args.Get("range")) throw CUsageError{"give --all or --range, not both"};
  if (args.Get("trace") || args.Get("progid") || args.Get("clsid")) {
    throw CUsageError{"--trace, --progid and --clsid are for a single ticket"};
  }
  CTicketRange range;
  if (auto text = args.Get("range")) range = ParseTicketRange(*text, "range");
  const int scale = OptionalShort(args, "scale", 100);
  const int padding = OptionalShort(args, "bottom-padding", 0);

  if (printer) {
    if (const int problem = ReportPrinterProblem(*printer); problem != kExitOk) return problem;
  }
  std::optional<COutputFile> pdf;
  if (const auto file = args.Get("pdf")) pdf.emplace(*file);

  CTicketStream::CatchInterrupts();
  platform::gdi::EnsureGuiSession();
  CTicketStream stream;
  stream.NameRecords();
  const auto bundle = args.Get("bundle");
  if (bundle && (args.Get("template") || args.Get("data"))) {
    throw CUsageError{"give --bundle or --template and --data, not both"};
  }
  if (bundle ? !stream.OpenBundle(*bundle) : !stream.Open(Require(args, "template"), Require(args, "data"))) {
    return kExitMessage;
  }
  CTicketDocument& document = stream.Document();

  // The same set-up as a single ticket's: the dialog answered from the command line, the template's
  // paper, the printer's calibration.
  auto previous = platform::ui::SetPrintDialogHandler(platform::ui::FixedPrintDialogAnswer(
      printer, pdf ? std::optional<std::string>(pdf->Path()) : std::nullopt));
  std::unique_ptr<CDrawSurface> printerDC;
  CCalibration calibration;
  const bool ready = SetupPrinter(document, scale, padding, printerDC, PlatformPrintServices(), &calibration);
  platform::ui::SetPrintDialogHandler(std::move(previous));
  if (!ready) return kExitMessage;

  RenderCanvas canvas;
  canvas.m_calibration = calibration;
  auto job = std::make_unique<CPrintJob>(canvas, document, *printerDC, PrintOutputScale(scale));
  if (!job->Start(PrintDocumentName())) {
    const std::string why = platform::gdi::LastPrintError();
    ShowHostError("the print job cannot start" + (why.empty() ? std::string() : ": " + why));
    return kExitMessage;
  }
  std::size_t printed = 0;
  CProgressLine progress("printed");
  const EStreamEnd end = stream.Run(range, [&](const CPreparedLayout& page, std::size_t) {
    job->Print(page);
    ++printed;
    progress.Update(printed, stream.Progress());
  });

  int status = kExitOk;
  if (end == EStreamEnd::kDone && printed == 0) {
    ShowHostError("no ticket of the data is in the range; nothing was printed");
    status = kExitMessage;
  } else if (end == EStreamEnd::kDone) {
    if (!job->Finish()) {
      const std::string why = platform::gdi::LastPrintError();
      ShowHostError("the print job could not be finished" + (why.empty() ? std::string() : ": " + why));
      return kExitMessage;
    }
    progress.Finish(printed);
    return pdf && !pdf->Deliver() ? kExitMessage : kExitOk;
  } else if (end == EStreamEnd::kInterrupted) {
    ShowHostError("interrupted; nothing was printed");
    status = 130;
  } else {
    status = kExitMessage;
    if (pdf) ShowHostError("nothing was printed to " + pdf->Name());
  }
  // Not finished: a PDF's temporary file goes with its context; a printer's pages must never be sent.
  if (printer && printed > 0) LeaveUnsent(status);
  job.reset();
  printerDC.reset();
  return status;
}

}  // namespace cli
