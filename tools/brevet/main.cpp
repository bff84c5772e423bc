// brevet: the module's command-line host. Each verb lives in a file of its own (see Cli.h).

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/RegularFile.h"
#include "tools/brevet/Cli.h"

namespace {

void PrintUsage(const cli::CVerb* only, std::FILE* to = stderr) {
  for (const cli::CVerb* verb : cli::CVerb::All()) {
    if (only == nullptr || only == verb)
      std::fprintf(to, "usage: brevet %s %s\n", verb->m_name, verb->m_usage);
  }
  if (only == nullptr) std::fprintf(to, "       brevet --help | brevet VERB --help | brevet --version\n");
}

bool AsksForHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// What a verb wrote to standard output must have reached it: a full disk or a closed pipe is a
// failure, not a success with nothing written.
int CheckStandardOutput(int status) {
  const int error = cli::StandardOutputError();
  if (error == 0) return status;
  cli::ShowHostError("无法写入标准输出：" + platform::FileErrorText(error));
  return status == cli::kExitOk ? cli::kExitMessage : status;
}

int RunVerb(const cli::CVerb* verb, const std::vector<std::string>& args) {
  try {
    return verb->m_run(args);
  } catch (const cli::CUsageError& error) {
    cli::ShowHostError(error.m_text);
    PrintUsage(verb);
    return cli::kExitUsage;
  } catch (const std::exception& error) {
    cli::ShowHostError(error.what());
    return cli::kExitMessage;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file size limit a write fails with EFBIG instead of killing the program, so that a
  // PDF that cannot be written is reported and its partial file removed.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    PrintUsage(nullptr);
    return cli::kExitUsage;
  }
  // Asked for, usage and the version go to standard output and are a success.
  if (AsksForHelp(argv[1])) {
    PrintUsage(nullptr, stdout);
    return cli::kExitOk;
  }
  if (std::string_view(argv[1]) == "--version") {
    std::printf("brevet %s\n", BREVET_VERSION);
    return cli::kExitOk;
  }
  const cli::CVerb* verb = cli::CVerb::Find(argv[1]);
  if (verb == nullptr) {
    cli::ShowHostError(std::string("unknown verb ") + argv[1]);
    PrintUsage(nullptr);
    return cli::kExitUsage;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  if ((!args.empty() && AsksForHelp(args.front())) ||
      std::find(args.begin(), args.end(), "--help") != args.end()) {
    PrintUsage(verb, stdout);
    return CheckStandardOutput(cli::kExitOk);
  }
  return CheckStandardOutput(RunVerb(verb, args));
}
