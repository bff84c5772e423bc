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
#include <QString>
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

class PreviewPrintCli : public CCliFolderTest {
 protected:
  PreviewPrintCli() : CCliFolderTest("pp") {}

  CRun Run(const std::string& args) { return RunBrevet(args, m_dir); }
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

// Paper and preview place every label alike: the preview's ink (a pixel a unit) and the printed
// page's ink (rendered at a pixel a unit: 0.2 mm) start at a left-aligned box's left edge, end at a
// right-aligned box's right edge and centre in a centred box, less half a padding each, and agree
// with each other, Latin text, Chinese text and amounts alike. One label a row, in a box from 100
// to 400 units, 40 high, at top 20 + 60 x row; font set "平" has no padding, "距" a padding of 6,
// which is 6 x 100 / 36 = 16 units on paper and in the preview.
TEST_F(PreviewPrintCli, PaperAndPreviewAgreeForEveryAlignmentAndPadding) {
  struct Row {
    const char* what;
    const char* text;
    int align;
    int pad;
    bool anchored;  // the text's bytes are its characters: it ends half a padding before the edge
  } rows[] = {{"left", "AB12", 0, 0, true},
              {"left padded", "AB12", 0, 6, true},
              {"right", "AB12", 1, 0, true},
              {"right padded", "AB12", 1, 6, true},
              {"centred", "AB12", 5, 0, true},
              {"centred padded", "AB12", 5, 6, true},
              {"amount right padded", "1234.56", 1, 6, true},
              {"amount centred padded", "1234.56", 5, 6, true},
              {"Chinese left padded", "收款单位", 0, 6, false},
              {"Chinese right", "收款单位", 1, 0, true},
              {"Chinese right padded", "合计1234.56", 1, 6, false},
              {"Chinese centred padded", "收款单位", 5, 6, false}};
  const int count = int(std::size(rows));
  std::string labels;
  for (int i = 0; i < count; ++i) {
    labels += std::string("<LABEL><STYLE>静态文本</STYLE><TEXT>") + rows[i].text +
              "</TEXT><LEFT>100</LEFT><TOP>" + std::to_string(20 + 60 * i) +
              "</TOP><WIDTH>300</WIDTH><HEIGHT>40</HEIGHT><FONT_SET>" + (rows[i].pad ? "距" : "平") +
              "</FONT_SET><TEXTALIGN>" + std::to_string(rows[i].align) + "</TEXTALIGN></LABEL>";
  }
  const int pageHeight = 20 + 60 * count;
  const fs::path t =
      Write("t.xml",
            "<TEMPLATE><LAYOUT><WIDTH>500</WIDTH><HEIGHT>" + std::to_string(pageHeight) +
                "</HEIGHT><LEFT_MARGIN>0</LEFT_MARGIN><TOP_MARGIN>0</TOP_MARGIN><FONT_NAME>宋体</FONT_NAME>"
                "<FONT_SIZE>24</FONT_SIZE></LAYOUT><FONTSETS>"
                "<FONTSET><SETNAME>平</SETNAME><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>24</FONT_SIZE></FONTSET>"
                "<FONTSET><SETNAME>距</SETNAME><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>24</FONT_SIZE>"
                "<FONT_CHARPAD>6</FONT_CHARPAD></FONTSET></FONTSETS><LAYOUT_LABEL>" +
                labels + "</LAYOUT_LABEL></TEMPLATE>");
  const fs::path d = Write("d.xml", kData);
  const fs::path png = m_dir / "p.png", pdf = m_dir / "p.pdf";
  CRun run = Run("preview --template '" + t.string() + "' --data '" + d.string() + "' --out '" +
                 png.string() + "' --window 520x" + std::to_string(pageHeight + 100));
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  run = Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(std::system(("pdftoppm -r 127 -gray -singlefile '" + pdf.string() + "' '" +
                         (m_dir / "paper").string() + "' 2>/dev/null")
                            .c_str()),
            0);
  const QImage paper(QString::fromStdString((m_dir / "paper.pgm").string()));
  ASSERT_FALSE(paper.isNull());
  // The page starts below the preview's summary line: at its frame's top edge.
  int pageTop = 0;
  while (pageTop < image.height() && image.pixelColor(250, pageTop) != QColor(100, 0, 0)) ++pageTop;
  ASSERT_LT(pageTop, 100);

  // First and last inked columns of a row's box; black text, grey edges.
  const auto inkOf = [](const QImage& picture, int top) {
    std::pair<int, int> ink{INT_MAX, INT_MIN};
    for (int y = top; y < top + 40 && y < picture.height(); ++y) {
      for (int x = 2; x < 498; ++x) {
        if (qGray(picture.pixel(x, y)) < 160) {
          ink.first = std::min(ink.first, x);
          ink.second = std::max(ink.second, x + 1);
        }
      }
    }
    return ink;
  };
  for (int i = 0; i < count; ++i) {
    const Row& row = rows[i];
    const int top = 20 + 60 * i;
    const auto [inkLeft, inkRight] = inkOf(image, pageTop + top);
    const auto [paperLeft, paperRight] = inkOf(paper, top);
    ASSERT_LT(inkLeft, inkRight) << row.what << ": nothing in the preview";
    ASSERT_LT(paperLeft, paperRight) << row.what << ": nothing on paper";
    std::printf("%-24s preview %3d..%3d  paper %3d..%3d (units)\n", row.what, inkLeft, inkRight, paperLeft,
                paperRight);
    // Each truncates the extra to its own pixels (16 units in the preview, 33 tenths of a
    // millimetre = 16.5 units on paper): half a unit a character apart at most.
    const double characters = double(QString::fromUtf8(row.text).size());
    const double apart = 2.0 + (row.pad ? 0.5 * characters : 0.0);
    EXPECT_NEAR(inkLeft, paperLeft, apart) << row.what;
    EXPECT_NEAR(inkRight, paperRight, apart) << row.what;
    if (!row.anchored) continue;
    const double half = (row.pad * 100 / 36) / 2;
    if (row.align == 0) {
      EXPECT_NEAR(paperLeft, 100, 2.0) << row.what;
    } else if (row.align == 1) {
      EXPECT_NEAR(paperRight, 400 - half, 2.5) << row.what << ": ends at the box's right edge";
    } else {
      EXPECT_NEAR((paperLeft + paperRight) / 2.0, 250 - half, 2.5) << row.what << ": centred";
    }
  }
}

// The Chinese faces templates name have a cell of one em and half-width digits. Printed (scale 200,
// 1 unit = 0.2 mm), each face's label of height 44 steps its characters by 44 units and its digits
// by 22, and its characters fill the cell from its top: the page rendered a pixel a unit shows
// each row's ink inside the cell and nearly as tall.
TEST_F(PreviewPrintCli, ChineseFacesPrintAsLargeAsTheFacesTheTemplateNames) {
  const char* const faces[] = {"宋体", "新宋体", "黑体", "楷体", "仿宋"};
  std::string sets, labels;
  for (int i = 0; i < 5; ++i) {
    const std::string top = std::to_string(20 + 80 * i);
    sets += std::string("<FONTSET><SETNAME>F") + std::to_string(i) + "</SETNAME><FONT_NAME>" + faces[i] +
            "</FONT_NAME><FONT_SIZE>44</FONT_SIZE></FONTSET>";
    labels += "<LABEL><STYLE>静态文本</STYLE><TEXT>收款单位</TEXT><LEFT>20</LEFT><TOP>" + top +
              "</TOP><WIDTH>260</WIDTH><HEIGHT>60</HEIGHT><FONT_SET>F" + std::to_string(i) +
              "</FONT_SET></LABEL>";
    labels += "<LABEL><STYLE>静态文本</STYLE><TEXT>1234567890</TEXT><LEFT>300</LEFT><TOP>" + top +
              "</TOP><WIDTH>280</WIDTH><HEIGHT>60</HEIGHT><FONT_SET>F" + std::to_string(i) +
              "</FONT_SET></LABEL>";
  }
  const fs::path t = Write("t.xml",
                           "<TEMPLATE><LAYOUT><WIDTH>600</WIDTH><HEIGHT>440</HEIGHT><LEFT_MARGIN>0"
                           "</LEFT_MARGIN><TOP_MARGIN>0</TOP_MARGIN><FONT_NAME>宋体</FONT_NAME>"
                           "<FONT_SIZE>24</FONT_SIZE></LAYOUT><FONTSETS>" +
                               sets + "</FONTSETS><LAYOUT_LABEL>" + labels + "</LAYOUT_LABEL></TEMPLATE>");
  const fs::path d = Write("d.xml", kData), pdf = m_dir / "faces.pdf";
  const CRun run =
      Run("print --template '" + t.string() + "' --data '" + d.string() + "' --pdf '" + pdf.string() + "'");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const auto words = ReadPdfWords(pdf);
  const double unitsPerPoint = 254.0 / 72.0 / 2.0;
  ASSERT_EQ(std::system(("pdftoppm -r 127 -gray -singlefile '" + pdf.string() + "' '" +
                         (m_dir / "faces").string() + "' 2>/dev/null")
                            .c_str()),
            0);
  const QImage page(QString::fromStdString((m_dir / "faces.pgm").string()));
  ASSERT_FALSE(page.isNull());
  for (int i = 0; i < 5; ++i) {
    const int top = 20 + 80 * i;
    const CPdfWord *chinese = nullptr, *digits = nullptr;
    for (const CPdfWord& w : words) {
      if (std::abs(w.m_yMin * unitsPerPoint - top) > 15) continue;
      if (w.m_text == "收款单位") chinese = &w;
      if (w.m_text == "1234567890") digits = &w;
    }
    ASSERT_TRUE(chinese && digits) << faces[i];
    EXPECT_NEAR((chinese->m_xMax - chinese->m_xMin) * unitsPerPoint / 4, 44, 44 * 0.03) << faces[i];
    EXPECT_NEAR((digits->m_xMax - digits->m_xMin) * unitsPerPoint / 10, 22, 22 * 0.03) << faces[i];
    // Ink of the Chinese label: rows and columns holding dark pixels.
    int inkTop = INT_MAX, inkBottom = INT_MIN;
    for (int y = top - 10; y < top + 70; ++y) {
      for (int x = 20; x < 280; ++x) {
        if (qGray(page.pixel(x, y)) < 128) {
          inkTop = std::min(inkTop, y);
          inkBottom = std::max(inkBottom, y + 1);
        }
      }
    }
    ASSERT_LT(inkTop, inkBottom) << faces[i] << ": no ink";
    EXPECT_GE(inkTop, top) << faces[i] << ": ink above the cell";
    EXPECT_LE(inkBottom, top + 44) << faces[i] << ": ink below the cell";
    EXPECT_GE(inkBottom - inkTop, 44 * 0.8) << faces[i] << ": characters smaller than the cell";
  }
}

TEST_F(PreviewPrintCli, PrintThatPrintsNothingIsAFailure) {
  const fs::path t = Write("t.xml", kTemplate);
  // A job without a page shows no message; the host says that nothing was printed.
  const fs::path noRecords = Write("none.xml", "<T></T>"), pdf = m_dir / "empty.pdf";
  const CRun nothing = Run("print --template '" + t.string() + "' --data '" + noRecords.string() +
                           "' --pdf '" + pdf.string() + "'");
  EXPECT_EQ(nothing.m_status, 1);
  EXPECT_NE(nothing.m_err.find("brevet: 没有打印到"), std::string::npos) << nothing.m_err;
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
    EXPECT_NE(run.m_err.find("brevet: 无法写入 /dev/full：磁盘已满"), std::string::npos)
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
