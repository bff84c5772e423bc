/*
 * Prints the calibration sheet at true size under the calibration printing would choose. It then
 * turns the two crosses measured on that sheet into a decision that changes one calibration part.
 * PrintCalibrationSheet records the calibration the sheet was drawn with. DecideFromReadings plans
 * the same sheet again to learn where the crosses were meant to fall. When the decision runs, it
 * checks that the calibration in force still carries the sheet's number before it solves.
 */
#include "brevet/device/SheetCalibration.h"

#include "brevet/device/CGdiSurface.h"
#include "brevet/output/Printing.h"

platform::gdi::CDeviceMode CalibrationSheetMode(const CPageLayout* page) {
  platform::gdi::CDeviceMode mode;
  if (page) ApplyPaperSetup(mode, *page, 100, 0);
  // Set even without a page, so the default mode also prints the sheet at its true size.
  mode.m_scale = 100;
  return mode;
}

bool PrintCalibrationSheet(const std::string& printer, const platform::gdi::CDeviceMode& mode,
                           CPrintedSheet& printed) {
  const CPaper paper = PaperOfDeviceMode(mode);
  // printed is filled before any printer call, so it is complete even when printing fails.
  printed.m_printedWith = ReadCalibration(printer);
  printed.m_sheet = PlanCalibrationSheet(paper.PageWidth(), paper.PageHeight(), printer,
                                         printed.m_printedWith.m_calibration);
  auto dc = CGdiSurface::CreatePrinter(platform::gdi::CDeviceNames{printer, ""}, mode);
  if (!dc || dc->StartDoc("Brevet calibration sheet") < 0) return false;
  // A failed page still ends the document that was started before returning false.
  if (dc->StartPage() <= 0) {
    dc->EndDoc();
    return false;
  }
  const CCalibration& calibration = printed.m_printedWith.m_calibration;
  // The sheet gets the same paper transform as tickets, so the offsets measured on it are what
  // remains to correct.
  if (!calibration.IsIdentity()) dc->SetPaperTransform(PaperTransform(calibration));
  DrawCalibrationSheet(*dc, printed.m_sheet);
  dc->EndPage();
  dc->EndDoc();
  return true;
}

CCalibrationDecision DecideFromReadings(ECalibrationPart part, const std::string& printer,
                                        const CPaper& paper, const CSheetReadings& readings,
                                        std::vector<std::string>& problems) {
  // Planned with an empty calibration because only the cross positions are used here. Each reading
  // pairs a planned position with the found one, in millimetres times 10 (25.3 mm gives 253).
  const CCalibrationSheet sheet = PlanCalibrationSheet(paper.PageWidth(), paper.PageHeight(), printer, {});
  const auto& mm = readings.m_millimetres;
  const CMarkReading first{double(sheet.m_crossX[0]), double(sheet.m_crossY[0]), mm[0] * 10, mm[1] * 10};
  const CMarkReading second{double(sheet.m_crossX[1]), double(sheet.m_crossY[1]), mm[2] * 10, mm[3] * 10};
  // The sheet was printed with what printing chooses; the part being changed is read under the lock.
  const ECalibrationPart other =
      part == ECalibrationPart::kUser ? ECalibrationPart::kMachine : ECalibrationPart::kUser;
  // The other part is read now. The part being changed arrives as current when the decision runs.
  const CCalibrationPartReading otherReading = ReadCalibrationPart(other, printer);
  // Everything is captured by value except problems, which the caller must keep alive until the
  // decision has run.
  return [=, &problems](const CCalibrationPartReading& current, CCalibration& next, std::string& error) {
    const CCalibrationChoice printedWith = part == ECalibrationPart::kUser
                                               ? ChooseCalibration(printer, current, otherReading)
                                               : ChooseCalibration(printer, otherReading, current);
    problems = printedWith.m_problems;
    // The readings are solved against the calibration the sheet was printed with, which must be
    // the one in force: after the first entry of a sheet's readings it is not any more.
    const int inForce = CalibrationSheetNumber(printedWith.m_calibration);
    // A mismatch means the calibration in force is no longer the one the sheet was printed with.
    // Solving against it would apply the correction to the wrong base.
    if (inForce != readings.m_sheetNumber) {
      error = "sheet number " + std::to_string(readings.m_sheetNumber) +
              " was not printed with the calibration in force now (" +
              (printedWith.m_source ? DescribeCalibration(printedWith.m_calibration)
                                    : std::string("no calibration")) +
              ", sheet number " + std::to_string(inForce) +
              "); its readings were entered already or the calibration has changed since: print a new "
              "sheet and measure that";
      return false;
    }
    const auto solved = SolveCalibration(printedWith.m_calibration, first, second, error);
    // next is left untouched when solving fails.
    if (solved) next = *solved;
    return solved.has_value();
  };
}
