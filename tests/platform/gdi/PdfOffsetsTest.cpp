// A PDF file past 2 GiB as Qt's writer ends it: offsets in its table and startxref wrapped to 32
// bits. The files are sparse: only the objects and the tail take room on the disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/PdfOffsets.h"

namespace gdi = platform::gdi;

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::string Wrapped(std::uint64_t offset, bool wrap) {
  char text[24];
  if (wrap) {
    std::snprintf(text, sizeof text, "%010d", static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)));
  } else {
    std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(offset));
  }
  return text;
}

class PdfOffsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path =
        (std::filesystem::path(BREVET_BINARY_DIR) / ("pdf-offsets-" + std::to_string(::getpid()))).string();
    m_fd = ::open(m_path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(m_fd, 0);
  }
  void TearDown() override {
    ::close(m_fd);
    std::filesystem::remove(m_path);
  }

  void Put(std::uint64_t at, const std::string& text) {
    ASSERT_EQ(::pwrite(m_fd, text.data(), text.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(text.size()));
  }
  std::string Get(std::uint64_t at, std::size_t size) {
    std::string text(size, '\0');
    EXPECT_EQ(::pread(m_fd, text.data(), size, static_cast<off_t>(at)), static_cast<ssize_t>(size));
    return text;
  }
  std::uint64_t Size() {
    struct stat st {};
    EXPECT_EQ(::fstat(m_fd, &st), 0);
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Objects 1.. at the given offsets, then the table at tableAt, written as a writer that counts
  // in 32 bits (wrap) or in 64 bits would write it.
  void WritePdf(const std::vector<std::uint64_t>& objects, std::uint64_t tableAt, bool wrap) {
    Put(0, "%PDF-1.4\n");
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Put(objects[i], std::to_string(i + 1) + " 0 obj\n<< >>\nendobj\n");
    }
    std::string tail = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::uint64_t at : objects) tail += Wrapped(at, wrap) + " 00000 n \n";
    char start[24];
    std::snprintf(
        start, sizeof start, "%lld",
        wrap ? static_cast<long long>(static_cast<std::int32_t>(tableAt)) : static_cast<long long>(tableAt));
    tail += "trailer\n<<\n/Size " + std::to_string(objects.size() + 1) + "\n/Root 1 0 R\n>>\nstartxref\n" +
            start + " \n%%EOF\n";
    Put(tableAt, tail);
  }

  // The table as a reader finds it: startxref leads to it, every row is 20 characters and leads
  // to its object.
  void ExpectReadable(const std::vector<std::uint64_t>& objects, std::uint64_t tableAt) {
    const std::string tail = Get(Size() - 32, 32);
    const std::size_t mark = tail.rfind("startxref\n");
    ASSERT_NE(mark, std::string::npos) << tail;
    EXPECT_EQ(tail.substr(mark + 10), std::to_string(tableAt) + "\n%%EOF\n");
    const std::string head = "xref\n0 " + std::to_string(objects.size() + 1) + "\n";
    ASSERT_EQ(Get(tableAt, head.size()), head);
    EXPECT_EQ(Get(tableAt + head.size(), 20), "0000000000 65535 f \n");
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const std::string row = Get(tableAt + head.size() + 20 * (i + 1), 20);
      EXPECT_EQ(row, Wrapped(objects[i], false) + " 00000 n \n") << "object " << i + 1;
      const std::string object = std::to_string(i + 1) + " 0 obj\n";
      EXPECT_EQ(Get(std::strtoull(row.c_str(), nullptr, 10), object.size()), object);
    }
    EXPECT_EQ(Get(tableAt + head.size() + 20 * (objects.size() + 1), 8), "trailer\n");
  }

  std::string m_path;
  int m_fd = -1;
};

TEST_F(PdfOffsetsTest, WrappedOffsetsBecomeTheTrueOnes) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> objects;
    std::uint64_t tableAt;
    bool wrap;
  };
  const Case cases[] = {
      // Just past 2 GiB the wrapped numbers are negative and one character too wide.
      {"past 2 GiB", {9, 2 * kGiB + 100, 2 * kGiB + 300}, 2 * kGiB + 500, true},
      // Nearer 4 GiB they are negative with fewer digits, as wide as a true row.
      {"near 4 GiB", {9, 2 * kGiB + 100, 3 * kGiB + 700 * 1024 * 1024}, 3 * kGiB + 800 * 1024 * 1024, true},
      // Past 4 GiB they are positive again and too small; at the small offset lies something else.
      {"past 4 GiB", {9, 3 * kGiB, 4 * kGiB + 9, 4 * kGiB + 4000}, 4 * kGiB + 8000, true},
      // A writer that counted in 64 bits: the table stays as it was.
      {"true offsets", {9, 2 * kGiB + 100}, 2 * kGiB + 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::ftruncate(m_fd, 0), 0);
    WritePdf(c.objects, c.tableAt, c.wrap);
    ASSERT_TRUE(gdi::RestoreWrappedPdfOffsets(m_fd));
    ExpectReadable(c.objects, c.tableAt);
    ASSERT_TRUE(gdi::RestoreWrappedPdfOffsets(m_fd)) << "a second pass finds a true table";
    ExpectReadable(c.objects, c.tableAt);
  }
}

TEST_F(PdfOffsetsTest, AFileUpTo2GiBIsLeftAsItIs) {
  WritePdf({9, 100}, 200, true);
  Put(300, "not a table");
  const std::uint64_t size = Size();
  EXPECT_TRUE(gdi::RestoreWrappedPdfOffsets(m_fd));
  EXPECT_EQ(Size(), size);
  EXPECT_EQ(Get(300, 11), "not a table");
}

TEST_F(PdfOffsetsTest, ATableThatLeadsNowhereIsRefused) {
  // An object that is not where any wrapping of its offset leads, and a tail without a table.
  WritePdf({9, 2 * kGiB + 100}, 2 * kGiB + 500, true);
  Put(2 * kGiB + 100, "9");
  EXPECT_FALSE(gdi::RestoreWrappedPdfOffsets(m_fd));

  ASSERT_EQ(::ftruncate(m_fd, 0), 0);
  Put(0, "%PDF-1.4\n");
  Put(2 * kGiB + 100, "trailer\n<<\n>>\nstartxref\n-2147483000 \n%%EOF\n");
  EXPECT_FALSE(gdi::RestoreWrappedPdfOffsets(m_fd));
}

}  // namespace
