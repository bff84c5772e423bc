/*
 * Gives each registry test its own folder under /tmp and points the registry's environment
 * variables at it, with helpers that read and write whole files as raw bytes.
 */
#pragma once
// A registry of its own for each test: fresh folders for the persistent and the volatile part,
// and for the machine's part.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class CRegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/registry-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "run");
    // The runtime folder is made owner-only, as the XDG base directory rules ask of a runtime
    // folder.
    std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
    setenv("PLATFORM_REGISTRY", (m_root / "registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
    setenv("PLATFORM_MACHINE_REGISTRY", (m_root / "machine").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PLATFORM_REGISTRY");
    unsetenv("PLATFORM_MACHINE_REGISTRY");
    // remove_all deletes the whole test tree, including the machine part and the runtime folder.
    std::filesystem::remove_all(m_root);
  }
  // A file that cannot be opened reads as an empty string.
  static std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Parent folders are created first, so a test can put a registry file in place before the
  // registry has made its folder; the stream truncates any old content.
  static void WriteAll(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  std::filesystem::path m_root;
};
