// brevet print --all / --range and brevet fill over many tickets, run as a user runs them: the PDF
// read back with poppler, the messages, what is left on disk after a bad record or Ctrl+C.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/brevet/PdfReadBack.h"

namespace fs = std::filesystem;

namespace {

// The fork tests exec this path directly rather than going through RunBrevet, so they can signal
// the process or give it a terminal.
const char* const kBrevet = BREVET_BINARY_DIR "/bin/brevet";

// Two labels fill the fields N and W; the first uses the font set and the second the layout's
// font, and the first batch test expects pdffonts to list two fonts.
const char* const kTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT><LEFT_MARGIN>20</LEFT_MARGIN><TOP_MARGIN>10</TOP_MARGIN>
    <FONT_NAME>宋体</FONT_NAME><FONT_SIZE>12</FONT_SIZE><PAPER_PADDING>30</PAPER_PADDING></LAYOUT>
  <FONTSETS><FONTSET><SETNAME>正文</SETNAME><FONT_NAME>黑体</FONT_NAME><FONT_SIZE>14</FONT_SIZE></FONTSET></FONTSETS>
  <LAYOUT_LABEL>
    <LABEL><STYLE>字段文本</STYLE><TEXT>No $F{N}</TEXT><LEFT>100</LEFT><TOP>50</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT><FONT_SET>正文</FONT_SET></LABEL>
    <LABEL><STYLE>字段文本</STYLE><TEXT>$F{W}</TEXT><LEFT>100</LEFT><TOP>120</TOP><WIDTH>300</WIDTH><HEIGHT>30</HEIGHT></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";

// N is n, and W cycles through three words by n % 3, so that Record(4) gets "Wide words here" (4 %
// 3 = 1) and neighbouring tickets differ in script and width.
std::string Record(int n) {
  static const char* const kWords[] = {"收款", "Wide words here", "x"};
  return "<record><column name=\"N\" value=\"" + std::to_string(n) + "\"/><column name=\"W\" value=\"" +
         kWords[n % 3] + "\"/></record>";
}

std::string Data(int first, int last, const std::string& insertAfterLast = "") {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<T>";
  for (int n = first; n <= last; ++n) text += Record(n);
  return text + insertAfterLast + "</T>";
}

// The words of one page, as pdftotext places them.
std::string PageWords(const fs::path& pdf, int page) {
  // -bbox prints each word with its box, -f and -l keep one page, and grep keeps only word lines,
  // so comparing two results compares both words and positions.
  const std::string n = std::to_string(page);
  return CommandOutput("pdftotext -bbox -f " + n + " -l " + n + " '" + pdf.string() +
                       "' - 2>/dev/null | grep '<word'");
}

// The font lines of pdffonts: one per font object.
std::vector<std::string> Fonts(const fs::path& pdf) {
  // pdffonts prints a header, a dashed line, then one line per font; the loop starts after the
  // dashed line and keeps each line's text up to its first space. Without a dashed line both finds
  // give npos and the result is empty.
  std::vector<std::string> fonts;
  const std::string all = CommandOutput("pdffonts '" + pdf.string() + "' 2>/dev/null");
  std::size_t at = all.find("---");
  at = all.find('\n', at);
  while (at != std::string::npos && at + 1 < all.size()) {
    const std::size_t end = all.find('\n', at + 1);
    fonts.push_back(all.substr(at + 1, all.find(' ', at + 1) - at - 1));
    at = end;
  }
  return fonts;
}

// Each test gets its own folder whose "out" subdirectory holds only the PDFs a test expects, so
// OutFiles can show what a run left behind.
class BatchCli : public CCliFolderTest {
 protected:
  BatchCli() : CCliFolderTest("batch") {}
  void SetUp() override {
    CCliFolderTest::SetUp();
    fs::create_directories(m_dir / "out");
    m_template = Write("t.xml", kTemplate);
  }

  CRun Print(const fs::path& data, const std::string& options, const fs::path& pdf) {
    return RunBrevet("print --template '" + m_template.string() + "' --data '" + data.string() + "' --pdf '" +
                         pdf.string() + "' " + options,
                     m_dir);
  }
  // Names only, in directory order, which is unspecified; callers check for emptiness or a single
  // name.
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir / "out")) names.push_back(entry.path().filename());
    return names;
  }

  fs::path m_template;
};

}  // namespace

