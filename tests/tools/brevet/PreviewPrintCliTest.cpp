// brevet preview and brevet print, run as a user runs them: the window as PNG, the printed page as
// PDF read back with poppler, the messages and usage errors.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/brevet/PdfReadBack.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(BREVET_SOURCE_DIR) / "examples";

class PreviewPrintCli : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("brevet-pp-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / name, std::ios::binary) << text;
    return m_dir / name;
  }
  CRun Run(const std::string& args) { return RunBrevet(args, m_dir); }

  fs::path m_dir;
};

// Label at (100, 50) from margins (20, 10), 200 x 30 units; a right-aligned one ending at x 460.
const char* const kTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT><LEFT_MARGIN>20</LEFT_MARGIN><TOP_MARGIN>10</TOP_MARGIN>
    <FONT_NAME>宋体</FONT_NAME><FONT_SIZE>12</FONT_SIZE><PAPER_PADDING>30</PAPER_PADDING></LAYOUT>
  <FONTSETS><FONTSET><SETNAME>正文</SETNAME><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>14</FONT_SIZE></FONTSET></FONTSETS>
  <LAYOUT_LABEL>
    <LABEL><STYLE>字段文本</STYLE><TEXT>Alpha $F{名}</TEXT><LEFT>100</LEFT><TOP>50</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT><FONT_SET>正文</FONT_SET></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>Omega</TEXT><LEFT>300</LEFT><TOP>100</TOP><WIDTH>140</WIDTH><HEIGHT>30</HEIGHT><TEXTALIGN>1</TEXTALIGN></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>Hidden</TEXT><LEFT>0</LEFT><TOP>200</TOP><PRINTABLE>0</PRINTABLE></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
const char* const kData =
    R"(<T><record><column name="名" value="收款"/></record><record><column name="名" value="Two"/></record></T>)";

// Template units to PDF points: units x output scale / 100 printer pixels of 0.1 mm.
double Points(double units, int outputScale = 200, double deviceScale = 1.0) {
  return units * outputScale / 100.0 * deviceScale / 254.0 * 72.0;
}

TEST_F(PreviewPrintCli, PreviewOfTheExampleShowsEveryPage) {
  const fs::path png = m_dir / "preview.png";
  const fs::path trace = m_dir / "trace.jsonl";
  const CRun run = Run("preview --template '" + (kExamples / "receipt-template.xml").string() + "' --data '" +
                       (kExamples / "receipt-data.xml").string() + "' --out '" + png.string() +
                       "' --trace '" + trace.string() + "'");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1050 + 10);
  EXPECT_EQ(image.height(), 3 * (700 + 20) + 100);
  EXPECT_EQ(image.pixelColor(0, 300), QColor(100, 0, 0)) << "frame of page 1";
  EXPECT_EQ(image.pixelColor(1049, 300), QColor(0, 100, 100));
  EXPECT_EQ(image.pixelColor(1052, 300), QColor(200, 200, 200)) << "shadow";
  EXPECT_EQ(image.pixelColor(0, 50 + 2 * 720 + 300), QColor(100, 0, 0)) << "frame of page 3";
  int red = 0;
  for (int y = 18; y < 40; ++y) {
    for (int x = 30; x < 300; ++x)
      red += image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 80;
  }
  EXPECT_GT(red, 50) << "the red summary line";

  std::ifstream lines(trace);
  std::string line;
  int count = 0;
  bool title = false, summary = false;
  while (std::getline(lines, line)) {
    const auto op = nlohmann::json::parse(line);
    ++count;
    if (op["op"] == "DrawText" && op.value("text", "") == "收款收据") title = true;
    if (op["op"] == "TextOut" && op.value("text", "") == "预览显示 1 至 3 页，文档共有 3 页") summary = true;
  }
  EXPECT_GT(count, 100);
  EXPECT_TRUE(title);
  EXPECT_TRUE(summary);
}

