// brevet fill, run as a user runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "BrevetRun.h"

namespace fs = std::filesystem;

namespace {

// Every run goes through RunBrevet with the fixture's folder m_dir, which also holds what Write
// creates.
class FillCli : public CCliFolderTest {
 protected:
  FillCli() : CCliFolderTest("fill") {}

  CRun Run(const std::string& args, const std::string& env = "") { return RunBrevet(args, m_dir, env); }
  // The template and data paths are quoted in single quotes, and extra options come after them.
  // env is passed on unchanged, whether it is an assignment such as PLATFORM_CODEPAGE=936 or a
  // prefix such as "env -u PLATFORM_CODEPAGE".
  CRun Fill(const fs::path& templ, const fs::path& data, const std::string& extra = "",
            const std::string& env = "") {
    return Run("fill --template '" + templ.string() + "' --data '" + data.string() + "' " + extra, env);
  }
};

const fs::path kExamples = fs::path(BREVET_SOURCE_DIR) / "examples";
// A single label whose text is the field $F{N}, with no static text.
const char* kTemplate =
    "<T><LAYOUT><WIDTH>100</WIDTH></LAYOUT><LAYOUT_LABEL><L><STYLE>字段文本</STYLE>"
    "<TEXT>$F{N}</TEXT></L></LAYOUT_LABEL></T>";
const char* kData = "<d><record><column name='N' value='김치 收款'/></record></d>";

}  // namespace

TEST_F(FillCli, ExampleGivesTheDocumentAsJson) {
  CRun run = Fill(kExamples / "receipt-template.xml", kExamples / "receipt-data.xml");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_err, "");
  nlohmann::json document = nlohmann::json::parse(run.m_out);
  EXPECT_EQ(document["pageSettings"]["width"], 1050);
  EXPECT_EQ(document["pageSettings"]["height"], 700);
  EXPECT_EQ(document["pageSettings"]["fontName"], "宋体");
  for (const char* key : {"leftMargin", "rightMargin", "topMargin", "bottomMargin", "paperPadding",
                          "fontSize", "backImage", "printMode", "paperSize"}) {
    EXPECT_TRUE(document["pageSettings"].contains(key)) << key;
  }
  // Page numbers count from 0 and the last page is inclusive: three pages give 0 to 2.
  EXPECT_EQ(document["firstPage"], 0);
  EXPECT_EQ(document["lastPage"], 2);
  ASSERT_EQ(document["pages"].size(), 3u);
  const nlohmann::json& title = document["fontSets"][0];
  EXPECT_EQ(title["setName"], "标题");
  EXPECT_EQ(title["fontName"], "黑体");
  EXPECT_GT(title["charPad"].get<int>(), 0);
  EXPECT_EQ(title["bold"], true);
  EXPECT_TRUE(title.contains("fontSize") && title.contains("underline"));

  // The second receipt: four item rows, amounts right-aligned, the caption not printable.
  const nlohmann::json& labels = document["pages"][1]["labels"];
  int amountRows = 0;
  bool caption = false, date = false;
  for (const nlohmann::json& label : labels) {
    for (const char* key : {"name", "kind", "text", "left", "top", "labelWidth", "labelHeight", "fontSet",
                            "textAlign", "printable"}) {
      ASSERT_TRUE(label.contains(key)) << key;
    }
    // kind 1 marks a field, as the encoding test also checks, and textAlign 1 is how the right
    // alignment of amounts appears in the JSON.
    if (label["name"] == "金额" && label["kind"] == 1) {
      ++amountRows;
      EXPECT_EQ(label["textAlign"], 1);
    }
    if (label["printable"] == false) caption = true;
    // Assigned rather than or-ed, so the last label of that name decides. The prefix is 15 bytes
    // in UTF-8 (four ideographs and a full-width colon, three bytes each), so the text must be
    // exactly 25 bytes.
    if (label["name"] == "开票日期")
      date = label["text"].get<std::string>().size() == std::string("开票日期：").size() + 10;
  }
  EXPECT_EQ(amountRows, 4);
  EXPECT_TRUE(caption);
  EXPECT_TRUE(date);
  // Searched in the raw output, so this also requires no space after the colon and non-ASCII
  // characters written unescaped.
  EXPECT_NE(run.m_out.find("\"text\":\"合计：￥3,186.50\""), std::string::npos);
}

