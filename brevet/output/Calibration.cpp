#include "brevet/output/Calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Any int, the smallest too (its magnitude is no int).
long long Magnitude(long long value) { return value < 0 ? -value : value; }

std::string Millimetres(int tenths) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%c%lld.%lld mm", tenths < 0 ? '-' : '+', Magnitude(tenths) / 10,
                Magnitude(tenths) % 10);
  return buffer;
}

std::string Percent(int stretch) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%+.2f %%", (stretch - 10000) / 100.0);
  return buffer;
}

// One axis: the printer puts a position q at a + b q. Printed with offset o0 and stretch k0, a mark
// meant for p went to o0 + k0 p and was found at f. The new calibration makes a + b (o + k p) = p.
bool SolveAxis(double o0, double k0, double p1, double f1, double p2, double f2, double& offset,
               double& stretch) {
  const double q1 = o0 + k0 * p1, q2 = o0 + k0 * p2;
  if (q2 == q1 || f2 == f1) return false;
  const double b = (f2 - f1) / (q2 - q1);
  if (!(b > 0) || !std::isfinite(b)) return false;
  const double a = f1 - b * q1;
  stretch = 1 / b;
  offset = -a / b;
  return std::isfinite(offset) && std::isfinite(stretch);
}

}  // namespace

int CalibrationSheetNumber(const CCalibration& calibration) {
  // FNV-1a over the four values' bytes, least significant first, folded into 100000..999999.
  std::uint32_t hash = 2166136261u;
  for (const int value :
       {calibration.m_offsetX, calibration.m_offsetY, calibration.m_stretchX, calibration.m_stretchY}) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (bits >> shift) & 0xFFu;
      hash *= 16777619u;
    }
  }
  return 100000 + static_cast<int>(hash % 900000u);
}

std::string CalibrationProblem(const CCalibration& c) {
  if (Magnitude(c.m_offsetX) > kMaxCalibrationOffset || Magnitude(c.m_offsetY) > kMaxCalibrationOffset) {
    return "an offset of " + Millimetres(c.m_offsetX) + ", " + Millimetres(c.m_offsetY) +
           " is beyond 50 mm either way; that is no printer's error";
  }
  if (Magnitude(c.m_stretchX - 10000LL) > kMaxCalibrationStretch ||
      Magnitude(c.m_stretchY - 10000LL) > kMaxCalibrationStretch) {
    return "a stretch of " + std::to_string(c.m_stretchX) + ", " + std::to_string(c.m_stretchY) +
           " (parts per ten thousand) is beyond 5 % either way (9500 to 10500); that is no printer's error";
  }
  return {};
}

std::string DescribeCalibration(const CCalibration& c) {
  return "offset " + Millimetres(c.m_offsetX) + ", " + Millimetres(c.m_offsetY) + "; stretch " +
         std::to_string(c.m_stretchX) + ", " + std::to_string(c.m_stretchY) + " (" + Percent(c.m_stretchX) +
         ", " + Percent(c.m_stretchY) + ")";
}

platform::gdi::CPaperTransform PaperTransform(const CCalibration& c) {
  return {static_cast<double>(c.m_offsetX), static_cast<double>(c.m_offsetY), c.m_stretchX / 10000.0,
          c.m_stretchY / 10000.0};
}

double CalibratedX(const CCalibration& c, double x) { return c.m_offsetX + c.m_stretchX / 10000.0 * x; }
double CalibratedY(const CCalibration& c, double y) { return c.m_offsetY + c.m_stretchY / 10000.0 * y; }

std::optional<CCalibration> SolveCalibration(const CCalibration& printedWith, const CMarkReading& first,
                                             const CMarkReading& second, std::string& problem) {
  double ox = 0, kx = 1, oy = 0, ky = 1;
  if (!SolveAxis(printedWith.m_offsetX, printedWith.m_stretchX / 10000.0, first.m_intendedX, first.m_foundX,
                 second.m_intendedX, second.m_foundX, ox, kx) ||
      !SolveAxis(printedWith.m_offsetY, printedWith.m_stretchY / 10000.0, first.m_intendedY, first.m_foundY,
                 second.m_intendedY, second.m_foundY, oy, ky)) {
    problem =
        "the two crosses cannot have been found there: the second must lie right of and below the first";
    return std::nullopt;
  }
  // Far beyond the limits the numbers would not even fit; the limits refuse them anyway.
  const auto whole = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6))); };
  const CCalibration solved{whole(ox), whole(oy), whole(kx * 10000), whole(ky * 10000)};
  problem = CalibrationProblem(solved);
  if (!problem.empty()) {
    problem = "these readings ask for " + DescribeCalibration(solved) + ": " + problem + "; measure again";
    return std::nullopt;
  }
  return solved;
}
