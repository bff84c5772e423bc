// Reading the template and the data and filling, against the bare libxml2 parse of the same data text.
//   fill_bench [--benchmark_filter=...]   counters: per_record_us, libxml2_ms, ratio (wall), ratio_cpu,
//                                         peak_MB and mem_ratio (the peak memory each job adds)
//   make_ticket_data N > data.xml                  the generated data, for brevet fill --summary
// Every measured job runs in a process of its own, forked when the texts are ready, as a program
// reading them would: a job in the same process would pay for the frees of the one before it (the
// allocator gathers a whole freed tree's blocks on the next large request), which is no cost of its own.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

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

struct CTimes {
  double m_wall = 0;
  double m_cpu = 0;
  double m_peakKb = 0;  // memory the job added at its peak
};

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

// Runs job in a child process: its wall and processor time, and the memory it added at its peak
// (the child's peak is reset to what it inherited before the job starts).
CTimes RunInChild(const std::function<void()>& job) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("no pipe");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("no fork");
  if (child == 0) {
    close(pipeFds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    job();
    const long added = StatusKb("VmHWM") - before;
    if (write(pipeFds[1], &added, sizeof added) != sizeof added) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  long added = 0;
  const bool read_ok = read(pipeFds[0], &added, sizeof added) == sizeof added;
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!read_ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the job failed");
  CTimes times;
  times.m_wall = Seconds(std::chrono::steady_clock::now() - start);
  times.m_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  times.m_peakKb = static_cast<double>(added);
  return times;
}

// The bare libxml2 parse of the data text: tree built and freed, the mean of runs.
CTimes Libxml2Times(const std::string& utf8, int runs) {
  CTimes total;
  for (int i = 0; i < runs; ++i) {
    const CTimes one = RunInChild([&] {
      xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr, 0);
      if (doc == nullptr) _exit(1);
      xmlFreeDoc(doc);
    });
    total.m_wall += one.m_wall / runs;
    total.m_cpu += one.m_cpu / runs;
    total.m_peakKb += one.m_peakKb / runs;
  }
  return total;
}

// The labels the data's pages hold, counted outside the measured jobs.
std::size_t CountLabels(const std::string& templateText, const std::string& dataText) {
  CLayout layout;
  if (!layout.Load(templateText)) return 0;
  CTicketDocument document;
  CRecordFiller filler(layout, document);
  CRecordReader reader;
  std::size_t labels = 0;
  reader.Read(dataText, [&](std::unique_ptr<CRecord> record, std::size_t) {
    labels += filler.Fill(std::move(record))->m_labels.size();
    return true;
  });
  return labels;
}

// The counters of a job's runs against the baseline.
void Report(benchmark::State& state, int records, const CTimes& pipeline, const CTimes& baseline,
            std::size_t labels) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_record_us"] = pipeline.m_wall / runs / records * 1e6;
  state.counters["libxml2_ms"] = baseline.m_wall * 1e3;
  state.counters["ratio"] = pipeline.m_wall / runs / baseline.m_wall;
  state.counters["ratio_cpu"] = pipeline.m_cpu / runs / baseline.m_cpu;
  state.counters["peak_MB"] = pipeline.m_peakKb / runs / 1024;
  state.counters["mem_ratio"] = pipeline.m_peakKb / runs / baseline.m_peakKb;
  state.counters["labels"] = static_cast<double>(labels);
}

// Runs the job once per iteration, each in a process of its own, and sums its times.
CTimes TimeRuns(benchmark::State& state, const std::function<void()>& job) {
  CTimes sum;
  for (auto _ : state) {
    const CTimes run = RunInChild(job);
    sum.m_wall += run.m_wall;
    sum.m_cpu += run.m_cpu;
    sum.m_peakKb += run.m_peakKb;
    state.SetIterationTime(run.m_wall);
  }
  return sum;
}

void BM_ReadAndFill(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string dataUtf8 = MakeTicketData(records);
  // The control holds both texts in the code page.
  const std::string templateText = platform::Utf8ToCodePage(ReadExampleTemplate());
  const std::string dataText = platform::Utf8ToCodePage(dataUtf8);
  xmlInitParser();
  const CTimes baseline = Libxml2Times(dataUtf8, records >= 10000 ? 3 : 20);

  const CTimes pipeline = TimeRuns(state, [&] {
    CLayout layout;
    if (!layout.Load(templateText)) _exit(1);
    CTicketDocument document;
    {
      CXMLDataSet data;
      if (!data.Load(dataText)) _exit(1);
      document.ResetPages();
      document.FillDocument(layout, data);
    }
    std::size_t count = 0;
    for (const auto& page : document.m_pages) count += page->m_labels.size();
    benchmark::DoNotOptimize(count);
  });  // freeing the document and the template is part of the job
  Report(state, records, pipeline, baseline, CountLabels(templateText, dataText));
  state.counters["data_MB"] = static_cast<double>(dataUtf8.size()) / 1e6;
}

// The same data read one record at a time and each page filled, then freed: what a batch does.
void BM_StreamedFill(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string dataUtf8 = MakeTicketData(records);
  const std::string templateText = platform::Utf8ToCodePage(ReadExampleTemplate());
  const std::string dataText = platform::Utf8ToCodePage(dataUtf8);
  xmlInitParser();
  const CTimes baseline = Libxml2Times(dataUtf8, records >= 10000 ? 3 : 20);

  const CTimes pipeline = TimeRuns(state, [&] {
    CLayout layout;
    if (!layout.Load(templateText)) _exit(1);
    CTicketDocument document;
    CRecordFiller filler(layout, document);
    CRecordReader reader;
    std::size_t count = 0;
    const ERecordsRead read = reader.Read(dataText, [&](std::unique_ptr<CRecord> record, std::size_t) {
      count += filler.Fill(std::move(record))->m_labels.size();
      return true;
    });
    if (read != ERecordsRead::kAll) _exit(1);
    benchmark::DoNotOptimize(count);
  });
  Report(state, records, pipeline, baseline, CountLabels(templateText, dataText));
}

BENCHMARK(BM_ReadAndFill)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(BM_StreamedFill)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