// Four tickets printed as one batch are compared page by page with each ticket printed alone: page
// size, word boxes, and, once, the fonts.
TEST_F(BatchCli, AllPrintsEveryTicketInOrderAsASingleTicketPrintsAndEmbedsFontsOnce) {
  const fs::path batch = m_dir / "out" / "all.pdf";
  const CRun run = Print(Write("d.xml", Data(1, 4)), "--all", batch);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_err, "");  // no progress line when stderr is not a terminal
  const CPdfInfo info = ReadPdfInfo(batch);
  ASSERT_EQ(info.m_pages, 4);
  for (int n = 1; n <= 4; ++n) {
    const fs::path single = m_dir / ("single" + std::to_string(n) + ".pdf");
    // one.xml is rewritten per ticket, and single1..4.pdf go outside "out".
    ASSERT_EQ(Print(Write("one.xml", Data(n, n)), "", single).m_status, 0);
    const CPdfInfo one = ReadPdfInfo(single);
    EXPECT_EQ(info.m_width, one.m_width);
    EXPECT_EQ(info.m_height, one.m_height);
    // "No 1" comes out as the words "No" and "1", so the ticket number appears as a word of its
    // own.
    EXPECT_NE(PageWords(batch, n).find(">" + std::to_string(n) + "</word>"), std::string::npos);
    EXPECT_EQ(PageWords(batch, n), PageWords(single, 1)) << "ticket " << n;
    // The same faces as one ticket uses, each embedded once however many pages use it.
    if (n == 1) {
      EXPECT_EQ(Fonts(batch), Fonts(single));
    }
  }
  EXPECT_EQ(Fonts(batch).size(), 2u);
}

// A range past the end is cut to the records there, so "4-99" prints 4 and 5; one wholly past the
// end, "6-9", prints nothing and exits 1.
TEST_F(BatchCli, RangesPrintTheirTicketsOrNothing) {
  const fs::path data = Write("d.xml", Data(1, 5));
  const struct {
    const char* range;
    std::vector<int> tickets;  // none: nothing printed, status 1
  } cases[] = {{"2-4", {2, 3, 4}}, {"5-5", {5}}, {"4-99", {4, 5}}, {"6-9", {}}};
  for (const auto& c : cases) {
    const fs::path pdf = m_dir / "out" / "r.pdf";
    const CRun run = Print(data, std::string("--range ") + c.range, pdf);
    if (c.tickets.empty()) {
      EXPECT_EQ(run.m_status, 1) << c.range;
      EXPECT_NE(run.m_err.find("没有票据"), std::string::npos) << run.m_err;
      EXPECT_TRUE(OutFiles().empty()) << c.range;
      continue;
    }
    ASSERT_EQ(run.m_status, 0) << c.range << run.m_err;
    ASSERT_EQ(ReadPdfInfo(pdf).m_pages, static_cast<int>(c.tickets.size())) << c.range;
    for (std::size_t i = 0; i < c.tickets.size(); ++i) {
      EXPECT_NE(PageWords(pdf, static_cast<int>(i) + 1).find(">" + std::to_string(c.tickets[i]) + "</word>"),
                std::string::npos)
          << c.range;
    }
    // Removed so that the last case, which expects an empty out folder, is not fooled by an
    // earlier case's PDF.
    fs::remove(pdf);
  }
}

TEST_F(BatchCli, ABadRecordStopsTheBatchWithItsNumberAndLeavesTheTargetAsItWas) {
  const fs::path pdf = m_dir / "out" / "t.pdf";
  // The target starts with known content, so the checks below can show that a failed batch neither
  // replaces nor truncates it.
  std::ofstream(pdf) << "earlier";
  const struct {
    const char* name;
    std::string data;
    std::string where;
  } cases[] = {
      {"a column without its value", Data(1, 2, "<record><column name=\"N\"/></record>" + Record(4)),
       ":2: <column> 须同时有 name 和 value 两个属性（第 3 条记录）\n"},
      {"not well-formed", Data(1, 2, "\n<record><column name=\"N\" value=\"3\">\n</record>"),
       ":4: Opening and ending tag mismatch: column line 3 and record\n"},
  };
  for (const auto& c : cases) {
    const CRun run = Print(Write("d.xml", c.data), "--all", pdf);
    EXPECT_EQ(run.m_status, 1) << c.name;
    EXPECT_NE(run.m_err.find((m_dir / "d.xml").string() + c.where), std::string::npos) << run.m_err;
    EXPECT_NE(run.m_err.find("Brevet: 对不起，打印数据格式错误！\n"), std::string::npos) << run.m_err;
    EXPECT_EQ(ReadWholeFile(pdf), "earlier") << c.name;
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"t.pdf"}) << c.name;
  }

  // brevet fill stops there too, its JSON left unfinished so that no reader takes it for a document.
  const CRun fill = RunBrevet(
      "fill --template '" + m_template.string() + "' --data '" + Write("d.xml", cases[0].data).string() + "'",
      m_dir);
  EXPECT_EQ(fill.m_status, 1);
  EXPECT_EQ(fill.m_err, "Brevet: 对不起，打印数据格式错误！\n" + (m_dir / "d.xml").string() +
                            ":2: <column> 须同时有 name 和 value 两个属性\n");
  EXPECT_NE(fill.m_out.find("\"text\":\"No 2\""), std::string::npos);
  EXPECT_FALSE(fill.m_out.ends_with("}\n"));
}

