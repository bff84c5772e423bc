/*
 * Plans the calibration sheet as black bars and placed texts in tenths of a millimetre, then draws
 * that plan on a printer surface. PlanCalibrationSheet lays ruler ticks along the top and left
 * edges, two crosses inset from opposite corners, their intended coordinates, and lines naming the
 * printer, the calibration the sheet is printed with and its sheet number. DrawCalibrationSheet
 * fills the bars, then writes every text in one selected font and restores the previous font.
 */
#include "brevet/output/CalibrationSheet.h"

#include <cstdio>
#include <memory>

#include "brevet/output/Renderer.h"

namespace {

constexpr int kCrossInset = 200;  // 20 mm
constexpr int kCrossArm = 100;    // 10 mm either way
// kLine / 2 is 1, so a bar marking position p spans p - 1 to p + 1.
constexpr int kLine = 2;          // 0.2 mm, centred on the position it marks

// Splits tenths into whole millimetres and the tenth digit: 1234 gives "123.4".
std::string Coordinate(int x, int y) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%d, %d.%d mm", x / 10, x % 10, y / 10, y % 10);
  return buffer;
}

}  // namespace

CCalibrationSheet PlanCalibrationSheet(int width, int height, const std::string& printer,
                                       const CCalibration& printedWith) {
  CCalibrationSheet sheet;
  sheet.m_width = width;
  sheet.m_height = height;
  sheet.m_textHeight = 30;
  // Rulers: a tick each millimetre, longer each 5 and 10 mm, numbered each 10 mm.
  for (int along = 0; along <= width; along += 10) {
    // Ticks are 6 mm at each centimetre, 4 mm at each further 5 mm, and 2.5 mm otherwise: along
    // 200 gives 60, 150 gives 40 and 130 gives 25.
    const int length = along % 100 == 0 ? 60 : along % 50 == 0 ? 40 : 25;
    sheet.m_bars.push_back({along - kLine / 2, 0, along + kLine / 2, length});
    // Numbers are in millimetres (along 300 is labelled "30"); 0 gets no number, and a number is
    // dropped when it would come within 6 mm of the right edge.
    if (along % 100 == 0 && along > 0 && along + 60 < width) {
      sheet.m_texts.push_back({along + 8, 40, false, std::to_string(along / 10)});
    }
  }
  for (int along = 0; along <= height; along += 10) {
    const int length = along % 100 == 0 ? 60 : along % 50 == 0 ? 40 : 25;
    sheet.m_bars.push_back({0, along - kLine / 2, length, along + kLine / 2});
    // Labels on the left ruler sit at x 65, just right of the longest ticks, and are raised by 15
    // so they sit beside their tick.
    if (along % 100 == 0 && along > 0 && along + 40 < height) {
      sheet.m_texts.push_back({65, along - 15, false, std::to_string(along / 10)});
    }
  }
  sheet.m_crossX[0] = kCrossInset;
  sheet.m_crossY[0] = kCrossInset;
  // The second cross is inset from the bottom-right corner: on a 2100 x 2970 page it lands at
  // 1900, 2770.
  sheet.m_crossX[1] = width - kCrossInset;
  sheet.m_crossY[1] = height - kCrossInset;
  for (int i = 0; i < 2; ++i) {
    const int x = sheet.m_crossX[i], y = sheet.m_crossY[i];
    sheet.m_bars.push_back({x - kCrossArm, y - kLine / 2, x + kCrossArm, y + kLine / 2});
    sheet.m_bars.push_back({x - kLine / 2, y - kCrossArm, x + kLine / 2, y + kCrossArm});
  }
  // Coordinates beside each cross, towards the middle of the page.
  sheet.m_texts.push_back({sheet.m_crossX[0] + 30, sheet.m_crossY[0] + 30, false,
                           Coordinate(sheet.m_crossX[0], sheet.m_crossY[0])});
  // With alignEnd the text's bottom-right corner hangs 3 mm up and left of the lower cross, so the
  // text extends towards the page's middle.
  sheet.m_texts.push_back({sheet.m_crossX[1] - 30, sheet.m_crossY[1] - 30, true,
                           Coordinate(sheet.m_crossX[1], sheet.m_crossY[1])});
  sheet.m_texts.push_back({kCrossInset + 30, kCrossInset + 120, false, "Calibration sheet for " + printer});
  sheet.m_texts.push_back({kCrossInset + 30, kCrossInset + 170, false,
                           "Measure the centre of each cross in mm from the paper's top-left corner."});
  sheet.m_texts.push_back(
      {kCrossInset + 30, kCrossInset + 220, false,
       "Printed with " +
           (printedWith.IsIdentity() ? std::string("no calibration") : DescribeCalibration(printedWith)) +
           "."});
  // The same number appears twice in the line, once as the value of the command-line option.
  sheet.m_texts.push_back({kCrossInset + 30, kCrossInset + 270, false,
                           "Sheet number " + std::to_string(CalibrationSheetNumber(printedWith)) +
                               ": give it with the readings, --sheet-number " +
                               std::to_string(CalibrationSheetNumber(printedWith)) + "."});
  return sheet;
}

void DrawCalibrationSheet(CDrawSurface& dc, const CCalibrationSheet& sheet) {
  for (const CRect& bar : sheet.m_bars) dc.FillSolidRect(bar, Rgb(0, 0, 0));
  CFontDescription d;
  d.m_height = sheet.m_textHeight;
  d.m_faceName = "Arial";
  auto font = dc.CreateFont(d);
  // If the font cannot be created, the texts use whatever font is selected and no font is restored
  // afterwards.
  const CSurfaceFont* previous = font ? dc.SelectFont(font.get()) : nullptr;
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextCharacterExtra(0);
  for (const CSheetText& text : sheet.m_texts) {
    // Sheet texts are UTF-8, while the surface takes code-page bytes.
    const std::string codePage = ModuleText(text.m_text);
    int x = text.m_x, y = text.m_y;
    // End-aligned texts are measured in the selected font and shifted by their full width and
    // height.
    if (text.m_alignEnd) {
      const CSize size = dc.GetTextExtent(codePage);
      x -= size.cx;
      y -= size.cy;
    }
    dc.TextOut(x, y, codePage);
  }
  if (font) dc.SelectFont(previous);
}
