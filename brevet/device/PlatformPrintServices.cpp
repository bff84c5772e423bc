/*
 * Fills a CPrintServices with lambdas that call the platform print dialog, make GDI printer
 * surfaces and read the registry calibration for the chosen printer.
 */
#include "brevet/device/PlatformPrintServices.h"

#include <cstdio>
#include <string>

#include "brevet/device/CGdiSurface.h"
#include "brevet/device/CalibrationStore.h"
#include "platform/ui/PrintDialog.h"

namespace gdi = platform::gdi;

CPrintServices PlatformPrintServices() {
  CPrintServices services;
  services.m_printDialog = [](unsigned flags, gdi::CDeviceNames& names, gdi::CDeviceMode& mode) {
    return platform::ui::ShowPrintDialog(flags, names, mode);
  };
  services.m_createPrinter = [](const gdi::CDeviceNames& names,
                                const gdi::CDeviceMode& mode) -> std::unique_ptr<CDrawSurface> {
    return CGdiSurface::CreatePrinter(names, mode);
  };
  services.m_calibration = [](const gdi::CDeviceNames& names) {
    // A print to a file gets the default calibration, and the registry is not read.
    if (!names.m_outputFile.empty()) return CCalibration{};
    // A damaged calibration never stops a print; the host's user hears of it on stderr.
    const CCalibrationChoice choice = ReadCalibration(names.m_deviceName);
    for (const std::string& problem : choice.m_problems) {
      const std::string line = "brevet: " + problem + "\n";
      // Each problem is written as one line prefixed with "brevet: ", and printing goes on with
      // whatever calibration was chosen.
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return choice.m_calibration;
  };
  return services;
}
