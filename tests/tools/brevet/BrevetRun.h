#pragma once
// Runs the brevet program as a user runs it, with its output captured in files of a folder.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct CRun {
  int m_status = -1;
  std::string m_out;
  std::string m_err;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// args are quoted where needed; env is a prefix of variable assignments (or an env command).
// Standard input is the file input (none: the caller's), standard output goes to output (none: a
// file of dir, read back into m_out).
inline CRun RunBrevet(const std::string& args, const std::filesystem::path& dir, const std::string& env = "",
                      const std::filesystem::path& input = {}, const std::filesystem::path& output = {}) {
  const std::filesystem::path out = output.empty() ? dir / "stdout" : output;
  const std::string command = env + " QT_QPA_PLATFORM=offscreen '" BREVET_BINARY_DIR "/bin/brevet' " + args +
                              (input.empty() ? "" : " <'" + input.string() + "'") + " >'" + out.string() +
                              "' 2>'" + (dir / "stderr").string() + "'";
  const int raw = std::system(command.c_str());
  CRun run;
  run.m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.m_out = output.empty() ? ReadWholeFile(out) : "";
  run.m_err = ReadWholeFile(dir / "stderr");
  return run;
}