TEST_F(PreviewPrintCli, PreviewWindowSizeMessagesAndUsage) {
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData), png = m_dir / "w.png";
  CRun run = Run("preview --template '" + t.string() + "' --data '" + d.string() + "' --out '" +
                 png.string() + "' --window 300x120");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  QImage image(QString::fromStdString(png.string()));
  EXPECT_EQ(image.size(), QSize(300, 120));
  EXPECT_EQ(image.pixelColor(0, 100), QColor(100, 0, 0));

  const fs::path empty = Write("empty.xml", "");
  run = Run("preview --template '" + empty.string() + "' --data '" + d.string() + "' --out '" + png.string() +
            "'");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_EQ(run.m_err.find("Brevet: 对不起，打印模板未设置！\n") != std::string::npos, true) << run.m_err;

  run = Run("preview --template '" + t.string() + "' --data '" + Write("bad.xml", "<T>").string() +
            "' --out '" + png.string() + "'");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find("Brevet: 对不起，打印数据格式错误！"), std::string::npos) << run.m_err;

  for (const char* args :
       {"preview --template a --data b", "preview --template a --data b --out c --window 0x5",
        "preview --template a --data b --out c --window big",
        "print --template a --data b --pdf x --printer y",
        "print --template a --data b --pdf x --scale 40000"}) {
    run = Run(args);
    EXPECT_EQ(run.m_status, 2) << args << run.m_err;
    EXPECT_NE(run.m_err.find("usage: brevet"), std::string::npos) << args;
  }
}

struct ScaleCase {
  const char* scale;
  int outputScale;
  double deviceScale;
};

TEST_F(PreviewPrintCli, PrintToPdfPutsLabelsInTheirBoxes) {
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData);
  for (const ScaleCase& c :
       {ScaleCase{"100", 200, 1.0}, ScaleCase{"0", 200, 1.0}, ScaleCase{"150", 200, 1.5}}) {
    const fs::path pdf = m_dir / (std::string("out-") + c.scale + ".pdf");
    const CRun run = Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" +
                         pdf.string() + "' --scale " + c.scale + " --bottom-padding 20");
    ASSERT_EQ(run.m_status, 0) << run.m_err;
    const CPdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.m_pages, 1) << "the first page only";
    EXPECT_EQ(info.m_title, "Quillmark 票据打印(1-1页))");
    // Custom paper: 2 x 500 wide, 2 x 300 + 20 + 30 long, tenths of a millimetre.
    EXPECT_NEAR(info.m_width, 100.0 / 25.4 * 72, 1.0) << c.scale;
    EXPECT_NEAR(info.m_height, 65.0 / 25.4 * 72, 1.0) << c.scale;

    const auto words = ReadPdfWords(pdf);
    const CPdfWord* alpha = FindWord(words, "Alpha");
    const CPdfWord* first = FindWord(words, "收款");
    const CPdfWord* omega = FindWord(words, "Omega");
    ASSERT_TRUE(alpha && first) << c.scale;
    EXPECT_EQ(FindWord(words, "Two"), nullptr) << "only the first record prints";
    EXPECT_EQ(FindWord(words, "Hidden"), nullptr) << "non-printable";
    EXPECT_NEAR(alpha->m_xMin, Points(120, c.outputScale, c.deviceScale), 1.0) << c.scale;
    EXPECT_GE(alpha->m_yMin, Points(60, c.outputScale, c.deviceScale) - 0.5) << c.scale;
    EXPECT_LE(alpha->m_yMax, Points(90, c.outputScale, c.deviceScale) + 0.5) << c.scale;
    if (c.deviceScale == 1.0) {
      ASSERT_NE(omega, nullptr);
      EXPECT_NEAR(omega->m_xMax, Points(460), 1.5) << "right-aligned text ends at the right edge";
    }
  }
}

