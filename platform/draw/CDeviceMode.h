#pragma once
// The device mode of a printer: the settings a print job asks the printer for. Only the fields
// whose bit is set in m_fields are applied when a printer context is created from it.
// Plain values, no Qt: the pipeline includes this header.
#include <cstdint>
#include <string>

namespace platform::gdi {

enum DeviceModeField : std::uint32_t {
  kDmOrientation = 0x00000001,
  kDmPaperSize = 0x00000002,
  kDmPaperLength = 0x00000004,
  kDmPaperWidth = 0x00000008,
  kDmScale = 0x00000010,
  kDmCopies = 0x00000100,
  kDmDefaultSource = 0x00000200,
  kDmPrintQuality = 0x00000400,
  kDmYResolution = 0x00002000,
  kDmCollate = 0x00008000,
};

enum : std::int16_t { kOrientPortrait = 1, kOrientLandscape = 2 };
enum : std::int16_t { kPaperLetter = 1, kPaperA4 = 9, kPaperUser = 256 };

struct CDeviceMode {
  std::int16_t m_orientation = kOrientPortrait;
  std::int16_t m_paperSize = kPaperA4;
  std::int16_t m_paperLength = 0;  // tenths of a millimetre
  std::int16_t m_paperWidth = 0;   // tenths of a millimetre
  std::int16_t m_scale = 100;      // percent
  std::int16_t m_copies = 1;
  std::int16_t m_collate = 0;
  std::int16_t m_defaultSource = 0;
  std::int16_t m_printQuality = 0;
  std::int16_t m_yResolution = 0;
  std::uint32_t m_fields = kDmOrientation | kDmPaperSize | kDmScale | kDmCopies;
};

// Options of the print dialog.
enum PrintDialogFlag : unsigned {
  kPdNoSelection = 0x00000004,
  kPdNoPageNums = 0x00000008,
  kPdUseDevModeCopiesAndCollate = 0x00040000,
  kPdHidePrintToFile = 0x00100000,
};

// What the print dialog hands back: the chosen device and its changeable device mode.
// A device is a printer queue, or, when m_outputFile is set, a PDF file.
struct CDeviceNames {
  std::string m_deviceName;  // UTF-8
  std::string m_outputFile;  // UTF-8 path; empty for a printer
};

}  // namespace platform::gdi