TEST_F(FillCli, SummaryIsOneLineOfCounts) {
  CRun run = Fill(kExamples / "receipt-template.xml", kExamples / "receipt-data.xml", "--summary");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_out, "pages 3 labels 87 fontSets 3\n");
}

// Both files are checked for emptiness before the template is parsed: a bad template with empty
// data still gets the empty-data message. A file holding only a byte-order mark counts as empty,
// and when both files are bad, the template's error comes first.
TEST_F(FillCli, ChecksRunInTheControlsOrderWithItsMessages) {
  // The control's message, then brevet's line naming the file (and the line) it refused.
  struct Case {
    std::string templ, data, message, where;
  } cases[] = {
      {"", "", "对不起，打印模板未设置！", "t.xml: 文件是空的"},
      {"<bad", "", "对不起，打印数据为空！", "d.xml: 文件是空的"},
      {"\xEF\xBB\xBF", "<d/>", "对不起，打印模板未设置！", "t.xml: 文件是空的"},  // only a byte-order mark
      {"<bad", "<bad", "对不起，模板格式错误！", "t.xml:1: "},
      {kTemplate, "<bad", "对不起，打印数据格式错误！", "d.xml:1: "},
      {kTemplate, "<d><record><column name='N'/></record></d>", "对不起，打印数据格式错误！",
       "d.xml:1: <column> 须同时有 name 和 value 两个属性"},
      {kTemplate, "<d><record></d>", "对不起，打印数据格式错误！",
       "d.xml:1: Opening and ending tag mismatch"},
  };
  for (const Case& c : cases) {
    CRun run = Fill(Write("t.xml", c.templ), Write("d.xml", c.data));
    EXPECT_EQ(run.m_status, 1) << c.message;
    // rfind with position 0 tests that the error starts with the message line followed by the
    // path.
    EXPECT_EQ(run.m_err.rfind("Brevet: " + c.message + "\n" + (m_dir / c.where).string(), 0), 0u)
        << run.m_err;
    // Exactly the message line and the file line, with no further output.
    EXPECT_EQ(std::count(run.m_err.begin(), run.m_err.end(), '\n'), 2) << run.m_err;
    EXPECT_EQ(run.m_out, "");
  }
}

// A text over a size limit is refused by that limit, by the streamed fill and by the control that
// prints alike: the control's message names the limits, brevet's line the one the file passed.
TEST_F(FillCli, TextsOverASizeLimitAreRefusedByTheLimit) {
  // 8 MiB + 1 = 8388609 bytes, one over the text limit. longName is 32 KiB + 1 = 32769 bytes, one
  // over the name limit.
  const std::string over((std::size_t(8) << 20) + 1, 'x');
  const std::string longName((std::size_t(32) << 10) + 1, 'n');
  const std::string limits = "一段文字或一个标签（连同其属性）最多 8 MB，一个名称最多 32 KB！";
  struct Case {
    std::string templ, data, message, where;
  } cases[] = {
      {"<T><LAYOUT_LABEL><L><TEXT>" + over + "</TEXT></L></LAYOUT_LABEL></T>", kData,
       "对不起，打印模板超过大小上限：" + limits, "t.xml: 一段文字或一个标签（连同其属性）最多 8 MB"},
      {kTemplate, "<d><record><column name='N' value='" + over + "'/></record></d>",
       "对不起，打印数据超过大小上限：" + limits, "d.xml: 一段文字或一个标签（连同其属性）最多 8 MB"},
      {kTemplate, "<d><record><" + longName + "/></record></d>", "对不起，打印数据超过大小上限：" + limits,
       "d.xml: 一个名称最多 32 KB"},
  };
  for (const Case& c : cases) {
    const fs::path t = Write("t.xml", c.templ), d = Write("d.xml", c.data);
    // The same files are given to fill and to print --pdf. Both must give the same exact error,
    // and print must not leave out.pdf behind.
    for (const std::string& verb :
         {std::string("fill"), "print --pdf '" + (m_dir / "out.pdf").string() + "'"}) {
      CRun run = Run(verb + " --template '" + t.string() + "' --data '" + d.string() + "'");
      EXPECT_EQ(run.m_status, 1) << verb << ": " << c.message;
      EXPECT_EQ(run.m_err, "Brevet: " + c.message + "\n" + (m_dir / c.where).string() + "\n") << verb;
      EXPECT_FALSE(fs::exists(m_dir / "out.pdf")) << verb;
    }
  }
  // A bundle holds each file as one text, so a larger one could not be read back.
  CRun bundle =
      Run("bundle --template '" + Write("t.xml", kTemplate).string() + "' --data '" +
          Write("d.xml", "<d><record><column name='N' value='1'/>" + over + "</record></d>").string() + "'");
  // The text sits outside the column, inside the record, and bundle still refuses it with the 8 MB
  // message and writes nothing.
  EXPECT_EQ(bundle.m_status, 1);
  EXPECT_EQ(bundle.m_out, "");
  EXPECT_NE(bundle.m_err.find("一段文字或一个标签（连同其属性）最多 8 MB"), std::string::npos)
      << bundle.m_err;
  // A file is read whole only below 2 GB (a sparse file: nothing is written).
  const fs::path huge = m_dir / "huge.xml";
  std::ofstream(huge).close();
  // 1 << 31 = 2147483648 bytes, exactly 2 GB, is refused, so only files strictly smaller are read.
  fs::resize_file(huge, std::uintmax_t(1) << 31);
  CRun run = Fill(huge, Write("d.xml", kData));
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find("无法读取 " + huge.string() + "：整个文本须小于 2 GB"), std::string::npos)
      << run.m_err;
}

