#include "tools/brevet/BatchPrint.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "brevet/device/CalibrationStore.h"
#include "brevet/device/PlatformPrintServices.h"
#include "brevet/device/PrinterReach.h"
#include "brevet/output/CPrintServices.h"
#include "brevet/output/Printing.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/CGdiContext.h"
#include "platform/ui/PrintDialog.h"
#include "tools/brevet/ControlSession.h"
#include "tools/brevet/LabelCheck.h"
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

// The labels of a batch's pages that the printer cannot reach, each label and edge named once: at the
// first ticket where it reaches beyond the printable area, by the most it reaches there (item rows
// share a name). A label outside on every ticket makes one entry, not a million.
class COutsideLabels {
 public:
  COutsideLabels(const CPrinterReach& reach, const CCalibration& calibration, int scale)
      : m_reach(reach), m_calibration(calibration), m_scale(PrintOutputScale(scale)) {}

  void Check(const CPreparedLayout& page, std::size_t number) {
    for (COutsideLabel& outside : FindLabelsOutside(page, static_cast<int>(number), m_scale, m_reach.m_mode,
                                                    m_calibration, m_reach.m_printable)) {
      const auto [named, isNew] = m_named.try_emplace({outside.m_name, outside.m_edge}, m_outside.size());
      if (isNew) {
        m_outside.push_back(std::move(outside));
      } else if (COutsideLabel& first = m_outside[named->second]; first.m_page == outside.m_page) {
        first.m_beyond = std::max(first.m_beyond, outside.m_beyond);
      }
    }
  }

  // The single ticket's line on stderr, when any label was outside.
  void Report(const std::string& printer) const { WarnOfLabelsOutside(printer, m_outside); }

 private:
  const CPrinterReach& m_reach;
  const CCalibration& m_calibration;  // the job's
  int m_scale;
  std::map<std::pair<std::string, std::string>, std::size_t> m_named;  // label and edge: entry
  std::vector<COutsideLabel> m_outside;
};

}  // namespace

int RunBatchPrint(const CArgs& args) {
  const auto printer = args.Get("printer");
  if (printer && args.Get("pdf")) throw CUsageError{"give --printer or --pdf, not both"};
  if (!printer && !args.Get("pdf")) throw CUsageError{"give --printer NAME or --pdf FILE"};
  if (args.Has("all") && args.Get("range")) throw CUsageError{"give --all or --range, not both"};
  if (args.Get("trace") || args.Get("progid") || args.Get("clsid")) {
    throw CUsageError{"--trace, --progid and --clsid are for a single ticket"};
  }
  const auto calibrationOf = args.Get("calibration-of");
  if (calibrationOf && printer) {
    throw CUsageError{"--calibration-of is for --pdf; a printer's own calibration applies on --printer"};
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
  // A PDF drawn for a queue (the print server's filter) takes that queue's calibration; a damaged one
  // prints as none, said on stderr.
  if (calibrationOf && !calibrationOf->empty()) {
    const CCalibrationChoice choice = ReadCalibration(*calibrationOf);
    for (const std::string& problem : choice.m_problems) ShowHostError(problem);
    calibration = choice.m_calibration;
  }
  std::optional<CPrinterReach> reach;
  std::optional<COutsideLabels> outside;
  if (printer) {
    reach = ReachOfPrinter(*printer, PrintDeviceMode(document.m_pageSettings.get(), scale, padding));
    outside.emplace(*reach, calibration, scale);
  }

  RenderCanvas canvas;
  canvas.m_calibration = calibration;
  auto job = std::make_unique<CPrintJob>(canvas, document, *printerDC, PrintOutputScale(scale));
  if (!job->Start(PrintDocumentName())) {
    const std::string why = platform::gdi::LastPrintError();
    ShowHostError("打印作业无法开始" + (why.empty() ? std::string() : "：" + why));
    return kExitMessage;
  }
  std::size_t printed = 0;
  CProgressLine progress("printed");
  const EStreamEnd end = stream.Run(range, [&](const CPreparedLayout& page, std::size_t number) {
    if (outside) outside->Check(page, number);
    job->Print(page);
    ++printed;
    progress.Update(printed, stream.Progress());
  });

  int status = kExitOk;
  if (end == EStreamEnd::kDone && printed == 0) {
    ShowHostError("数据中没有票据在所给的范围内，什么也没有打印");
    status = kExitMessage;
  } else if (end == EStreamEnd::kDone) {
    if (!job->Finish()) {
      const std::string why = platform::gdi::LastPrintError();
      ShowHostError("打印作业未能完成" + (why.empty() ? std::string() : "：" + why));
      return kExitMessage;
    }
    progress.Finish(printed);
    progress.EndLine();
    if (outside) outside->Report(*printer);
    return pdf && !pdf->Deliver() ? kExitMessage : kExitOk;
  } else if (end == EStreamEnd::kInterrupted) {
    ShowHostError("已中断，什么也没有打印");
    status = 130;
  } else {
    status = kExitMessage;
    if (pdf) ShowHostError("没有打印到 " + pdf->Name() + " 上");
  }
  // Not finished: a PDF's temporary file goes with its context; a printer's pages must never be sent.
  if (printer && printed > 0) LeaveUnsent(status);
  job.reset();
  printerDC.reset();
  return status;
}

}  // namespace cli