// Every alignment, with and without character padding, one label a row: each box is 100..400 units
// wide, 40 high, at top 20 + 60 x row. Font sets "平" (no padding) and "距" (padding 6).
const char* const kAlignTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>500</WIDTH><HEIGHT>400</HEIGHT><LEFT_MARGIN>0</LEFT_MARGIN><TOP_MARGIN>0</TOP_MARGIN>
    <FONT_NAME>宋体</FONT_NAME><FONT_SIZE>24</FONT_SIZE></LAYOUT>
  <FONTSETS>
    <FONTSET><SETNAME>平</SETNAME><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>24</FONT_SIZE></FONTSET>
    <FONTSET><SETNAME>距</SETNAME><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>24</FONT_SIZE><FONT_CHARPAD>6</FONT_CHARPAD></FONTSET>
  </FONTSETS>
  <LAYOUT_LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>AB12</TEXT><LEFT>100</LEFT><TOP>20</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>平</FONT_SET><TEXTALIGN>0</TEXTALIGN></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>AB12</TEXT><LEFT>100</LEFT><TOP>80</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>距</FONT_SET><TEXTALIGN>0</TEXTALIGN></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>AB12</TEXT><LEFT>100</LEFT><TOP>140</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>平</FONT_SET><TEXTALIGN>1</TEXTALIGN></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>AB12</TEXT><LEFT>100</LEFT><TOP>200</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>距</FONT_SET><TEXTALIGN>1</TEXTALIGN></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>AB12</TEXT><LEFT>100</LEFT><TOP>260</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>平</FONT_SET><TEXTALIGN>5</TEXTALIGN></LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>AB12</TEXT><LEFT>100</LEFT><TOP>320</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>距</FONT_SET><TEXTALIGN>5</TEXTALIGN></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";

// Paper and preview anchor every label alike: the preview's ink (a pixel a unit) and the printed
// glyph boxes (read back from the PDF, 0.2 mm a unit) start at a left-aligned box's left edge, end
// at a right-aligned box's right edge and centre in a centred box, less half a padding each.
TEST_F(PreviewPrintCli, PaperAndPreviewAgreeForEveryAlignmentAndPadding) {
  const fs::path t = Write("t.xml", kAlignTemplate), d = Write("d.xml", kData);
  const fs::path png = m_dir / "p.png", pdf = m_dir / "p.pdf";
  CRun run = Run("preview --template '" + t.string() + "' --data '" + d.string() + "' --out '" +
                 png.string() + "' --window 520x420");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  run = Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  const auto words = ReadPdfWords(pdf);
  const double unitsPerPoint = 254.0 / 72.0 / 2.0;
  // The page starts below the preview's summary line: at its frame's top edge.
  int pageTop = 0;
  while (pageTop < image.height() && image.pixelColor(250, pageTop) != QColor(100, 0, 0)) ++pageTop;
  ASSERT_LT(pageTop, 100);

  struct Row {
    const char* what;
    int top;
    int align;
    int pad;
  } rows[] = {{"left", 20, 0, 0},          {"left padded", 80, 0, 6}, {"right", 140, 1, 0},
              {"right padded", 200, 1, 6}, {"centred", 260, 5, 0},    {"centred padded", 320, 5, 6}};
  for (const Row& row : rows) {
    // Preview: the first and last inked columns of the row's box.
    int inkLeft = INT_MAX, inkRight = INT_MIN;
    for (int y = pageTop + row.top; y < pageTop + row.top + 40; ++y) {
      for (int x = 2; x < 498; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() < 160 && c.green() < 160 && c.blue() < 160) {  // black text, grey edges
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x + 1);
        }
      }
    }
    // Paper: the glyph boxes of the row (padded text prints a character at a time).
    double paperLeft = 1e9, paperRight = -1e9;
    for (const CPdfWord& w : words) {
      const double top = w.m_yMin * unitsPerPoint;
      if (top < row.top - 5 || top >= row.top + 40) continue;
      paperLeft = std::min(paperLeft, w.m_xMin * unitsPerPoint);
      paperRight = std::max(paperRight, w.m_xMax * unitsPerPoint);
    }
    ASSERT_LT(inkLeft, inkRight) << row.what << ": nothing in the preview";
    ASSERT_LT(paperLeft, paperRight) << row.what << ": nothing on paper";
    std::printf("%-15s preview %3d..%3d  paper %6.1f..%6.1f (units)\n", row.what, inkLeft, inkRight,
                paperLeft, paperRight);
    // The padding is pad pixels in the preview (a unit each) and pad x 200 / 36 printer pixels on
    // paper (two a unit); text with padding ends half a padding before where it is anchored.
    const double previewHalf = row.pad / 2;
    const double paperHalf = (row.pad * 200 / 36) / 2 / 2.0;
    if (row.pad == 0) {
      EXPECT_NEAR(paperLeft, inkLeft, 2.0) << row.what;
      EXPECT_NEAR(paperRight, inkRight, 2.0) << row.what;
    }
    if (row.align == 0) {
      EXPECT_NEAR(inkLeft, 100, 2.0) << row.what;
      EXPECT_NEAR(paperLeft, 100, 2.0) << row.what;
    } else if (row.align == 1) {
      EXPECT_NEAR(inkRight, 400 - previewHalf, 2.5) << row.what << ": ends at the box's right edge";
      EXPECT_NEAR(paperRight, 400 - paperHalf, 2.0) << row.what << ": ends at the box's right edge";
    } else {
      EXPECT_NEAR((inkLeft + inkRight) / 2.0, 250 - previewHalf, 2.0) << row.what << ": centred";
      EXPECT_NEAR((paperLeft + paperRight) / 2.0, 250 - paperHalf, 2.0) << row.what << ": centred";
    }
  }
}