TEST_F(FillCli, UsageErrorsExitWithTwo) {
  fs::path t = Write("t.xml", kTemplate);
  // The cases are no arguments, an unknown verb, fill with no options, a missing --data, an
  // unknown option, an option without its value, and a stray argument.
  const std::string cases[] = {"",
                               "nonsense",
                               "fill",
                               "fill --template '" + t.string() + "'",
                               "fill --template '" + t.string() + "' --data '" + t.string() + "' --bogus",
                               "fill --template",
                               "fill extra"};
  for (const std::string& args : cases) {
    CRun run = Run(args);
    EXPECT_EQ(run.m_status, 2) << args;
    EXPECT_NE(run.m_err.find("usage: brevet "), std::string::npos) << args;
  }
}

TEST_F(FillCli, HelpAndVersionAreAnsweredOnStandardOutput) {
  const struct {
    std::string args;
    std::vector<std::string> shows, hides;
  } cases[] = {
      {"--help",
       {"usage: brevet fill ", "usage: brevet print ", "usage: brevet calibrate ", "--version"},
       {}},
      {"-h", {"usage: brevet fill ", "usage: brevet check "}, {}},
      {"print --help", {"usage: brevet print --template T.xml"}, {"brevet fill"}},
      {"calibrate --printer front --help", {"usage: brevet calibrate --printer NAME"}, {"brevet print"}},
      {"--version", {std::string("brevet ") + BREVET_VERSION + "\n"}, {"usage"}},
  };
  // Help and version must succeed with nothing on stderr. hides checks that a verb's help shows
  // only that verb's usage.
  for (const auto& c : cases) {
    const CRun run = Run(c.args);
    EXPECT_EQ(run.m_status, 0) << c.args;
    EXPECT_EQ(run.m_err, "") << c.args;
    for (const std::string& text : c.shows) EXPECT_NE(run.m_out.find(text), std::string::npos) << c.args;
    for (const std::string& text : c.hides) EXPECT_EQ(run.m_out.find(text), std::string::npos) << c.args;
  }
}

// The manual page names every option that the program's usage names, and the same version.
TEST_F(FillCli, TheManualPageAgreesWithTheUsage) {
  const std::string page = ReadWholeFile(fs::path(BREVET_SOURCE_DIR) / "packaging" / "man" / "brevet.1");
  ASSERT_FALSE(page.empty());
  const std::string usage = Run("--help").m_out;
  // Every long option that appears anywhere in the general help text is collected.
  const std::regex option("--[a-z-]+");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator();
       ++it) {
    std::string escaped;
    // A hyphen is written as \- in the page's roff source, so "--data" is looked up as "\-\-data".
    for (char c : it->str()) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos) << it->str() << " is not in the manual page";
  }
  // The version must appear in double quotes after the word Brevet.
  EXPECT_NE(page.find(std::string("\"Brevet ") + BREVET_VERSION + "\""), std::string::npos);
}

