/*
 * Tests CPdfFile by writing real files and by checking its number and string formatting helpers. A
 * file is used in a set order: Open with a descriptor, Reserve object numbers, AddPage to get the
 * parent node each page must name, WriteObject or WriteStream, then Finish with a title. The whole
 * file is checked by running qpdf and pdfinfo through CommandOutput. A write to a full device must
 * make Finish and Failed report the error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/gdi/PdfFile.h"
#include "tests/platform/gdi/CommandOutput.h"

namespace gdi = platform::gdi;
namespace fs = std::filesystem;

namespace {

TEST(PdfFile, PagesBeyondTwoLevelsOfNodesAndObjectsWrittenAfterTheirUsersMakeAWholeFile) {
  const fs::path path = fs::temp_directory_path() / ("pdffile-" + std::to_string(::getpid()) + ".pdf");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  gdi::CPdfFile file;
  ASSERT_TRUE(file.Open(fd, path.parent_path().string()));
  // Every page draws with one stream, numbered first and written only at the end.
  const std::uint32_t shared = file.Reserve();
  // That is 65,536 + 300 = 65,836 pages.
  constexpr int kPages = 256 * 256 + 300;  // the root holds two nodes of nodes
  for (int i = 0; i < kPages; ++i) {
    const std::uint32_t page = file.Reserve();
    // The returned number is the page's parent node, which the page dictionary must cite in
    // /Parent.
    const std::uint32_t parent = file.AddPage(page);
    file.WriteObject(page, "<</Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
                               std::to_string(10 + i % 7) + " 10] /Contents " + std::to_string(shared) +
                               " 0 R>>");
  }
  // The stream is written after every page that points to it.
  file.WriteStream(shared, "", "0 0 1 rg 0 0 5 5 re f\n", true);
  EXPECT_TRUE(file.Finish("票据 (1)"));
  ::close(fd);
  // The echo runs only when qpdf exits with status zero, so "ok\n" means the check passed.
  EXPECT_EQ(CommandOutput("qpdf --check '" + path.string() + "' >/dev/null 2>&1 && echo ok"), "ok\n");
  // Limiting pdfinfo to page 65,537 makes it print that page's size line.
  const std::string info = CommandOutput("pdfinfo -f 65537 -l 65537 '" + path.string() + "'");
  EXPECT_NE(info.find("Pages:           " + std::to_string(kPages)), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           票据 (1)"), std::string::npos) << info;
  // Page 65,537 is the first page of the second node of nodes: 10 + 65536 % 7 points wide.
  EXPECT_NE(info.find("Page 65537 size:  12 x 10 pts"), std::string::npos) << info;
  fs::remove(path);
}

TEST(PdfFile, AWriteThatFailsFailsTheFile) {
  // Opening /dev/full succeeds, but every write to it fails.
  const int fd = ::open("/dev/full", O_RDWR);
  ASSERT_GE(fd, 0);
  gdi::CPdfFile file;
  file.Open(fd, "");
  const std::uint32_t page = file.Reserve();
  file.WriteObject(page, "<</Type /Page /Parent " + std::to_string(file.AddPage(page)) + " 0 R>>");
  EXPECT_FALSE(file.Finish(""));
  EXPECT_TRUE(file.Failed());
  ::close(fd);
}

TEST(PdfFile, NumbersAndLiterals) {
  const struct {
    double m_value;
    const char* m_text;
  } numbers[] = {{1, "1"},
                 {-2, "-2"},
                 {0.5, "0.5"},
                 {-0.0004, "0"},
                 {1.23456, "1.235"},
                 {0.2834645669, "0.283"},
                 {1e300 * 1e300, "0"}};
  for (const auto& c : numbers) {
    std::string out;
    gdi::AppendPdfNumber(out, c.m_value);
    EXPECT_EQ(out, c.m_text) << c.m_value;
  }
  // Parentheses and backslashes are escaped, and the carriage return becomes \r.
  EXPECT_EQ(gdi::PdfLiteral("a(b)\\c\r"), "(a\\(b\\)\\\\c\\r)");
}

}  // namespace
