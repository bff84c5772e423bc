#pragma once
// The calibration sheet: millimetre rulers along the top and left edges and two crosses, 20 mm in
// from the top-left and from the bottom-right corner, each with the coordinates it is meant to
// have. The plan is pure; drawing it is a second step.

#include <string>
#include <vector>

#include "brevet/output/CDrawSurface.h"
#include "brevet/output/Calibration.h"

struct CSheetText {
  int m_x = 0, m_y = 0;  // the corner the text hangs from: its top-left, or with m_alignEnd its bottom-right
  bool m_alignEnd = false;
  std::string m_text;  // UTF-8
};

struct CCalibrationSheet {
  int m_width = 0, m_height = 0;  // the page, tenths of a millimetre
  std::vector<CRect> m_bars;      // black rectangles: ruler ticks and cross arms
  std::vector<CSheetText> m_texts;
  int m_textHeight = 0;
  // Centres of the two crosses, tenths of a millimetre from the top-left corner.
  int m_crossX[2] = {0, 0}, m_crossY[2] = {0, 0};
};

// For a page of width x height tenths of a millimetre (at least 60 mm each way), printed with the
// calibration printedWith (said on the sheet in words and as its sheet number).
CCalibrationSheet PlanCalibrationSheet(int width, int height, const std::string& printer,
                                       const CCalibration& printedWith);
// Draws the sheet on a started page of a printer whose units are tenths of a millimetre.
void DrawCalibrationSheet(CDrawSurface& dc, const CCalibrationSheet& sheet);
