#pragma once
// Runs the brevet program as a user runs it, with its output captured in files of a folder.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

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

// A test with a folder of its own, <temporary folder>/brevet-<kind>-<pid>-<test>, removed after it.
class CCliFolderTest : public testing::Test {
 protected:
  explicit CCliFolderTest(std::string kind) : m_kind(std::move(kind)) {}
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("brevet-" + m_kind + "-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
    return m_dir / name;
  }

  std::filesystem::path m_dir;

 private:
  std::string m_kind;
};