TEST_F(PreviewPrintCli, PrintThatPrintsNothingIsAFailure) {
  const fs::path t = Write("t.xml", kTemplate);
  // A job without a page shows no message; the host says that nothing was printed.
  const fs::path noRecords = Write("none.xml", "<T></T>"), pdf = m_dir / "empty.pdf";
  const CRun nothing = Run("print --template '" + t.string() + "' --data '" + noRecords.string() +
                           "' --pdf '" + pdf.string() + "'");
  EXPECT_EQ(nothing.m_status, 1);
  EXPECT_NE(nothing.m_err.find("brevet: nothing was printed to"), std::string::npos) << nothing.m_err;
  EXPECT_FALSE(fs::exists(pdf));
}

// What a file of the folder is: its kind and, for a regular file, what it holds.
std::string KindOf(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISCHR(st.st_mode)) return "device";
  if (S_ISDIR(st.st_mode)) return "folder";
  const std::string bytes = ReadWholeFile(path);
  return bytes.rfind("%PDF-", 0) == 0 ? "pdf" : "file:" + bytes;
}

TEST_F(PreviewPrintCli, APdfReplacesOnlyARegularFileOrMakesANewOneAndSaysWhyNot) {
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData);
  const fs::path out = m_dir / "out";
  fs::create_directories(out);
  const auto socketAt = [](const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
  };
  struct Case {
    std::string name;                           // the --pdf target, in out/
    std::function<bool(const fs::path&)> make;  // false: the case cannot be made here
    int status;
    const char* says;                // in the message; "" for none
    std::string after, targetAfter;  // KindOf the target, and of what a link names
  };
  const auto none = [](const fs::path&) { return true; };
  const auto oldFile = [](const fs::path& p) { return !!(std::ofstream(p) << "old"); };
  const Case cases[] = {
      {"new.pdf", none, 0, "", "pdf", ""},
      {"old.pdf", oldFile, 0, "", "pdf", ""},
      // A link is followed: the file it names is replaced and the link stays.
      {"link.pdf",
       [&](const fs::path& p) { return oldFile(out / "real.pdf") && symlink("real.pdf", p.c_str()) == 0; }, 0,
       "", "link", "pdf"},
      {"link-to-fifo.pdf",
       [&](const fs::path& p) {
         return mkfifo((out / "fifo").c_str(), 0600) == 0 && symlink("fifo", p.c_str()) == 0;
       },
       1, "不是普通文件", "link", "fifo"},
      {"fifo.pdf", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; }, 1, "不是普通文件", "fifo",
       ""},
      {"socket.pdf", socketAt, 1, "不是普通文件", "socket", ""},
      // A node of its own in the test's folder (root only), never one of the machine's.
      {"device.pdf", [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       1, "不是普通文件", "device", ""},
      {"folder.pdf", [](const fs::path& p) { return fs::create_directory(p); }, 1, "这是一个文件夹", "folder",
       ""},
      {"read-only.pdf", [&](const fs::path& p) { return oldFile(p) && chmod(p.c_str(), 0444) == 0; }, 1,
       "没有写入权限", "file:old", ""},
      {"missing/x.pdf", none, 1, "文件夹不存在", "missing", ""},
      {std::string(250, 'n') + ".pdf", none, 1, "文件名太长", "missing", ""},
  };
  for (const Case& c : cases) {
    const fs::path pdf = out / c.name;
    if (!c.make(pdf)) {
      EXPECT_EQ(c.name, "device.pdf") << "only a device node needs rights the test may lack";
      continue;
    }
    const CRun run =
        Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'");
    EXPECT_EQ(run.m_status, c.status) << c.name << ": " << run.m_err;
    if (*c.says) {
      EXPECT_NE(run.m_err.find("Brevet: 无法写入 " + pdf.string() + "："), std::string::npos) << run.m_err;
      EXPECT_NE(run.m_err.find(c.says), std::string::npos) << c.name << ": " << run.m_err;
    } else {
      EXPECT_EQ(run.m_err, "") << c.name;
    }
    EXPECT_EQ(KindOf(pdf), c.after) << c.name;
    if (!c.targetAfter.empty()) {
      EXPECT_EQ(KindOf(out / fs::read_symlink(pdf)), c.targetAfter) << c.name;
    }
  }
}

