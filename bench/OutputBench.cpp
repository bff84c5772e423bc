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

std::string ReadExampleTemplate()
{
    std::ifstream file(BREVET_SOURCE_DIR "/examples/receipt-template.xml", std::ios::binary);
    if (!file) throw std::runtime_error("examples/receipt-template.xml not found");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reading the template and the data and filling, without any drawing.
double FillSeconds(const std::string& templateText, const std::string& dataText)
{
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
    explicit CTexts(int records)
    {
        const std::string t = ReadExampleTemplate(), d = MakeTicketData(records);
        m_template = platform::Utf8ToUtf16(t);
        m_data = platform::Utf8ToUtf16(d);
        m_templateCp = platform::Utf8ToCodePage(t);
        m_dataCp = platform::Utf8ToCodePage(d);
    }
};

// A fresh control for every iteration (the template is read once per control), in a window of a
// browser page's size.
void BM_ShowTicketPreview(benchmark::State& state)
{
    platform::gdi::EnsureGuiSession();
    const CTexts texts(static_cast<int>(state.range(0)));
    double job = 0, fill = 0;
    for (auto _ : state) {
        auto control = CBrevetCtrl::Create();
        control->SetExtent(1060, 800);
        control->SetTempletXml(texts.m_template);
        control->SetTicketXmlData(texts.m_data);
        const auto start = std::chrono::steady_clock::now();
        control->ShowTicket();
        job += Seconds(std::chrono::steady_clock::now() - start);
        state.PauseTiming();
        fill += FillSeconds(texts.m_templateCp, texts.m_dataCp);
        state.ResumeTiming();
    }
    state.counters["fill_ms"] = benchmark::Counter(fill * 1e3 / state.iterations());
    state.counters["ratio"] = benchmark::Counter(fill > 0 ? job / fill : 0);
}
BENCHMARK(BM_ShowTicketPreview)->Arg(1)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_PrintTicketToPdf(benchmark::State& state)
{
    platform::gdi::EnsureGuiSession();
    const CTexts texts(1);
    const std::string pdf = (std::filesystem::temp_directory_path() / "brevet-bench-ticket.pdf").string();
    auto previous = platform::ui::SetPrintDialogHandler(platform::ui::FixedPrintDialogAnswer(std::nullopt, pdf));
    auto control = CBrevetCtrl::Create();
    control->SetTempletXml(texts.m_template);
    control->SetTicketXmlData(texts.m_data);
    control->ShowTicket();
    double job = 0, fill = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        control->PrintTicket();
        job += Seconds(std::chrono::steady_clock::now() - start);
        state.PauseTiming();
        fill += FillSeconds(texts.m_templateCp, texts.m_dataCp);
        state.ResumeTiming();
    }
    state.counters["fill_ms"] = benchmark::Counter(fill * 1e3 / state.iterations());
    state.counters["ratio"] = benchmark::Counter(fill > 0 ? job / fill : 0);
    state.counters["pdf_kb"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(pdf)) / 1024);
    platform::ui::SetPrintDialogHandler(std::move(previous));
    std::filesystem::remove(pdf);
}
BENCHMARK(BM_PrintTicketToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
