#pragma once
// What printing needs from outside: the print dialog, a printer surface for the chosen device and
// its calibration.
// The pipeline sees only this; the platform's dialog and printer contexts are plugged in by
// PlatformPrintServices() (brevet/device).

#include <functional>
#include <memory>

#include "brevet/output/CDrawSurface.h"
#include "brevet/output/Calibration.h"
#include "platform/draw/CDeviceMode.h"

struct CPrintServices {
  std::function<bool(unsigned flags, platform::gdi::CDeviceNames&, platform::gdi::CDeviceMode&)>
      m_printDialog;
  std::function<std::unique_ptr<CDrawSurface>(const platform::gdi::CDeviceNames&,
                                              const platform::gdi::CDeviceMode&)>
      m_createPrinter;
  // The calibration of the chosen device; none for a file.
  std::function<CCalibration(const platform::gdi::CDeviceNames&)> m_calibration;
};