// Every int a template allows is drawn without undefined arithmetic (the sanitizer build fails the
// run on any): font sizes and character extras at the ends of an int, boxes and margins far out.
TEST_F(PreviewPrintCli, ValuesAtTheEndsOfAnIntAreDrawn) {
  const fs::path templates = fs::path(BREVET_SOURCE_DIR) / "tests" / "fuzz" / "templates";
  const fs::path d = kExamples / "receipt-data.xml";
  for (const char* name : {"extreme-fonts.xml", "extreme-boxes.xml"}) {
    const fs::path t = templates / name;
    for (const std::string& verb : {"print --pdf '" + (m_dir / "x.pdf").string() + "'",
                                    "print --scale 32767 --pdf '" + (m_dir / "x.pdf").string() + "'",
                                    "preview --window 300x200 --out '" + (m_dir / "x.png").string() + "'"}) {
      const CRun run = Run(verb + " --template '" + t.string() + "' --data '" + d.string() + "'");
      EXPECT_EQ(run.m_status, 0) << name << ", " << verb << ": " << run.m_err;
      EXPECT_EQ(run.m_err.find("runtime error"), std::string::npos) << run.m_err;
    }
  }
}

// /dev/full takes no byte: every write fails as on a full disk (nothing of the machine changes).
TEST_F(PreviewPrintCli, ATraceThatCannotBeWrittenWholeIsAFailure) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData);
  for (const std::string& verb : {"print --pdf '" + (m_dir / "p.pdf").string() + "'",
                                  "preview --out '" + (m_dir / "p.png").string() + "'"}) {
    const CRun run =
        Run(verb + " --template '" + t.string() + "' --data '" + d.string() + "' --trace /dev/full");
    EXPECT_EQ(run.m_status, 1) << verb;
    EXPECT_NE(run.m_err.find("brevet: cannot write /dev/full: No space left on device"), std::string::npos)
        << verb << ": " << run.m_err;
  }
}

