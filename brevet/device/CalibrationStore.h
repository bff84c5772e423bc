#pragma once
// Where calibrations are kept: the registry, per printer, under
// HKEY_CURRENT_USER\Software\Brevet\Calibration\<printer> for one user and the same key under
// HKEY_LOCAL_MACHINE for every user of the machine; the user's wins. Each key holds four REG_DWORD
// values: OffsetX and OffsetY (tenths of a millimetre, two's complement) and StretchX and StretchY
// (parts per ten thousand). What a key's values mean is decided apart from reading them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevet/output/Calibration.h"

enum class ECalibrationPart { kUser, kMachine };

// One registry value as read: its type and bytes.
struct CRegistryValue {
  std::uint32_t m_type = 0;
  std::vector<std::uint8_t> m_data;
};

// The values of a calibration key, in the order of CalibrationValueNames(); empty where absent.
using CCalibrationValues = std::array<std::optional<CRegistryValue>, 4>;
const std::array<const char*, 4>& CalibrationValueNames();

// What one part of the registry says about a printer.
struct CCalibrationPartReading {
  enum EState { kAbsent, kDamaged, kPresent } m_state = kAbsent;
  CCalibration m_calibration;  // when present
  std::string m_problem;       // when damaged (UTF-8)
};

// What printing uses: the user's calibration, else the machine's, else none; and every damaged
// part, said in words (UTF-8), for the host to show.
struct CCalibrationChoice {
  CCalibration m_calibration;
  std::optional<ECalibrationPart> m_source;
  std::vector<std::string> m_problems;
};

// The decisions, without the registry.
CCalibrationPartReading CalibrationFromValues(const CCalibrationValues& values);
CCalibrationChoice ChooseCalibration(std::string_view printer, const CCalibrationPartReading& user,
                                     const CCalibrationPartReading& machine);
// The longest printer name a calibration key holds: a key name's limit.
constexpr std::size_t kMaxPrinterNameChars = 255;
// Why a printer name cannot name a calibration key (UTF-8), or empty.
std::string CalibrationNameProblem(std::string_view printer);
// "HKEY_CURRENT_USER\Software\Brevet\Calibration\<printer>".
std::string CalibrationKeyName(ECalibrationPart part, std::string_view printer);

// The registry. Reading never fails: a part that cannot be read is damaged.
CCalibrationPartReading ReadCalibrationPart(ECalibrationPart part, std::string_view printer);
CCalibrationChoice ReadCalibration(std::string_view printer);
// Changes a part's calibration as one change under the registry's lock (read, decide, write), so
// that a reader sees the old or the new calibration, whole, and a concurrent change is not lost.
// decide gets what the part holds now and sets the calibration to store; when it returns false
// (with error set, UTF-8) nothing changes. Other values of the key are kept.
using CCalibrationDecision =
    std::function<bool(const CCalibrationPartReading& current, CCalibration& next, std::string& error)>;
// False with error set (UTF-8) when decide or the registry refuses; refused tells which.
bool ChangeCalibration(ECalibrationPart part, std::string_view printer, const CCalibrationDecision& decide,
                       std::string& error, bool* refused = nullptr);
// Stores calibration whatever the part held.
bool WriteCalibration(ECalibrationPart part, std::string_view printer, const CCalibration& calibration,
                      std::string& error);
// removed is false when there was nothing to remove.
bool RemoveCalibration(ECalibrationPart part, std::string_view printer, bool& removed, std::string& error);