// 20000 records make the job long enough to interrupt while pages are being written.
TEST_F(BatchCli, CtrlCLeavesNoPdfBehind) {
  const fs::path data = Write("d.xml", Data(1, 20000));
  const fs::path pdf = m_dir / "out" / "big.pdf";
  const pid_t child = ::fork();
  // The child stops Qt needing a display with the offscreen platform, sends its messages to
  // /dev/null, and exits 127 only if exec fails.
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    ::execl(kBrevet, "brevet", "print", "--template", m_template.c_str(), "--data", data.c_str(), "--pdf",
            pdf.c_str(), "--all", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Once the job's file exists, pages are being written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms, for at most 30 s, until a file appears in out.
  while (OutFiles().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(OutFiles().empty());
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // WIFEXITED means brevet handled SIGINT and exited itself rather than being killed by it; 130 is
  // the usual 128 + SIGINT, and out must then be empty.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(BatchCli, ATerminalSeesTheProgressLine) {
  const fs::path data = Write("d.xml", Data(1, 30));
  const fs::path pdf = m_dir / "out" / "p.pdf";
  int terminal = -1;
  // forkpty gives the child a terminal for its standard streams, so brevet prints the progress
  // line that a plain pipe does not get.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(kBrevet, "brevet", "print", "--template", m_template.c_str(), "--data", data.c_str(), "--pdf",
            pdf.c_str(), "--all", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::string seen;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(terminal, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("brevet: 30 tickets printed in "), std::string::npos) << seen;
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 30);
}

TEST_F(BatchCli, UsageErrorsExitWithTwo) {
  const fs::path data = Write("d.xml", Data(1, 2));
  const std::string files = "--template '" + m_template.string() + "' --data '" + data.string() + "' ";
  const std::string pdf = "--pdf '" + (m_dir / "out" / "u.pdf").string() + "' ";
  // Each line is a usage error: a range starting at 0, a reversed range, a single number, letters,
  // --all with --range, no --pdf, and --trace given to print.
  const std::string cases[] = {
      files + pdf + "--range 0-2",
      files + pdf + "--range 3-2",
      files + pdf + "--range 2",
      files + pdf + "--range a-b",
      files + pdf + "--all --range 1-2",
      files + "--all",  // neither a printer nor a file
      files + pdf + "--all --trace '" + (m_dir / "trace").string() + "'",
  };
  for (const std::string& args : cases) {
    const CRun run = RunBrevet("print " + args, m_dir);
    EXPECT_EQ(run.m_status, 2) << args << run.m_err;
    EXPECT_NE(run.m_err.find("usage: brevet print"), std::string::npos) << args;
  }
  EXPECT_TRUE(OutFiles().empty());
}

// Preview draws at most 20 pages yet counts every record, and a bad record after the 20th still
// fails the run with no summary drawn.
TEST_F(BatchCli, TheControlShowsTwentyPagesOfManyCountsThemAllAndStillChecksTheLast) {
  const struct {
    const char* name;
    std::string data;
    std::string summary;  // empty: the format message instead
  } cases[] = {
      {"25 tickets", Data(1, 25), "预览显示 1 至 20 页，文档共有 25 页"},
      {"3 tickets", Data(1, 3), "预览显示 1 至 3 页，文档共有 3 页"},
      {"a bad 26th", Data(1, 25, "<record><column name=\"N\"/></record>"), ""},
  };
  for (const auto& c : cases) {
    const fs::path trace = m_dir / "trace.jsonl";
    const CRun run = RunBrevet("preview --template '" + m_template.string() + "' --data '" +
                                   Write("d.xml", c.data).string() + "' --out '" +
                                   (m_dir / "p.png").string() + "' --trace '" + trace.string() + "'",
                               m_dir);
    const std::string drawn = ReadWholeFile(trace);
    if (c.summary.empty()) {
      EXPECT_EQ(run.m_status, 1) << c.name;
      EXPECT_NE(run.m_err.find("Brevet: 对不起，打印数据格式错误！"), std::string::npos) << c.name;
      EXPECT_EQ(drawn.find("预览显示"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_EQ(run.m_status, 0) << c.name << run.m_err;
    EXPECT_NE(drawn.find("\"text\":\"" + c.summary + "\""), std::string::npos) << c.name;
    // Data with value="20" has at least 20 tickets, so 25 tickets give 20: "第 20 页" must be drawn
    // and "第 21 页" not; 3 tickets give 3 and 4.
    const int shown = c.data.find("value=\"20\"") != std::string::npos ? 20 : 3;
    EXPECT_NE(drawn.find("\"text\":\"第 " + std::to_string(shown) + " 页\""), std::string::npos) << c.name;
    EXPECT_EQ(drawn.find("\"text\":\"第 " + std::to_string(shown + 1) + " 页\""), std::string::npos)
        << c.name;
  }
}
