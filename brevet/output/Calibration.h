#pragma once
// A printer's calibration: how far, and how much stretched, this printer puts a ticket off the
// place it was sent to, undone before printing. Kept per printer outside the template, so one
// template serves every printer.

#include <optional>
#include <string>

#include "platform/draw/GdiTypes.h"

struct CCalibration {
  int m_offsetX = 0, m_offsetY = 0;            // tenths of a millimetre on paper, either sign
  int m_stretchX = 10000, m_stretchY = 10000;  // parts per ten thousand; 10000 is the size sent
  bool IsIdentity() const { return *this == CCalibration{}; }
  bool operator==(const CCalibration&) const = default;
};

// Larger corrections are mistakes (a wrong sign, centimetres for millimetres), never a printer.
constexpr int kMaxCalibrationOffset = 500;   // 50 mm
constexpr int kMaxCalibrationStretch = 500;  // 5 % of 10000

// Why a calibration cannot be used (UTF-8, for the user), or empty when it can.
std::string CalibrationProblem(const CCalibration& calibration);
// "offset +5.0 mm, -3.0 mm; stretch 10000, 10100 (+0.00 %, +1.00 %)".
std::string DescribeCalibration(const CCalibration& calibration);

// The number a calibration sheet carries for the calibration it was printed with: readings taken
// from the sheet are solved against that calibration, and refused once another is in force, so
// that the same readings entered twice cannot correct twice. Six digits; the same calibration
// always gives the same number, another one almost never.
int CalibrationSheetNumber(const CCalibration& calibration);

// The calibration on a printer whose device units are tenths of a millimetre.
platform::gdi::CPaperTransform PaperTransform(const CCalibration& calibration);
// Where a position sent to the printer (tenths of a millimetre) lands once calibrated.
double CalibratedX(const CCalibration& calibration, double x);
double CalibratedY(const CCalibration& calibration, double y);

// Two marks of a calibration sheet: where they were meant to be and where the user found them on
// paper (tenths of a millimetre from the paper's top-left corner).
struct CMarkReading {
  double m_intendedX = 0, m_intendedY = 0;
  double m_foundX = 0, m_foundY = 0;
};

// The calibration that puts both marks where they belong, given the calibration the sheet was
// printed with. Empty, with problem set (UTF-8), when the readings cannot come from a printer:
// the marks coincide or swap on an axis, or the correction is beyond the limits.
std::optional<CCalibration> SolveCalibration(const CCalibration& printedWith, const CMarkReading& first,
                                             const CMarkReading& second, std::string& problem);
