// Errors that name the file, the line and the fix: where the control refused a file, what
// `brevet check` finds in a template the control would pass over in silence, and what to do
// when the control is not registered.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "BrevetRun.h"

namespace fs = std::filesystem;

namespace {

// Each test of this fixture gets its own folder, named with "lint", the process id and the test's
// name, which is removed afterwards; every file made with Write lands there.
class CheckLintCli : public CCliFolderTest {
 protected:
  CheckLintCli() : CCliFolderTest("lint") {}

  // Wraps a path in single quotes so that the shell running RunBrevet's command line takes it as
  // one word, even when it holds spaces.
  std::string Q(const fs::path& path) { return "'" + path.string() + "'"; }
};

// A 500 by 300 page with one label that reads column 名. kGoodData supplies that column, so the
// pair passes both the control and check.
const char* const kGoodTemplate =
    "<T>\n<LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT></LAYOUT>\n<LAYOUT_LABEL>\n"
    "<L><STYLE>字段文本</STYLE><TEXT>$F{名}</TEXT></L>\n</LAYOUT_LABEL>\n</T>";
// Ticket data of one record. The <record> element is what check takes as the sign of data rather
// than a template.
const char* const kGoodData = "<D>\n<record><column name=\"名\" value=\"x\"/></record>\n</D>";

TEST_F(CheckLintCli, ARefusedFileIsNamedWithItsLineBesideTheControlsMessage) {
  const fs::path good = Write("good.xml", kGoodTemplate), data = Write("data.xml", kGoodData);
  const fs::path mismatch = Write("t.xml", "<T>\n<LAYOUT><WIDTH>5</WIDHT></LAYOUT>\n</T>");
  const fs::path column = Write("d.xml", "<D>\n<record>\n<column name=\"名\"/></record>\n</D>");
  const fs::path empty = Write("empty.xml", "");
  const fs::path pdf = m_dir / "out.pdf";
  // Per case: the verb's arguments, a file fed as standard input (empty for none), the control's
  // own message, and the file:line report expected right after it.
  const struct {
    std::string args;
    fs::path input;
    const char* control;
    std::string where;
  } cases[] = {
      {"print --template " + Q(mismatch) + " --data " + Q(data) + " --pdf " + Q(pdf),
       {},
       "Brevet: 对不起，模板格式错误！\n",
       mismatch.string() + ":2: Opening and ending tag mismatch: WIDTH line 2 and WIDHT\n"},
      {"fill --template " + Q(good) + " --data " + Q(column),
       {},
       "Brevet: 对不起，打印数据格式错误！\n",
       column.string() + ":3: <column> 须同时有 name 和 value 两个属性\n"},
      {"preview --template " + Q(good) + " --data - --out " + Q(m_dir / "p.png"), mismatch,
       "Brevet: 对不起，打印数据格式错误！\n",
       "<stdin>:2: Opening and ending tag mismatch: WIDTH line 2 and WIDHT\n"},
      {"fill --template " + Q(empty) + " --data " + Q(data),
       {},
       "Brevet: 对不起，打印模板未设置！\n",
       empty.string() + ": 文件是空的\n"},
  };
  // The third case reads the data from standard input, so the report names "<stdin>" rather than a
  // path, while keeping the parser's line number.
  for (const auto& c : cases) {
    // Standard output goes to the folder's stdout file and is ignored; only the status and the
    // whole of standard error are compared.
    const CRun run = RunBrevet(c.args, m_dir, "", c.input);
    EXPECT_EQ(run.m_status, 1) << c.args;
    // The control's message, then where; nothing else (no complaint of a print that was not tried).
    EXPECT_EQ(run.m_err, std::string(c.control) + c.where) << c.args;
  }
}

TEST_F(CheckLintCli, CheckFindsWhatTheControlPassesOverInSilence) {
  const fs::path data = Write("data.xml", kGoodData);
  const struct {
    const char* what;
    std::string templateText;
    bool withData;
    std::string findings;  // each "LINE: what", the file's name left out
  } cases[] = {
      {"a good template", kGoodTemplate, true, ""},
      {"a misspelled element, and so a page without width",
       "<T>\n<LAYOUT><WIDHT>500</WIDHT>\n<HEIGHT>300</HEIGHT></LAYOUT></T>", false,
       "2: <WIDHT> in <LAYOUT> is not an element the template knows; it is passed over (did you mean "
       "<WIDTH>?)\n"
       "2: the page has no width (<WIDTH> is missing)\n"},
      {"a page of zero height", "<T>\n<LAYOUT><WIDTH>500</WIDTH>\n<HEIGHT>0</HEIGHT></LAYOUT></T>", false,
       "3: the page has no height (<HEIGHT> is 0)\n"},
      {"references the data and the parameters lack, an unclosed one",
       "<T><LAYOUT><WIDTH>5</WIDTH><HEIGHT>5</HEIGHT></LAYOUT><PARAMETERS><P><NAME>号</NAME></P></"
       "PARAMETERS>\n"
       "<LAYOUT_LABEL>\n<L><NAME>甲</NAME><TEXT>$F{名} $F{nmae} $P{号}</TEXT></L>\n"
       "<L><TEXT>$P{单位} and $F{名</TEXT></L></LAYOUT_LABEL></T>",
       true,
       "3: label 甲: $F{nmae} names a column the data does not have\n"
       "4: a label: $P{单位} names a parameter the template does not have\n"
       "4: a label: $F{ is not closed with }\n"},
      {"without data, columns are not checked",
       "<T><LAYOUT><WIDTH>5</WIDTH><HEIGHT>5</HEIGHT></LAYOUT><LAYOUT_LABEL><L><TEXT>$F{nmae}</TEXT></L>"
       "</LAYOUT_LABEL></T>",
       false, ""},
      {"data given as the template", kGoodData, false,
       "2: this is ticket data (it holds <record>), not a template\n"},
      {"not well-formed", "<T>\n\n<LAYOUT></T>", false,
       "3: Opening and ending tag mismatch: LAYOUT line 3 and T\n"},
  };
  // Every case rewrites the same t.xml, so each expected finding carries the same path prefix.
  for (const auto& c : cases) {
    const fs::path t = Write("t.xml", c.templateText);
    const CRun run =
        RunBrevet("check --template " + Q(t) + (c.withData ? " --data " + Q(data) : std::string()), m_dir);
    std::string expected;
    // Each finding ends with a newline, so end lands just past it. For example, "3: the page has
    // no height (<HEIGHT> is 0)\n" becomes "<folder>/t.xml:3: the page has no height (<HEIGHT> is
    // 0)\n".
    for (std::size_t at = 0; at < c.findings.size();) {
      const std::size_t end = c.findings.find('\n', at) + 1;
      expected += t.string() + ":" + c.findings.substr(at, end - at);
      at = end;
    }
    // With no findings, check prints one "no problem found" line for the file instead.
    if (expected.empty()) expected = t.string() + ": no problem found\n";
    EXPECT_EQ(run.m_out, expected) << c.what;
    // The exit status is 1 exactly when something was found, and 0 for a clean template.
    EXPECT_EQ(run.m_status, c.findings.empty() ? 0 : 1) << c.what << run.m_err;
  }

  // The template given as data is named as such; --json gives the same findings.
  const fs::path t = Write("t.xml", kGoodTemplate);
  const CRun swapped = RunBrevet("check --template " + Q(t) + " --data " + Q(t) + " --json", m_dir);
  EXPECT_EQ(swapped.m_status, 1);
  // nlohmann::json::parse throws on text that is not JSON, so any extra text on standard output
  // fails the test.
  const auto result = nlohmann::json::parse(swapped.m_out);
  EXPECT_EQ(result["problems"],
            nlohmann::json::parse(
                R"([{"file":")" + t.string() +
                R"(","line":2,"what":"this is a template (it holds <LAYOUT>), not ticket data"}])"));
}

TEST_F(CheckLintCli, AControlThatIsNotRegisteredSaysHowToRegisterIt) {
  const fs::path t = Write("t.xml", kGoodTemplate), d = Write("d.xml", kGoodData);
  // Both registries point at folders the test never creates or fills, so the control is registered
  // under no ProgID and no CLSID.
  const std::string env =
      "PLATFORM_REGISTRY=" + Q(m_dir / "user") + " PLATFORM_MACHINE_REGISTRY=" + Q(m_dir / "machine");
  // The control named by ProgID and the control named by CLSID must both end in the same advice to
  // register it.
  for (const char* create :
       {"--progid BREVET.BrevetCtrl.1", "--clsid {B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}"}) {
    const CRun run = RunBrevet("print " + std::string(create) + " --template " + Q(t) + " --data " + Q(d) +
                                   " --pdf " + Q(m_dir / "out.pdf"),
                               m_dir, env);
    EXPECT_EQ(run.m_status, 1) << create;
    EXPECT_NE(run.m_err.find("；请运行 `brevet register`（或安装软件包）\n"), std::string::npos)
        << create << "\n"
        << run.m_err;
  }
}

}  // namespace