TEST_F(PreviewPrintCli, TheNextJobForATargetRemovesWhatKilledJobsLeftAndNothingElse) {
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData);
  const fs::path out = m_dir / "out";
  fs::create_directories(out);
  const struct {
    const char* name;
    const char* content;
    bool removed;
  } files[] = {
      {".ticket.pdf.a1B2c3.partial", "", true},
      {".ticket.pdf.Zz9x0Q.partial", "%PDF-1.4\n% cut short", true},
      {".ticket.pdf.notes1.partial", "my own notes", false},
      {"ticket.pdf.a1B2c3", "%PDF-1.4\n", false},
      {".ticket.pdf.a1B2c3", "%PDF-1.4\n", false},
      {".other.pdf.a1B2c3.partial", "%PDF-1.4\n", false},
  };
  for (const auto& f : files) std::ofstream(out / f.name) << f.content;
  const CRun run = Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" +
                       (out / "ticket.pdf").string() + "'");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  for (const auto& f : files) EXPECT_EQ(!fs::exists(out / f.name), f.removed) << f.name;
  EXPECT_EQ(KindOf(out / "ticket.pdf"), "pdf");
}

TEST_F(PreviewPrintCli, PreviewWithoutAreaStillWritesTheWhiteWindow) {
  const fs::path t = Write("t.xml", kTemplate), png = m_dir / "w.png";
  const fs::path noRecords = Write("none.xml", "<T></T>");
  const fs::path negative =
      Write("neg.xml",
            "<T><LAYOUT><WIDTH>-50</WIDTH><HEIGHT>100</HEIGHT></LAYOUT><LAYOUT_LABEL><L><TEXT>x</TEXT>"
            "</L></LAYOUT_LABEL></T>");
  const struct {
    fs::path m_template, m_data;
    QSize m_size;
  } cases[] = {
      {t, noRecords, QSize(510, 100)},                     // the page's width, the summary's height
      {negative, Write("d.xml", kData), QSize(400, 340)},  // no width: the summary's
  };
  for (const auto& c : cases) {
    fs::remove(png);
    const CRun run = Run("preview --template '" + c.m_template.string() + "' --data '" + c.m_data.string() +
                         "' --out '" + png.string() + "'");
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    QImage image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull()) << c.m_data;
    EXPECT_EQ(image.size(), c.m_size) << c.m_data;
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white)) << c.m_data;
  }
}

TEST_F(PreviewPrintCli, APdfThatCannotBeWrittenWholeIsAFailureAndLeavesNoPartFile) {
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData);
  const fs::path folder = m_dir / "out", pdf = folder / "ticket.pdf";
  for (bool existed : {false, true}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (existed) std::ofstream(pdf) << "old";
    // The file size limit (in blocks of 512 bytes) stops the job well before its end.
    const CRun run = RunBrevet(
        "print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'",
        m_dir, "ulimit -f 8;");
    EXPECT_EQ(run.m_status, 1) << existed;
    EXPECT_NE(run.m_err.find("Brevet: 无法写入 " + pdf.string() + "：文件没有写完整"), std::string::npos)
        << run.m_err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, existed ? std::vector<std::string>{"ticket.pdf"} : std::vector<std::string>{}) << existed;
    if (existed) {
      EXPECT_EQ(ReadWholeFile(pdf), "old");
    }
  }
  // Without the limit the same job prints.
  const CRun run =
      Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1);
}

TEST_F(PreviewPrintCli, TwoPrintsToOnePdfAtOnceLeaveOneWholeFile) {
  const fs::path t = Write("t.xml", kTemplate), d = Write("d.xml", kData), pdf = m_dir / "shared.pdf";
  const std::string args =
      "print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'";
  fs::create_directories(m_dir / "a");
  fs::create_directories(m_dir / "b");
  for (int round = 0; round < 8; ++round) {
    CRun a, b;
    std::thread first([&] { a = RunBrevet(args, m_dir / "a"); });
    std::thread second([&] { b = RunBrevet(args, m_dir / "b"); });
    first.join();
    second.join();
    EXPECT_EQ(a.m_status, 0) << a.m_err;
    EXPECT_EQ(b.m_status, 0) << b.m_err;
    // poppler reads the one page, and finds every object where the file says it is (it would
    // complain of a broken cross-reference table).
    EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1) << round;
    EXPECT_EQ(CommandOutput("pdfinfo '" + pdf.string() + "' 2>&1 >/dev/null"), "") << round;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"d.xml", "shared.pdf", "t.xml"}));
}

}  // namespace
