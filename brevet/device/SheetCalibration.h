#pragma once
// The calibration sheet on a real printer: printing it with the calibration in force, and turning
// where its two crosses were found into the printer's calibration. Hosts only ask and tell.

#include <array>
#include <string>
#include <vector>

#include "brevet/device/CalibrationStore.h"
#include "brevet/output/CalibrationSheet.h"
#include "brevet/output/PrintableArea.h"
#include "brevet/template/CPageLayout.h"
#include "platform/draw/CDeviceMode.h"

// The device mode of the sheet: the template's paper (A4 without one) at its true size.
platform::gdi::CDeviceMode CalibrationSheetMode(const CPageLayout* page);

struct CPrintedSheet {
  CCalibrationSheet m_sheet;
  CCalibrationChoice m_printedWith;  // its problems are the damaged parts found
};
// Prints the sheet on printer in mode, calibrated as tickets are, so that what is measured on it
// is what needs correcting. False when the printer cannot print it; printed is filled either way.
bool PrintCalibrationSheet(const std::string& printer, const platform::gdi::CDeviceMode& mode,
                           CPrintedSheet& printed);

// What the user read off a printed sheet: the six-digit number printed on it and where the two
// crosses were found, millimetres from the paper's left and top edges (first x, y, second x, y).
struct CSheetReadings {
  int m_sheetNumber = 0;
  std::array<double, 4> m_millimetres{};
};

// The decision for ChangeCalibration of part that solves the readings against the calibration the
// sheet was printed with. It refuses a sheet whose number is not that of the calibration in force:
// its readings were entered already (entering them again would double the correction), or the
// calibration changed since it was printed. problems receives the damaged parts met on the way.
// paper: the sheet's paper.
CCalibrationDecision DecideFromReadings(ECalibrationPart part, const std::string& printer,
                                        const CPaper& paper, const CSheetReadings& readings,
                                        std::vector<std::string>& problems);
