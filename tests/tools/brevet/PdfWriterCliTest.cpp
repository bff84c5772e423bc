// The PDF files brevet writes, against what the toolkit's own PDF writer makes of the same pages:
// rasterised and compared pixel by pixel, their words, and a long batch's fonts and pages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/tools/brevet/PdfReadBack.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = BREVET_SOURCE_DIR "/examples/";

// The page rasterised at 150 dpi in grey. (Cairo smooths the edges of outline fonts' glyphs as it
// smooths those of embedded faces; poppler's own rasteriser leaves the former jagged.)
QImage Raster(const fs::path& pdf, int page = 1) {
  const fs::path png = pdf.parent_path() / (pdf.stem().string() + "-raster");
  const std::string n = std::to_string(page);
  if (std::system(("pdftocairo -r 150 -gray -png -singlefile -f " + n + " -l " + n + " '" + pdf.string() +
                   "' '" + png.string() + "'")
                      .c_str()) != 0) {
    return {};
  }
  return QImage(QString::fromStdString(png.string() + ".png")).convertToFormat(QImage::Format_Grayscale8);
}

// Pixels whose grey differs by more than a quarter.
long DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  long different = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* p = a.constScanLine(y);
    const uchar* q = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) different += std::abs(int(p[x]) - int(q[x])) > 64;
  }
  return different;
}

// The words of a page in reading order, one a line.
std::string Words(const fs::path& pdf, int page = 1) {
  const std::string n = std::to_string(page);
  std::string text = CommandOutput("pdftotext -f " + n + " -l " + n + " '" + pdf.string() + "' -");
  return std::regex_replace(text, std::regex("\\s+"), "\n");
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

class PdfWriterCli : public CCliFolderTest {
 protected:
  PdfWriterCli() : CCliFolderTest("pdfwriter") {}

  CRun Print(const fs::path& templ, const fs::path& data, const fs::path& pdf, const std::string& env = "",
             const std::string& more = "") {
    return RunBrevet("print --template '" + templ.string() + "' --data '" + data.string() + "' --pdf '" +
                         pdf.string() + "' " + more,
                     m_dir, env);
  }
};

TEST_F(PdfWriterCli, TheExampleLooksAsTheToolkitsWriterDrawsIt) {
  // The example as it is, and with its body text in a bold the toolkit makes up (the face has
  // none) and underlined.
  std::string bold = ReadWholeFile(kExamples + "receipt-template.xml");
  const std::string body = "<FONT_NAME>宋体</FONT_NAME>\n      <FONT_SIZE>22</FONT_SIZE>";
  ASSERT_NE(bold.find(body), std::string::npos);
  bold.replace(bold.find(body), body.size(),
               body + "<FONT_BOLD>1</FONT_BOLD><FONT_UNDERLINE>1</FONT_UNDERLINE>");
  const fs::path templates[] = {kExamples + "receipt-template.xml", Write("bold.xml", bold)};
  for (const fs::path& templ : templates) {
    SCOPED_TRACE(templ.filename().string());
    const fs::path ours = m_dir / "ours.pdf", toolkit = m_dir / "toolkit.pdf";
    const fs::path data = kExamples + "receipt-data.xml";
    ASSERT_EQ(Print(templ, data, ours).m_status, 0);
    ASSERT_EQ(Print(templ, data, toolkit, "PLATFORM_PDF_WRITER=toolkit").m_status, 0);
    EXPECT_EQ(CommandOutput("qpdf --check '" + ours.string() + "' >/dev/null && echo ok"), "ok\n");
    const QImage a = Raster(ours), b = Raster(toolkit);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    // A glyph left out, a line a pixel off or a bold drawn once changes hundreds of pixels.
    EXPECT_LT(DifferentPixels(a, b), 40);
    EXPECT_EQ(Words(ours), Words(toolkit));
    EXPECT_NE(Words(ours).find("浙江东方建材有限公司"), std::string::npos);
  }
}

// The example's first ticket, numbered n and with rows of its own.
std::string Ticket(int n) {
  static const char* const kItems[] = {"普通硅酸盐水泥", "螺纹钢", "中砂", "Steel bar Φ16", "细度2.6"};
  char number[32];
  std::snprintf(number, sizeof number, "SK%06d", n);
  std::string record = "<record><column name=\"收据编号\" value=\"" + std::string(number) +
                       "\"/><column name=\"付款单位\" value=\"单位" + std::to_string(n % 97) +
                       "\"/><column name=\"经办人\" value=\"王丽\"/>";
  for (int row = 0; row < 1 + n % 4; ++row) {
    record += "<subrecord><column name=\"品名\" value=\"" + std::string(kItems[(n + row) % 5]) +
              "\"/><column name=\"规格\" value=\"P.O 42.5\"/><column name=\"数量\" value=\"" +
              std::to_string(n % 50) +
              "\"/><column name=\"单价\" value=\"1.00\"/><column name=\"金额\" value=\"" + std::to_string(n) +
              ".00\"/></subrecord>";
  }
  return record + "<column name=\"合计金额\" value=\"" + std::to_string(n) +
         ".00\"/><column name=\"大写金额\" value=\"壹元整\"/></record>";
}

TEST_F(PdfWriterCli, ABatchEmbedsEachFaceOnceAndKeepsItsPagesInOrderAndSmall) {
  constexpr int kTickets = 300;
  std::string data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TICKETS>";
  for (int n = 1; n <= kTickets; ++n) data += Ticket(n);
  const fs::path all = m_dir / "all.pdf", one = m_dir / "one.pdf";
  const fs::path templ = kExamples + "receipt-template.xml";
  ASSERT_EQ(Print(templ, Write("d.xml", data + "</TICKETS>"), all, "", "--all").m_status, 0);
  ASSERT_EQ(
      Print(templ, Write("one.xml", data.substr(0, data.find("</record>") + 9) + "</TICKETS>"), one).m_status,
      0);
  EXPECT_EQ(CommandOutput("qpdf --check '" + all.string() + "' >/dev/null && echo ok"), "ok\n");
  EXPECT_EQ(ReadPdfInfo(all).m_pages, kTickets);
  for (const int n : {1, 2, 150, 255, 256, 257, 300}) {
    char number[32];
    std::snprintf(number, sizeof number, "SK%06d", n);
    EXPECT_NE(Words(all, n).find(number), std::string::npos) << "page " << n;
  }
  // One font file for the embedded face, one outline font for the other (its glyphs are few).
  const std::string bytes = ReadWholeFile(all);
  EXPECT_EQ(Count(bytes, "/FontFile2"), 1);
  EXPECT_EQ(Count(bytes, "/Subtype /Type3"), 1);
  // Each further page costs its drawing, not its fonts again.
  const double perPage = double(fs::file_size(all) - fs::file_size(one)) / (kTickets - 1);
  EXPECT_LT(perPage, 2500) << perPage;
  EXPECT_EQ(Raster(all, 1), Raster(one, 1));
}

}  // namespace
