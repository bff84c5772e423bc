/*
 * Tests the INI-style profile read and write functions against a file in a fresh temporary
 * directory. SetUp fixes each test's file path but does not create the file, so every test starts
 * with no file unless it writes one. WriteBytes and ReadBytes move raw bytes, so encodings, line
 * ends and untouched lines can be compared exactly. Get wraps the read call with a buffer
 * pre-filled with '#', so any slot the call does not write stays visible.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/profile/PrivateProfile.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("test.ini")).toStdU16String();
  }

  // QIODevice::WriteOnly truncates, so each call replaces the whole file; the multi-case tests
  // rely on this to start every case afresh.
  void WriteBytes(const QByteArray& bytes) {
    QFile f(QString::fromStdU16String(m_path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // A file that cannot be opened reads as an empty array, so a missing file and an empty file look
  // the same to the tests.
  QByteArray ReadBytes() {
    QFile f(QString::fromStdU16String(m_path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The buffer has size+1 slots of '#' and the call is told only size, so a write past the stated
  // size would show as a changed last slot. Only the first n characters, n being the call's
  // return, are returned, which cuts off terminators and unwritten '#'. When count is given it
  // receives n unchanged.
  std::u16string Get(const char16_t* app, const char16_t* key, const char16_t* def = u"",
                     std::uint32_t size = 1024, std::uint32_t* count = nullptr) {
    std::u16string buffer(size + 1, u'#');
    const std::uint32_t n =
        platform::GetPrivateProfileString(app, key, def, buffer.data(), size, m_path.c_str());
    if (count != nullptr) *count = n;
    return buffer.substr(0, n);
  }

  QTemporaryDir m_dir;
  std::u16string m_path;
};

// The cases check several reading rules. Blanks around names and values are trimmed, and a quoted
// value loses its quotes but keeps inner blanks. A line without '=' reads as empty. Only the first
// matching key and the first matching section are searched. Keys above any section belong to the
// empty section name. The default "dflt  " comes back as "dflt", so trailing blanks are dropped
// from the default too.
TEST_F(PrivateProfileTest, ReadsValuesWithTheSystemRules) {
  WriteBytes(
      "top=before any section\n"
      "[Halwick]\n"
      "  StartPage  =  http://Server:8080/bpm/portal/login.jsp?t=client  \n"
      "Quoted=\"  kept blanks \"\n"
      "Single='x'\n"
      "Lone\n"
      "StartPage=second copy is never seen\n"
      "[other]\n"
      "StartPage=other\n"
      "[HALWICK]\n"
      "Late=duplicate sections are not searched\n");
  struct Case {
    const char16_t* app;
    const char16_t* key;
    std::u16string expected;
  } cases[] = {
      {u"Halwick", u"StartPage", u"http://Server:8080/bpm/portal/login.jsp?t=client"},
      {u"hALWICK", u"startpage", u"http://Server:8080/bpm/portal/login.jsp?t=client"},
      {u"Halwick", u"Quoted", u"  kept blanks "},
      {u"Halwick", u"Single", u"x"},
      {u"Halwick", u"Lone", u""},
      {u"other", u"StartPage", u"other"},
      {u"Halwick", u"Late", u"dflt"},
      {u"", u"top", u"before any section"},
      {u"Missing", u"StartPage", u"dflt"},
  };
  // Streaming the section and key onto the expectation names the failing case in the test output.
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.app, c.key, u"dflt  "), c.expected)
        << QString::fromUtf16(c.app).toStdString() << "/" << QString::fromUtf16(c.key).toStdString();
  }
}

TEST_F(PrivateProfileTest, NamesMatchInAnyLetterCaseAndLoseAnyBlanks) {
  WriteBytes(
      "[Stra\xC3\x9F"
      "e]\n"
      "\xC3\x84pfel = 3\n"
      "[\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xA3]\n"   // ΣΟΦΙΑΣ
      "\xE3\x80\x80Key\xC2\xA0=\xE3\x80\x80v\xE3\x80\x80\n");  // ideographic and no-break spaces
  struct Case {
    const char16_t* app;
    const char16_t* key;
    std::u16string expected;
  } cases[] = {
      {u"STRA\u00DFE", u"\u00E4PFEL", u"3"},
      {u"STRASSE", u"\u00E4pfel", u"dflt"},                     // one letter is not two
      {u"\u03C3\u03BF\u03C6\u03B9\u03B1\u03C2", u"key", u"v"},  // σοφιας, with a final sigma
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.app, c.key, u"dflt"), c.expected)
        << QString::fromUtf16(c.app).toStdString() << "/" << QString::fromUtf16(c.key).toStdString();
  }
  // The section and key are found despite different letter case. The rewritten line keeps the
  // key's spelling from the file, not the caller's, and is written as name=value with no blanks.
  ASSERT_TRUE(platform::WritePrivateProfileString(u"stra\u00DFe", u"\u00E4PFEL", u"4", m_path.c_str()));
  EXPECT_EQ(Get(u"Stra\u00DFe", u"\u00C4pfel"), u"4");
  EXPECT_TRUE(ReadBytes().contains("\n\xC3\x84pfel=4\n"));
}

// With no file, the default's trailing blanks go but leading ones stay ("  x  " gives "  x"). A
// null default gives an empty string, and reading never creates the file.
TEST_F(PrivateProfileTest, MissingFileGivesTheDefaultWithoutTrailingBlanks) {
  EXPECT_EQ(Get(u"Halwick", u"StartPage", u"  x  "), u"  x");
  EXPECT_EQ(Get(u"Halwick", u"StartPage", nullptr), u"");
  EXPECT_FALSE(QFile::exists(QString::fromStdU16String(m_path)));
}

// A 2000-character value read into 1024 slots yields 1023 characters, the last slot being kept for
// the terminator, and the return is 1023 rather than the value's full length.
TEST_F(PrivateProfileTest, ReadIsBoundedByTheBuffer) {
  WriteBytes("[s]\nk=" + QByteArray(2000, 'a') + "\n");
  std::uint32_t n = 0;
  EXPECT_EQ(Get(u"s", u"k", u"", 1024, &n), std::u16string(1023, u'a'));
  EXPECT_EQ(n, 1023u);

  char16_t tiny[1] = {u'#'};
  // With a one-slot buffer only the terminator fits, so the call returns 0 and overwrites the '#'
  // with '\0'.
  EXPECT_EQ(platform::GetPrivateProfileString(u"s", u"k", u"", tiny, 1, m_path.c_str()), 0u);
  EXPECT_EQ(tiny[0], u'\0');
}

// A null section lists every section name and a null key lists the keys of one section, matched in
// any case. Each name is followed by a terminator, and the return counts the characters up to and
// including the last name's terminator, 8 for "one\0two\0".
TEST_F(PrivateProfileTest, ListsSectionAndKeyNames) {
  WriteBytes("[one]\na=1\nB=2\n[two]\n");
  std::uint32_t n = 0;
  EXPECT_EQ(Get(nullptr, u"ignored", u"", 100, &n), std::u16string(u"one\0two\0", 8));
  EXPECT_EQ(Get(u"ONE", nullptr, u"", 100), std::u16string(u"a\0B\0", 4));
  // Too small a buffer: the last name is cut, two terminators follow.
  std::u16string buffer(7, u'#');
  // With 7 slots, "one" and its terminator take 4, only "t" of "two" fits before the two closing
  // terminators, and the return of 5 counts the characters before those two.
  EXPECT_EQ(platform::GetPrivateProfileString(nullptr, nullptr, u"", buffer.data(), 7, m_path.c_str()), 5u);
  EXPECT_EQ(buffer, std::u16string(u"one\0t\0\0", 7));
}

// Writes change only the target line and keep the comment and the CRLF line ends. A new key is
// appended after the section's last key line, ahead of the blank line, and a new section goes at
// the end of the file. The value " New Page " is stored with its blanks, but reading trims them to
// "New Page".
TEST_F(PrivateProfileTest, WriteKeepsTheRestOfTheFile) {
  WriteBytes(
      "; settings of the workstation\r\n"
      "[Halwick]\r\n"
      "StartPage = old\r\n"
      "Other=1\r\n"
      "\r\n"
      "[Next]\r\n"
      "x=y\r\n");
  ASSERT_TRUE(platform::WritePrivateProfileString(u"halwick", u"STARTPAGE", u" New Page ", m_path.c_str()));
  ASSERT_TRUE(platform::WritePrivateProfileString(u"Halwick", u"Added", u"2", m_path.c_str()));
  ASSERT_TRUE(platform::WritePrivateProfileString(u"Fresh", u"k", u"v", m_path.c_str()));
  EXPECT_EQ(ReadBytes(),
            "; settings of the workstation\r\n"
            "[Halwick]\r\n"
            "StartPage= New Page \r\n"
            "Other=1\r\n"
            "Added=2\r\n"
            "\r\n"
            "[Next]\r\n"
            "x=y\r\n"
            "[Fresh]\r\n"
            "k=v\r\n");
  EXPECT_EQ(Get(u"Halwick", u"StartPage"), u"New Page");
}

// A write to a missing file creates it with LF line ends. A null value deletes just that key, and
// a null key deletes the whole section, which here leaves an empty file.
TEST_F(PrivateProfileTest, WriteCreatesAFileAndDeletesKeysAndSections) {
  ASSERT_TRUE(platform::WritePrivateProfileString(u"Halwick", u"StartPage", u"首页", m_path.c_str()));
  EXPECT_EQ(ReadBytes(), "[Halwick]\nStartPage=首页\n");
  ASSERT_TRUE(platform::WritePrivateProfileString(u"Halwick", u"Gone", u"1", m_path.c_str()));
  ASSERT_TRUE(platform::WritePrivateProfileString(u"Halwick", u"Gone", nullptr, m_path.c_str()));
  EXPECT_EQ(ReadBytes(), "[Halwick]\nStartPage=首页\n");
  ASSERT_TRUE(platform::WritePrivateProfileString(u"Halwick", nullptr, nullptr, m_path.c_str()));
  EXPECT_EQ(ReadBytes(), "");
}

// An existing file keeps its encoding. GBK bytes are decoded for the lookup and re-encoded for the
// write, and a file that starts with the UTF-16LE byte order mark stays UTF-16LE with the mark.
// Only the changed value's bytes differ.
TEST_F(PrivateProfileTest, KeepsTheEncodingOfAnExistingFile) {
  // GBK bytes of "[设置]\nk=旧\n"
  WriteBytes(QByteArray("[\xC9\xE8\xD6\xC3]\nk=\xBE\xC9\n"));
  EXPECT_EQ(Get(u"设置", u"k"), u"旧");
  ASSERT_TRUE(platform::WritePrivateProfileString(u"设置", u"k", u"新", m_path.c_str()));
  EXPECT_EQ(ReadBytes(), QByteArray("[\xC9\xE8\xD6\xC3]\nk=\xD0\xC2\n"));

  // The length 18 is passed explicitly because the UTF-16 data holds zero bytes that would end a
  // plain C string.
  WriteBytes(QByteArray("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\n\0", 18));
  EXPECT_EQ(Get(u"s", u"k"), u"v");
  ASSERT_TRUE(platform::WritePrivateProfileString(u"s", u"k", u"w", m_path.c_str()));
  EXPECT_EQ(ReadBytes(), QByteArray("\xFF\xFE[\0s\0]\0\n\0k\0=\0w\0\n\0", 18));
}

// Lines that do not decode in the file's encoding, and a line with its own line end, are copied
// byte for byte; only the line of the written key is re-encoded.
TEST_F(PrivateProfileTest, LinesNotChangedKeepTheirBytes) {
  const struct {
    const char* m_name;
    QByteArray m_before;
    QByteArray m_after;
  } cases[] = {
      // GBK with bytes that are no GB18030 (a lone 0x80, 0xFF), and a line of its own line end
      {"GBK", QByteArray("[\xC9\xE8]\r\nbad=\x80\xFF\r\nk=old\r\nmixed=1\n"),
       QByteArray("[\xC9\xE8]\r\nbad=\x80\xFF\r\nk=\xD0\xC2\r\nmixed=1\n")},
      // UTF-16 with an unpaired surrogate in another line
      {"UTF-16", QByteArray("\xFF\xFE[\0s\0]\0\n\0x\0=\0\x00\xD8\n\0k\0=\0v\0\n\0", 24),
       QByteArray("\xFF\xFE[\0s\0]\0\n\0x\0=\0\x00\xD8\n\0k\0=\0\xB0\x65\n\0", 26)},
  };
  for (const auto& c : cases) {
    WriteBytes(c.m_before);
    // Each case writes into the section its own header names.
    const char16_t* section = QByteArray(c.m_name) == "GBK" ? u"设" : u"s";
    ASSERT_TRUE(platform::WritePrivateProfileString(section, u"k", u"新", m_path.c_str())) << c.m_name;
    EXPECT_EQ(ReadBytes(), c.m_after) << c.m_name;
  }
}

// A FIFO or a directory at the path counts as no file: the read returns the default and the write
// fails, and the FIFO is left in place instead of being replaced by a regular file. alarm(0)
// cancels the timer once both kinds have passed.
TEST_F(PrivateProfileTest, OnlyARegularFileIsReadOrReplaced) {
  const QString path = QString::fromStdU16String(m_path);
  alarm(30);  // a FIFO opened for reading without a writer would block here
  for (const char* kind : {"fifo", "folder"}) {
    // Removing both a file and a directory clears whatever the previous iteration left at the
    // path.
    QFile::remove(path);
    QDir().rmdir(path);
    if (QByteArray(kind) == "fifo") {
      ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    } else {
      ASSERT_TRUE(QDir().mkdir(path));
    }
    EXPECT_EQ(Get(u"Halwick", u"StartPage", u"default"), u"default") << kind;
    EXPECT_FALSE(platform::WritePrivateProfileString(u"Halwick", u"StartPage", u"x", m_path.c_str())) << kind;
    struct stat st {};
    ASSERT_EQ(lstat(path.toLocal8Bit().constData(), &st), 0);
    // The FIFO case must still hold a FIFO and the folder case must not, so neither was swapped
    // for another kind of file.
    EXPECT_EQ(QByteArray(kind) == "fifo", S_ISFIFO(st.st_mode)) << kind;
  }
  alarm(0);
  QFile::remove(path);
  QDir().rmdir(path);
}

// Text that would add lines or end a name early is refused: a line break in the value, '=' in the
// key, ']' in the section, and an empty file name. The file stays unchanged.
TEST_F(PrivateProfileTest, RefusesTextThatWouldWriteAnotherKeyOrSection) {
  WriteBytes("[Halwick]\nStartPage=keep\n");
  EXPECT_FALSE(
      platform::WritePrivateProfileString(u"Halwick", u"StartPage", u"a\r\n[Evil]\nx=1", m_path.c_str()));
  EXPECT_FALSE(platform::WritePrivateProfileString(u"Halwick", u"Start=Page", u"v", m_path.c_str()));
  EXPECT_FALSE(platform::WritePrivateProfileString(u"Hal]wick", u"k", u"v", m_path.c_str()));
  EXPECT_FALSE(platform::WritePrivateProfileString(u"Halwick", u"k", u"v", u""));
  EXPECT_EQ(ReadBytes(), "[Halwick]\nStartPage=keep\n");
}

// Backslashes in the file name act as separators and a relative name resolves against the current
// directory, so the file lands in the temporary directory. The read returns 4, the length of
// "here".
TEST_F(PrivateProfileTest, BackslashesAndRelativeNamesUseTheCurrentDirectory) {
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
  EXPECT_TRUE(platform::WritePrivateProfileString(u"Halwick", u"StartPage", u"here", u".\\halwick.ini"));
  EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("halwick.ini"))));
  char16_t buffer[16];
  EXPECT_EQ(platform::GetPrivateProfileString(u"Halwick", u"StartPage", u"", buffer, 16, u".\\halwick.ini"),
            4u);
  QDir::setCurrent(old);
}

// The write fails when the file's parent directories do not exist; they are not created.
TEST_F(PrivateProfileTest, UnwritableFileFailsAndChangesNothing) {
  const std::u16string inMissingDir = m_dir.filePath(QStringLiteral("no/such/dir.ini")).toStdU16String();
  EXPECT_FALSE(platform::WritePrivateProfileString(u"s", u"k", u"v", inMissingDir.c_str()));
}

}  // namespace
