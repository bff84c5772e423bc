// ShowTicket with the preview of 1 and of 25 tickets, and printing one ticket to PDF, each against
// the read-and-fill of the same texts measured in the same run.
//   output_bench [--benchmark_filter=...]     counters: fill_ms, ratio (whole job / read-and-fill)

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TicketData.h"
#include "brevet/control/CBrevetCtrl.h"
#include "brevet/data/CXMLDataSet.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/PrintDialog.h"

namespace {

std::string ReadExampleTemplate() {
  std::ifstream file(BREVET_SOURCE_DIR "/examples/receipt-template.xml", std::ios::binary);
  if (!file) throw std::runtime_error("examples/receipt-template.xml not found");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reading the template and the data and filling, without any drawing.
double FillSeconds(const std::string& templateText, const std::string& dataText) {
  const auto start = std::chrono::steady_clock::now();
  CLayout layout;
  layout.Load(templateText);
  CXMLDataSet data;
  data.Load(dataText);
  CTicketDocument document;
  document.ResetPages();
  document.FillDocument(layout, data);
  benchmark::DoNotOptimize(document.GetPageCount());
  return Seconds(std::chrono::steady_clock::now() - start);
}

struct CTexts {
  std::u16string m_template, m_data;
  std::string m_templateCp, m_dataCp;
  explicit CTexts(int records) {
    const std::string t = ReadExampleTemplate(), d = MakeTicketData(records);
    m_template = platform::Utf8ToUtf16(t);
    m_data = platform::Utf8ToUtf16(d);
    m_templateCp = platform::Utf8ToCodePage(t);
    m_dataCp = platform::Utf8ToCodePage(d);
  }
};

// Times job() per iteration against a read-and-fill of the same texts; prepare() runs untimed first.
template <class Prepare, class Job>
void TimeAgainstFill(benchmark::State& state, const CTexts& texts, Prepare prepare, Job job) {
  double jobSeconds = 0, fill = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto prepared = prepare();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    job(prepared);
    jobSeconds += Seconds(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    fill += FillSeconds(texts.m_templateCp, texts.m_dataCp);
    state.ResumeTiming();
  }
  state.counters["fill_ms"] = benchmark::Counter(fill * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(fill > 0 ? jobSeconds / fill : 0);
}

platform::CRefPtr<CBrevetCtrl> MakeControl(const CTexts& texts, int width, int height) {
  auto control = CBrevetCtrl::Create();
  control->SetExtent(width, height);
  control->SetTempletXml(texts.m_template);
  control->SetTicketXmlData(texts.m_data);
  return control;
}

// A fresh control for every iteration (the template is read once per control), in a window of a
// browser page's size.
void BM_ShowTicketPreview(benchmark::State& state) {
  platform::gdi::EnsureGuiSession();
  const CTexts texts(static_cast<int>(state.range(0)));
  TimeAgainstFill(
      state, texts, [&] { return MakeControl(texts, 1060, 800); },
      [](platform::CRefPtr<CBrevetCtrl>& control) { control->ShowTicket(); });
}
BENCHMARK(BM_ShowTicketPreview)->Arg(1)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_PrintTicketToPdf(benchmark::State& state) {
  platform::gdi::EnsureGuiSession();
  const CTexts texts(1);
  const std::string pdf = (std::filesystem::temp_directory_path() / "brevet-bench-ticket.pdf").string();
  auto previous =
      platform::ui::SetPrintDialogHandler(platform::ui::FixedPrintDialogAnswer(std::nullopt, pdf));
  auto control = MakeControl(texts, 0, 0);
  control->ShowTicket();
  TimeAgainstFill(
      state, texts, [] { return 0; }, [&](int) { control->PrintTicket(); });
  state.counters["pdf_kb"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(pdf)) / 1024);
  platform::ui::SetPrintDialogHandler(std::move(previous));
  std::filesystem::remove(pdf);
}
BENCHMARK(BM_PrintTicketToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