TEST_F(FillCli, UnreadableFileIsAnErrorNotACrash) {
  CRun run = Fill(m_dir / "missing.xml", Write("d.xml", kData));
  EXPECT_EQ(run.m_status, 1);
  // Status 1 rather than a signal, and the message names the file.
  EXPECT_NE(run.m_err.find("missing.xml"), std::string::npos);
}

TEST_F(FillCli, OnlyRegularFilesAreRead) {
  const fs::path data = Write("d.xml", kData);
  // mkfifo must succeed, or the FIFO case below would not test anything.
  ASSERT_EQ(mkfifo((m_dir / "fifo.xml").c_str(), 0600), 0);
  fs::create_directory(m_dir / "folder.xml");
  const struct {
    fs::path m_path;
    const char* m_why;
  } cases[] = {
      {m_dir / "fifo.xml", "不是普通文件"},  // without a writer: reading would wait for ever
      {m_dir / "folder.xml", "这是一个文件夹，不是文件"},
      {"/dev/zero", "不是普通文件"},  // reading would never end
  };
  for (const auto& c : cases) {
    for (bool asTemplate : {true, false}) {
      // Each path is tried both as the template and as the data, with the other file valid.
      const CRun run = asTemplate ? Fill(c.m_path, data) : Fill(Write("t.xml", kTemplate), c.m_path);
      EXPECT_EQ(run.m_status, 1) << c.m_path;
      EXPECT_NE(run.m_err.find("brevet: 无法读取 " + c.m_path.string() + "：" + c.m_why), std::string::npos)
          << run.m_err;
    }
  }
}

TEST_F(FillCli, Utf16FilesWithAByteOrderMarkReadLikeUtf8) {
  auto utf16 = [](const std::string& utf8, bool little) {
    std::u16string text;
    for (char c : utf8) text += static_cast<unsigned char>(c);  // the fixtures below are ASCII
    // FF FE marks little-endian and FE FF big-endian. '<' (0x3C), for example, becomes 3C 00 or 00
    // 3C.
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
      char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      bytes += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return bytes;
  };
  // The character reference keeps a non-ASCII character in text that the lambda above can widen.
  const std::string templ =
      "<T><LAYOUT_LABEL><L><STYLE>x</STYLE><TEXT>&#x6536;</TEXT></L></LAYOUT_LABEL></T>";
  const std::string data = "<d><record/></d>";
  CRun expected = Fill(Write("t8.xml", templ), Write("d8.xml", data), "");
  ASSERT_EQ(expected.m_status, 0) << expected.m_err;
  EXPECT_NE(expected.m_out.find("\"text\":\"收\""), std::string::npos);
  for (bool little : {true, false}) {
    CRun run = Fill(Write("t16.xml", utf16(templ, little)), Write("d16.xml", utf16(data, little)));
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    // The output must match the UTF-8 run byte for byte, in both byte orders.
    EXPECT_EQ(run.m_out, expected.m_out);
  }
}

TEST_F(FillCli, CodePageComesFromTheEnvironment) {
  fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData);
  CRun gbk = Fill(t, d, "", "PLATFORM_CODEPAGE=936");
  ASSERT_EQ(gbk.m_status, 0) << gbk.m_err;
  EXPECT_NE(gbk.m_out.find("\"text\":\"?? 收款\""), std::string::npos) << gbk.m_out;
  // With the variable unset, the result equals the run with 936, so 936 is the default.
  CRun byDefault = Fill(t, d, "", "env -u PLATFORM_CODEPAGE");
  EXPECT_EQ(byDefault.m_out, gbk.m_out);
  CRun utf8 = Fill(t, d, "", "PLATFORM_CODEPAGE=65001");
  ASSERT_EQ(utf8.m_status, 0) << utf8.m_err;
  EXPECT_NE(utf8.m_out.find("\"text\":\"김치 收款\""), std::string::npos) << utf8.m_out;
}

