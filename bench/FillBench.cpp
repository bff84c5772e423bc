// Reading the template and the data and filling, against the bare libxml2 parse of the same data text.
//   fill_bench [--benchmark_filter=...]   counters: per_record_us, libxml2_ms, ratio (wall), ratio_cpu
//   make_ticket_data N > data.xml                  the generated data, for brevet fill --summary

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TicketData.h"
#include "brevet/data/CRecordReader.h"
#include "brevet/data/CXMLDataSet.h"
#include "brevet/fill/CRecordFiller.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"

namespace {

std::string ReadExampleTemplate() {
  std::ifstream file(BREVET_SOURCE_DIR "/examples/receipt-template.xml", std::ios::binary);
  if (!file) throw std::runtime_error("examples/receipt-template.xml not found");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of the process: steadier than wall time on a shared machine.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct CTimes {
  double m_wall = 0;
  double m_cpu = 0;
};

// The bare libxml2 parse of the data text: tree built and freed, seconds per run.
CTimes Libxml2Seconds(const std::string& utf8, int runs) {
  CTimes total;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms up
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr, 0);
    if (doc == nullptr) throw std::runtime_error("libxml2 refused the data");
    xmlFreeDoc(doc);
    if (i > 0) {
      total.m_wall += Seconds(std::chrono::steady_clock::now() - start) / runs;
      total.m_cpu += (CpuSeconds() - cpu) / runs;
    }
  }
  return total;
}

void BM_ReadAndFill(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string dataUtf8 = MakeTicketData(records);
  // The control holds both texts in the code page.
  const std::string templateText = platform::Utf8ToCodePage(ReadExampleTemplate());
  const std::string dataText = platform::Utf8ToCodePage(dataUtf8);
  xmlInitParser();
  const CTimes baseline = Libxml2Seconds(dataUtf8, records >= 10000 ? 3 : 20);

  double pipeline = 0, pipelineCpu = 0;
  std::size_t labels = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    {
      CLayout layout;
      if (!layout.Load(templateText)) state.SkipWithError("template not read");
      CTicketDocument document;
      {
        CXMLDataSet data;
        if (!data.Load(dataText)) state.SkipWithError("data not read");
        document.ResetPages();
        document.FillDocument(layout, data);
      }
      labels = 0;
      for (const auto& page : document.m_pages) labels += page->m_labels.size();
      benchmark::DoNotOptimize(labels);
    }  // freeing the document and the template is part of the job
    double elapsed = Seconds(std::chrono::steady_clock::now() - start);
    pipelineCpu += CpuSeconds() - cpu;
    pipeline += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_record_us"] = pipeline / runs / records * 1e6;
  state.counters["libxml2_ms"] = baseline.m_wall * 1e3;
  state.counters["ratio"] = pipeline / runs / baseline.m_wall;
  state.counters["ratio_cpu"] = pipelineCpu / runs / baseline.m_cpu;
  state.counters["labels"] = static_cast<double>(labels);
  state.counters["data_MB"] = static_cast<double>(dataUtf8.size()) / 1e6;
}

// The same data read one record at a time and each page filled, then freed: what a batch does.
void BM_StreamedFill(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string dataUtf8 = MakeTicketData(records);
  const std::string templateText = platform::Utf8ToCodePage(ReadExampleTemplate());
  const std::string dataText = platform::Utf8ToCodePage(dataUtf8);
  xmlInitParser();
  const CTimes baseline = Libxml2Seconds(dataUtf8, records >= 10000 ? 3 : 20);

  double pipeline = 0, pipelineCpu = 0;
  std::size_t labels = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    {
      CLayout layout;
      if (!layout.Load(templateText)) state.SkipWithError("template not read");
      CTicketDocument document;
      CRecordFiller filler(layout, document);
      CRecordReader reader;
      labels = 0;
      const ERecordsRead read = reader.Read(dataText, [&](std::unique_ptr<CRecord> record, std::size_t) {
        labels += filler.Fill(std::move(record))->m_labels.size();
        return true;
      });
      if (read != ERecordsRead::kAll) state.SkipWithError("data not read");
      benchmark::DoNotOptimize(labels);
    }
    double elapsed = Seconds(std::chrono::steady_clock::now() - start);
    pipelineCpu += CpuSeconds() - cpu;
    pipeline += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_record_us"] = pipeline / runs / records * 1e6;
  state.counters["libxml2_ms"] = baseline.m_wall * 1e3;
  state.counters["ratio"] = pipeline / runs / baseline.m_wall;
  state.counters["ratio_cpu"] = pipelineCpu / runs / baseline.m_cpu;
  state.counters["labels"] = static_cast<double>(labels);
}

BENCHMARK(BM_ReadAndFill)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

namespace {
BENCHMARK(BM_StreamedFill)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
}  // namespace
