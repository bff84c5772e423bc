#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file/RegularFile.h"

namespace fs = std::filesystem;

namespace {

class RegularFile : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("regular-file-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
    // A reader that blocks fails the test here instead of hanging it.
    alarm(20);
  }
  void TearDown() override {
    alarm(0);
    fs::remove_all(m_dir);
  }
  std::string Path(const char* name) const { return (m_dir / name).string(); }
  fs::path m_dir;
};

}  // namespace

TEST_F(RegularFile, OnlyRegularFilesAreRead) {
  std::ofstream(Path("text")) << "content";
  fs::create_symlink(Path("text"), Path("link"));
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  { std::ofstream sparse(Path("huge")); }
  fs::resize_file(Path("huge"), std::uintmax_t(1) << 33);  // 8 GB, no block of it written
  const struct {
    std::string m_path;
    int m_error;
    const char* m_content;
  } cases[] = {
      {Path("text"), 0, "content"},  {Path("link"), 0, "content"},  // a link is followed
      {Path("missing"), ENOENT, ""}, {Path("folder"), EISDIR, ""},
      {Path("fifo"), EINVAL, ""},  // no writer: a blocking open would wait for ever
      {"/dev/zero", EINVAL, ""},   // reads without end
      {"/dev/null", EINVAL, ""},     {Path("huge"), EFBIG, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = "stale";
    EXPECT_EQ(platform::ReadRegularFile(c.m_path, 1 << 20, bytes), c.m_error) << c.m_path;
    EXPECT_EQ(bytes, c.m_content) << c.m_path;
  }
  EXPECT_EQ(platform::FileErrorText(EINVAL), "not a regular file");
}

TEST_F(RegularFile, FifoWithAWriterIsRefusedToo) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // A writer that never writes: a reader that got past the check would wait for ever.
  const int writer = open(Path("fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::string bytes;
  EXPECT_EQ(platform::ReadRegularFile(Path("fifo"), 1 << 20, bytes), EINVAL);
  EXPECT_EQ(platform::OpenRegularFile(Path("fifo")), -1);
  EXPECT_EQ(errno, EINVAL);
  close(writer);
}

TEST_F(RegularFile, TheDescriptorReadsBlockingAndThePathMayGrowNoFurtherThanTheLimit) {
  std::ofstream(Path("text")) << std::string(100, 'x');
  const int fd = platform::OpenRegularFile(Path("text"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  std::string bytes;
  EXPECT_EQ(platform::ReadRegularFile(Path("text"), 99, bytes), EFBIG);
  EXPECT_EQ(platform::ReadRegularFile(Path("text"), 100, bytes), 0);
  EXPECT_EQ(bytes.size(), 100u);
}
