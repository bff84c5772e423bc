/*
 * Tests the platform's regular-file reading and replacement inside a temporary folder owned by the
 * process. ReadRegularFile and OpenRegularFile accept only regular files, follow links and report
 * errno codes. ReplaceFile and CFileReplacement write through links, keep or set the file mode,
 * and leave nothing behind on abandon or refusal. The fixture's alarm turns a blocked open or read
 * into a failure. Each test checks exact errno values and, where it matters, the exact number of
 * directory entries left.
 */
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
    // The folder name carries the pid, so test processes running at the same time do not share
    // files. Tests within one process reuse the name, and TearDown empties it between them.
    m_dir = fs::temp_directory_path() / ("regular-file-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
    // A reader that blocks fails the test here instead of hanging it.
    alarm(20);
  }
  void TearDown() override {
    // Cancelling the alarm keeps it from firing during a later test. remove_all also deletes the
    // FIFOs and links the tests made.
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
  // 1 << 33 bytes is 8589934592, far above the 1 << 20 limit used below. resize_file only extends
  // the file, so no disk blocks are written.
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
  // bytes starts as "stale" so each refused case proves the output is emptied, not left as it was.
  for (const auto& c : cases) {
    std::string bytes = "stale";
    // A limit of 1 << 20 is 1048576 bytes. The huge file goes over it and must give EFBIG with
    // nothing read.
    EXPECT_EQ(platform::ReadRegularFile(c.m_path, 1 << 20, bytes), c.m_error) << c.m_path;
    EXPECT_EQ(bytes, c.m_content) << c.m_path;
  }
  // This pins the exact message text that goes with EINVAL.
  EXPECT_EQ(platform::FileErrorText(EINVAL), "不是普通文件");
}

TEST_F(RegularFile, FifoWithAWriterIsRefusedToo) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // A writer that never writes: a reader that got past the check would wait for ever.
  const int writer = open(Path("fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::string bytes;
  EXPECT_EQ(platform::ReadRegularFile(Path("fifo"), 1 << 20, bytes), EINVAL);
  // OpenRegularFile reports failure as -1 with the reason in errno.
  EXPECT_EQ(platform::OpenRegularFile(Path("fifo")), -1);
  EXPECT_EQ(errno, EINVAL);
  close(writer);
}

TEST_F(RegularFile, TheDescriptorReadsBlockingAndThePathMayGrowNoFurtherThanTheLimit) {
  std::ofstream(Path("text")) << std::string(100, 'x');
  const int fd = platform::OpenRegularFile(Path("text"));
  ASSERT_GE(fd, 0);
  // The returned descriptor must be in blocking mode and must close on exec.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  std::string bytes;
  // The limit is inclusive: a 100-byte file fails with EFBIG at limit 99 and reads whole at limit
  // 100.
  EXPECT_EQ(platform::ReadRegularFile(Path("text"), 99, bytes), EFBIG);
  EXPECT_EQ(platform::ReadRegularFile(Path("text"), 100, bytes), 0);
  EXPECT_EQ(bytes.size(), 100u);
}

namespace {

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the permission, setuid, setgid and sticky bits (07777). stat follows links, so a link
// reports its target's mode. Returns 0 when stat fails.
mode_t Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST_F(RegularFile, ReplaceFollowsLinksAndKeepsTheMode) {
  // With umask 022 a new file gets 0666 & ~022 = 0644. The old mask is put back further down.
  const mode_t mask = umask(022);
  std::ofstream(Path("kept")) << "old";
  chmod(Path("kept").c_str(), 0640);
  fs::create_directory(Path("elsewhere"));
  std::ofstream(Path("elsewhere/target")) << "old";
  // The relative link resolves against its own folder, which is m_dir, so it reaches
  // elsewhere/target.
  fs::create_symlink("elsewhere/target", Path("relative-link"));
  // The dangling link's target does not exist yet; the replacement must create it at the link's
  // destination.
  fs::create_symlink(Path("elsewhere/new"), Path("dangling-link"));
  const struct {
    const char* m_name;
    const char* m_written;  // the file that receives the bytes
    mode_t m_mode;
  } cases[] = {
      {"new", "new", 0644},  // 0666 less the umask
      {"kept", "kept", 0640},
      {"relative-link", "elsewhere/target", 0644},
      {"dangling-link", "elsewhere/new", 0644},
  };
  for (const auto& c : cases) {
    // The content is 11 bytes with a NUL inside, so bytes after a NUL must not be lost.
    EXPECT_EQ(platform::ReplaceFile(Path(c.m_name), std::string("new\0content", 11)), 0) << c.m_name;
    EXPECT_EQ(Content(Path(c.m_written)), std::string("new\0content", 11)) << c.m_name;
    EXPECT_EQ(Mode(Path(c.m_written)), c.m_mode) << c.m_name;
  }
  // The links themselves must survive; only their targets get the new bytes.
  EXPECT_TRUE(fs::is_symlink(Path("relative-link")));
  EXPECT_TRUE(fs::is_symlink(Path("dangling-link")));
  umask(mask);
  // Nothing but the files themselves is left in either folder.
  std::size_t entries = 0;
  // Seven entries: new, kept, elsewhere, elsewhere/target, elsewhere/new and the two links. Any
  // temporary left behind would raise the count.
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(m_dir)) ++entries;
  EXPECT_EQ(entries, 7u);
}

TEST_F(RegularFile, ReplaceRefusesWhatItMayNotReplaceAndChangesNothing) {
  std::ofstream(Path("read-only")) << "old";
  chmod(Path("read-only").c_str(), 0444);
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // The link points at its own name, so resolving it gives ELOOP.
  fs::create_symlink("loop", Path("loop"));
  const struct {
    std::string m_path;
    int m_error;
  } cases[] = {
      {Path("folder"), EISDIR},
      {Path("fifo"), EINVAL},
      {Path("missing/file"), ENOENT},
      {Path("loop"), ELOOP},
      {Path("read-only"), geteuid() == 0 ? 0 : EACCES},  // root may write any file
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ReplaceFile(c.m_path, "new"), c.m_error) << c.m_path;
  // Root's replacement succeeds, so the content then reads "new".
  EXPECT_EQ(Content(Path("read-only")), geteuid() == 0 ? "new" : "old");
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir)) ++entries;
  // Four entries: read-only, folder, fifo and loop. No refused call may have created a file or
  // left a temporary.
  EXPECT_EQ(entries, 4u);
}

