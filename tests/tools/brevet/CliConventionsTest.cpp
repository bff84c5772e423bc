// What every verb of brevet owes its user, run as a user runs it: an exit status that tells the
// truth, "-" for standard input and output, and nothing left under a target that failed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/brevet/PdfReadBack.h"

namespace fs = std::filesystem;

namespace {

const char* const kTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>12</FONT_SIZE></LAYOUT>
  <LAYOUT_LABEL>
    <LABEL><STYLE>字段文本</STYLE><TEXT>Alpha $F{名}</TEXT><LEFT>100</LEFT><TOP>50</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
const char* const kData = R"(<T><record><column name="名" value="收款"/></record></T>)";

class CliConventions : public CCliFolderTest {
 protected:
  CliConventions() : CCliFolderTest("conv") {}
  void SetUp() override {
    CCliFolderTest::SetUp();
    m_template = Write("t.xml", kTemplate);
    m_data = Write("d.xml", kData);
    m_none = Write("none.xml", "<T></T>");
    m_bad = Write("bad.xml", "<T><record>");
  }

  // The placeholders T, D, NONE, BAD and OUT in args stand for the files of the fixture.
  std::string Expand(std::string args) const {
    const std::pair<const char*, fs::path> names[] = {
        {"{T}", m_template}, {"{D}", m_data}, {"{NONE}", m_none}, {"{BAD}", m_bad}, {"{OUT}", m_dir / "out"}};
    for (const auto& [name, path] : names) {
      for (auto at = args.find(name); at != std::string::npos; at = args.find(name)) {
        args.replace(at, std::string(name).size(), "'" + path.string() + "'");
      }
    }
    return args;
  }

  fs::path m_template, m_data, m_none, m_bad;
};

struct ExitCase {
  const char* what;
  const char* args;
  int status;
  const char* stderrHas;  // a line brevet says
  const char* env = "";
};

// Each case also leaves nothing under the target "out" unless it succeeded.
TEST_F(CliConventions, ExitStatusTellsTheTruth) {
  const ExitCase cases[] = {
      {"print with no destination", "print --template {T} --data {D}", 2,
       "give --printer NAME or --pdf FILE"},
      {"print of no record to PDF", "print --template {T} --data {NONE} --pdf {OUT}", 1, "：数据中没有记录"},
      {"a preview that failed", "preview --template {T} --data {BAD} --out {OUT}", 1,
       "Brevet: 对不起，打印数据格式错误！"},
      {"both inputs from standard input", "fill --template - --data -", 2, "give - to --template or --data"},
      {"print without a spooler", "print --template {T} --data {D} --printer brevet-any", 1,
       "brevet: 打印系统（CUPS）没有运行", "CUPS_SERVER=/nonexistent/cups.sock"},
      {"check without a spooler", "check --template {T} --data {D} --printer brevet-any", 1,
       "brevet: 打印系统（CUPS）没有运行", "CUPS_SERVER=/nonexistent/cups.sock"},
      {"calibration sheet without a spooler", "calibrate --printer brevet-any --sheet", 1,
       "brevet: 打印系统（CUPS）没有运行", "CUPS_SERVER=/nonexistent/cups.sock"},
  };
  for (const ExitCase& c : cases) {
    fs::remove(m_dir / "out");
    const CRun run = RunBrevet(Expand(c.args), m_dir, c.env);
    EXPECT_EQ(run.m_status, c.status) << c.what << "\n" << run.m_err;
    EXPECT_NE(run.m_err.find(c.stderrHas), std::string::npos) << c.what << "\n" << run.m_err;
    EXPECT_FALSE(fs::exists(m_dir / "out")) << c.what;
    // One cause, one message: the control is not asked to print on a printer that cannot.
    EXPECT_EQ(run.m_err.find("设置打印机失败"), std::string::npos) << c.what << "\n" << run.m_err;
  }
}

TEST_F(CliConventions, AFailedWriteOfStandardOutputFails) {
  for (const char* args : {"fill --template {T} --data {D}", "fill --summary --template {T} --data {D}",
                           "print --template {T} --data {D} --pdf -"}) {
    const CRun run = RunBrevet(Expand(args), m_dir, "", {}, "/dev/full");
    EXPECT_EQ(run.m_status, 1) << args;
    EXPECT_NE(run.m_err.find("brevet: 无法写入标准输出：磁盘已满"), std::string::npos) << args << "\n"
                                                                                       << run.m_err;
  }
}

TEST_F(CliConventions, DashIsStandardInputAndOutput) {
  const CRun fromFiles = RunBrevet(Expand("fill --template {T} --data {D}"), m_dir);
  ASSERT_EQ(fromFiles.m_status, 0) << fromFiles.m_err;
  for (const auto& [args, input] : {std::pair{"fill --template - --data {D}", m_template},
                                    std::pair{"fill --template {T} --data -", m_data}}) {
    const CRun piped = RunBrevet(Expand(args), m_dir, "", input);
    EXPECT_EQ(piped.m_status, 0) << args << piped.m_err;
    EXPECT_EQ(piped.m_out, fromFiles.m_out) << args;
  }

  // The PDF and the PNG on standard output; no file named "-" anywhere.
  const fs::path pdf = m_dir / "stdout.pdf", png = m_dir / "stdout.png";
  CRun run = RunBrevet(Expand("print --template {T} --data - --pdf -"), m_dir, "", m_data, pdf);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1);
  EXPECT_NE(FindWord(ReadPdfWords(pdf), "Alpha"), nullptr);
  run = RunBrevet(Expand("preview --template - --data {D} --out - --window 300x200"), m_dir, "", m_template,
                  png);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(300, 200));
  EXPECT_FALSE(fs::exists(m_dir / "-"));
  EXPECT_FALSE(fs::exists("-"));
}

