// The registry: the cost of one locked, atomic value write and of a read, in a registry of a given
// size, against the bare atomic replacement of a file of the same size (temporary file, flush,
// rename), which every write needs at the least; and a read through the classes root, which
// consults the user's and the machine's part.
//   registry_bench [--benchmark_filter=...]   counters: per_op_us, file_replace_us, ratio
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/Registry.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A registry of its own, filled with `values` values spread over keys of ten.
fs::path MakeRegistry(int values) {
  char pattern[] = "/tmp/registry-bench-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  setenv("PLATFORM_REGISTRY", (root / "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("PLATFORM_MACHINE_REGISTRY", (root / "machine").c_str(), 1);
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (int i = 0; i < values; ++i) {
      HKEY key = nullptr;
      RegCreateKey(hive, "Software\\Classes\\Bench\\K" + std::to_string(i / 10), 0, KEY_ALL_ACCESS, &key);
      // The user's part lacks the values the classes-root read asks for.
      if (hive == HKEY_LOCAL_MACHINE || i != 1)
        RegSetDwordValue(key, "v" + std::to_string(i), static_cast<std::uint32_t>(i));
      RegCloseKey(key);
    }
  }
  return root;
}

// The floor: replacing a file of the registry's size through a flushed temporary file.
double FileReplaceSeconds(const fs::path& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  const std::string bytes = text.str();
  const fs::path target = file.parent_path() / "baseline.reg";
  constexpr int kRounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::string temp = target.string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    fsync(fd);
    close(fd);
    rename(temp.c_str(), target.c_str());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void Report(benchmark::State& state, double seconds, double baseline) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_op_us"] = seconds / runs * 1e6;
  state.counters["file_replace_us"] = baseline * 1e6;
  state.counters["ratio"] = seconds / runs / baseline;
}

// Open (or create) a key and set one value, as the workstation program's registry writes do.
void BM_SetValue(benchmark::State& state) {
  const fs::path root = MakeRegistry(static_cast<int>(state.range(0)));
  const double baseline = FileReplaceSeconds(RegistryFile());
  double seconds = 0;
  std::uint32_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Classes\\Bench\\K0", KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
      std::abort();
    if (RegSetDwordValue(key, "counter", ++n) != ERROR_SUCCESS) std::abort();
    RegCloseKey(key);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  Report(state, seconds, baseline);
  fs::remove_all(root);
}

// Open a key and read one value: the file is parsed only when it changed. Through the classes
// root the value is looked for in the user's key, then found in the machine's.
void BM_QueryValue(benchmark::State& state, HKEY hive, const char* path) {
  const fs::path root = MakeRegistry(static_cast<int>(state.range(0)));
  const double baseline = FileReplaceSeconds(RegistryFile());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    HKEY key = nullptr;
    std::uint32_t value = 0;
    if (RegOpenKey(hive, path, KEY_READ, &key) != ERROR_SUCCESS) std::abort();
    if (RegQueryDwordValue(key, "v1", &value) != ERROR_SUCCESS) std::abort();
    RegCloseKey(key);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  Report(state, seconds, baseline);
  fs::remove_all(root);
}

}  // namespace

BENCHMARK(BM_SetValue)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QueryValue, one_part, HKEY_LOCAL_MACHINE, "Software\\Classes\\Bench\\K0")
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QueryValue, classes_root, HKEY_CLASSES_ROOT, "Bench\\K0")
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