namespace {

// Counts only the folder's direct entries, without recursion.
std::size_t Entries(const fs::path& folder) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  return entries;
}

}  // namespace

TEST_F(RegularFile, AReplacementShowsNothingUntilItIsCommittedAndLeavesNothingWhenAbandoned) {
  for (const bool named : {false, true}) {
    for (const bool commit : {false, true}) {
      // The target is reset to "old" before each of the four named/commit combinations.
      std::ofstream(Path("target")) << "old";
      {
        platform::CFileReplacement::COptions options;
        options.m_named = named;
        // The replacement lives only in this inner block. Leaving the block without Commit
        // abandons it.
        platform::CFileReplacement replacement;
        ASSERT_EQ(replacement.Begin(Path("target"), options), 0);
        ASSERT_EQ(replacement.Write("new"), 0);
        EXPECT_EQ(Content(Path("target")), "old");
        // A named temporary is hidden beside the target; an unnamed one is nowhere.
        EXPECT_EQ(replacement.Temporary().empty(), !named);
        if (named) {
          EXPECT_EQ(Content(replacement.Temporary()), "new");
          const std::string name = fs::path(replacement.Temporary()).filename().string();
          EXPECT_TRUE(name.starts_with(".target.") && name.ends_with(".partial")) << name;
        }
        // Two entries with a named temporary (target plus temporary); with an unnamed one, only
        // the target.
        EXPECT_EQ(Entries(m_dir), named ? 2u : 1u);
        if (commit) {
          EXPECT_EQ(replacement.Commit(), 0);
        }
      }
      // This runs after the replacement is destroyed. The temporary must be gone either way, and
      // the target changes only if Commit ran.
      EXPECT_EQ(Content(Path("target")), commit ? "new" : "old") << named << commit;
      EXPECT_EQ(Entries(m_dir), 1u) << named << commit;
    }
  }
}

TEST_F(RegularFile, ACommitReplacesNoTargetThatBecameSomethingElseMeanwhile) {
  std::ofstream(Path("target")) << "old";
  platform::CFileReplacement replacement;
  ASSERT_EQ(replacement.Begin(Path("target")), 0);
  ASSERT_EQ(replacement.Write("new"), 0);
  // The target becomes a FIFO between Begin and Commit. Commit must detect this, refuse with
  // EINVAL, keep the FIFO and remove its temporary.
  fs::remove(Path("target"));
  ASSERT_EQ(mkfifo(Path("target").c_str(), 0600), 0);
  EXPECT_EQ(replacement.Commit(), EINVAL);
  EXPECT_TRUE(fs::is_fifo(Path("target")));
  EXPECT_EQ(Entries(m_dir), 1u);
}

TEST_F(RegularFile, AReplacementKeepsAReadOnlyFileForEveryoneOrGivesTheModeItIsTold) {
  std::ofstream(Path("read-only")) << "old";
  chmod(Path("read-only").c_str(), 0444);
  std::ofstream(Path("private")) << "old";
  chmod(Path("private").c_str(), 0600);
  platform::CFileReplacement::COptions keep;
  keep.m_keepReadOnly = true;
  platform::CFileReplacement replacement;
  // EACCES is expected here with no euid check, unlike ReplaceFile's read-only case. The same
  // object is reused afterwards for a second Begin.
  EXPECT_EQ(replacement.Begin(Path("read-only"), keep), EACCES);
  EXPECT_EQ(Content(Path("read-only")), "old");

  platform::CFileReplacement::COptions shared;
  shared.m_mode = 0644;
  // m_mode replaces the target's own 0600: the committed file must be exactly 0644.
  ASSERT_EQ(replacement.Begin(Path("private"), shared), 0);
  ASSERT_EQ(replacement.Write("new"), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(Content(Path("private")), "new");
  EXPECT_EQ(Mode(Path("private")), 0644u);
}