TEST_F(FillCli, FilesAreDecodedByTheirByteOrderMarkOrDeclaration) {
  const std::string gbkLabel = "\xD7\xD6\xB6\xCE\xCE\xC4\xB1\xBE";  // 字段文本
  const std::string gbkValue = "\xCA\xD5\xBF\xEE";                  // 收款
  const auto templ = [&](const std::string& declaration, const std::string& label) {
    return declaration + "<T><LAYOUT><WIDTH>100</WIDTH></LAYOUT><LAYOUT_LABEL><L><STYLE>" + label +
           "</STYLE><TEXT>$F{N}</TEXT></L></LAYOUT_LABEL></T>";
  };
  const auto data = [](const std::string& declaration, const std::string& value) {
    return declaration + "<d><record><column name='N' value='" + value + "'/></record></d>";
  };
  // The encoding names are given in mixed case below (GBK and gbk, UTF-8 and utf-8) and both are
  // read, so the declaration is matched without regard to case.
  const auto declared = [](const char* encoding) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
  };
  const struct {
    const char* what;
    std::string templ, data;
    const char* says;  // "" when the ticket is read, else why it is not
    const char* message;
  } cases[] = {
      {"UTF-8", templ("", "字段文本"), data("", "收款"), "", ""},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + templ("", "字段文本"), "\xEF\xBB\xBF" + data("", "收款"), "",
       ""},
      {"declared UTF-8", templ(declared("UTF-8"), "字段文本"), data(declared("utf-8"), "收款"), "", ""},
      {"GBK", templ(declared("GBK"), gbkLabel), data(declared("gbk"), gbkValue), "", ""},
      {"GB2312", templ(declared("GB2312"), gbkLabel), data(declared("GB2312"), gbkValue), "", ""},
      {"GB18030", templ(declared("GB18030"), gbkLabel), data(declared("GB18030"), gbkValue), "", ""},
      // Refused, each with the reason and the control's format message.
      {"GBK without a declaration", templ("", "字段文本"), data("", gbkValue), "UTF-8",
       "对不起，打印数据格式错误！"},
      {"a template of GBK without a declaration", templ("", gbkLabel), data("", "收款"), "is not UTF-8 text",
       "对不起，模板格式错误！"},
      {"bytes that are no GBK", templ("", "字段文本"), data(declared("GBK"), "\x81\x20"), "is not GBK text",
       "对不起，打印数据格式错误！"},
      {"an encoding that is not read", templ("", "字段文本"), data(declared("Big5"), "x"),
       "\"big5\" is not one that is read", "对不起，打印数据格式错误！"},
      {"UTF-16 declared on 8-bit text", templ("", "字段文本"), data(declared("UTF-16"), "x"), "8-bit text",
       "对不起，打印数据格式错误！"},
      {"a lone surrogate in UTF-16", templ("", "字段文本"),
       std::string("\xFF\xFE<\0d\0>\0\x00\xD8<\0/\0d\0>\0", 18), "is not UTF-16LE text",
       "对不起，打印数据格式错误！"},
  };
  for (const auto& c : cases) {
    const fs::path t = Write("t.xml", c.templ), d = Write("d.xml", c.data);
    const CRun run = Fill(t, d);
    // An empty says means the case must succeed.
    if (*c.says == '\0') {
      EXPECT_EQ(run.m_status, 0) << c.what << ": " << run.m_err;
      // Reading "收款" as the field's text shows that the data's value was decoded, not only the
      // template's label.
      EXPECT_NE(run.m_out.find("\"kind\":1"), std::string::npos) << c.what << ": a field, not static text";
      EXPECT_NE(run.m_out.find("\"text\":\"收款\""), std::string::npos) << c.what << ": " << run.m_out;
    } else {
      EXPECT_EQ(run.m_status, 1) << c.what;
      EXPECT_EQ(run.m_out, "") << c.what;
      EXPECT_NE(run.m_err.find(c.says), std::string::npos) << c.what << ": " << run.m_err;
      EXPECT_NE(run.m_err.find(std::string("Brevet: ") + c.message), std::string::npos)
          << c.what << ": " << run.m_err;
      // No '?' may appear in the error, so undecodable bytes are never printed as question marks.
      EXPECT_EQ(run.m_err.find('?'), std::string::npos) << c.what;
    }
  }
}