// What each verb takes, in `man brevet` and in the program's own usage: the same options, and the
// same version.
TEST_F(CliConventions, TheManualAndTheProgramAgree) {
  const std::string manual = ReadWholeFile(fs::path(BREVET_SOURCE_DIR) / "packaging/man/brevet.1");
  const CRun help = RunBrevet("--help", m_dir);
  ASSERT_EQ(help.m_status, 0);
  const std::regex option("--[a-z][a-z-]*");
  const auto options = [&](const std::string& text) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
      found.insert(it->str());
    return found;
  };
  // The synopsis: one block of lines a verb form, ".B brevet VERB" first, ".br" between them.
  const std::size_t from = manual.find(".SH SYNOPSIS"), to = manual.find(".SH DESCRIPTION");
  ASSERT_NE(from, std::string::npos);
  std::string synopsis = manual.substr(from, to - from);
  synopsis = std::regex_replace(synopsis, std::regex(R"(\\-)"), "-");
  std::map<std::string, std::set<std::string>> manualOptions, programOptions;
  std::smatch m;
  const std::regex form(R"(\.B brevet ([a-z]+)\n((?:(?!\.br\n)[\s\S])*))");
  for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), form); it != std::sregex_iterator();
       ++it) {
    for (const std::string& o : options((*it)[2].str())) manualOptions[(*it)[1].str()].insert(o);
  }
  std::istringstream usage(help.m_out);
  for (std::string line; std::getline(usage, line);) {
    // A verb of several forms gives its further forms on lines of their own, indented.
    if (std::regex_search(line, m, std::regex(R"(^(?:usage: |\s+)brevet ([a-z]+) (.*)$)"))) {
      for (const std::string& o : options(m[2].str())) programOptions[m[1].str()].insert(o);
    }
  }
  EXPECT_FALSE(programOptions.empty()) << help.m_out;
  EXPECT_EQ(manualOptions, programOptions);

  const CRun version = RunBrevet("--version", m_dir);
  ASSERT_TRUE(std::regex_search(version.m_out, m, std::regex(R"(^brevet (\S+)\n)"))) << version.m_out;
  EXPECT_NE(manual.find("\"Brevet " + m[1].str() + "\""), std::string::npos) << "the manual's version";
}

}  // namespace
