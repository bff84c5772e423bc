/*
 * Keeps printer calibrations in two registry parts, one per user and one per machine. Reading
 * turns each part's key into a CCalibrationPartReading through KnownValues and
 * CalibrationFromValues, then ChooseCalibration prefers the user's part. Writing goes through
 * ChangeCalibration, which rewrites only the four calibration values inside one RegChangeKey
 * callback and leaves other values of the key alone. Value names are matched without regard to
 * ASCII case.
 */
#include "brevet/device/CalibrationStore.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/Registry.h"

namespace reg = platform;

namespace {

constexpr std::string_view kCalibrationKey = "Software\\Brevet\\Calibration";

// Any part other than kUser maps to the machine root.
reg::HKEY PartRoot(ECalibrationPart part) {
  return part == ECalibrationPart::kUser ? reg::HKEY_CURRENT_USER : reg::HKEY_LOCAL_MACHINE;
}

const char* PartName(ECalibrationPart part) {
  return part == ECalibrationPart::kUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string SubKey(std::string_view printer) {
  std::string key(kCalibrationKey);
  key += '\\';
  key += printer;
  return key;
}

std::string FailureText(const char* what, ECalibrationPart part, std::string_view printer,
                        reg::LSTATUS status) {
  // The system's last error text is appended to name the cause.
  std::string text = what + CalibrationKeyName(part, printer) + ": " + reg::RegLastErrorText();
  // Only a machine part refused for access gets the hint about needing root.
  if (part == ECalibrationPart::kMachine && status == reg::ERROR_ACCESS_DENIED) {
    text += " (the calibration for every user of the machine is changed by root: run it with sudo)";
  }
  return text;
}

// Folds only ASCII letters, so bytes of non-ASCII names must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

const std::array<const char*, 4>& CalibrationValueNames() {
  static const std::array<const char*, 4> names{"OffsetX", "OffsetY", "StretchX", "StretchY"};
  return names;
}

namespace {

// The calibration's own values among a key's values.
CCalibrationValues KnownValues(const std::vector<reg::CRegValue>& values) {
  CCalibrationValues known;
  for (const reg::CRegValue& value : values) {
    // Each value is compared against all four names. If two stored names differ only in case, the
    // later one in the list wins.
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (EqualNoCase(value.m_name, CalibrationValueNames()[i]))
        known[i] = CRegistryValue{value.m_type, value.m_data};
    }
  }
  return known;
}

}  // namespace

CCalibrationPartReading CalibrationFromValues(const CCalibrationValues& values) {
  CCalibrationPartReading reading;
  // A key without any of the four values counts as absent rather than damaged.
  if (std::none_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); })) return reading;
  // Damaged is the default state, so every early return below reports damage together with its
  // first problem.
  reading.m_state = CCalibrationPartReading::kDamaged;
  std::array<int, 4> numbers{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string name = CalibrationValueNames()[i];
    if (!values[i]) {
      reading.m_problem = name + " is missing";
      return reading;
    }
    // A value must be exactly 4 bytes of type REG_DWORD; a REG_QWORD or a short REG_DWORD is
    // rejected.
    if (values[i]->m_type != reg::REG_DWORD || values[i]->m_data.size() != 4) {
      reading.m_problem = name + " is not a REG_DWORD";
      return reading;
    }
    std::uint32_t raw = 0;
    std::memcpy(&raw, values[i]->m_data.data(), 4);
    // The unsigned bits are reinterpreted as signed, so a stored 4294967295 becomes -1 and
    // negative offsets survive.
    numbers[i] = static_cast<std::int32_t>(raw);
  }
  const CCalibration calibration{numbers[0], numbers[1], numbers[2], numbers[3]};
  // Range rules are left to CalibrationProblem, and any text it returns keeps the reading damaged.
  const std::string problem = CalibrationProblem(calibration);
  if (!problem.empty()) {
    reading.m_problem = problem;
    return reading;
  }
  reading.m_state = CCalibrationPartReading::kPresent;
  reading.m_calibration = calibration;
  return reading;
}

CCalibrationChoice ChooseCalibration(std::string_view printer, const CCalibrationPartReading& user,
                                     const CCalibrationPartReading& machine) {
  CCalibrationChoice choice;
  for (const auto& [part, reading] :
       {std::pair{ECalibrationPart::kUser, &user}, std::pair{ECalibrationPart::kMachine, &machine}}) {
    // Every damaged part adds a problem, and a damaged user part does not block the machine part.
    // If the user part is damaged and the machine part is present, the machine's calibration is
    // used and one problem is listed.
    if (reading->m_state == CCalibrationPartReading::kDamaged) {
      choice.m_problems.push_back("the calibration in " + CalibrationKeyName(part, printer) +
                                  " is damaged and is not used: " + reading->m_problem);
    } else if (reading->m_state == CCalibrationPartReading::kPresent && !choice.m_source) {
      choice.m_calibration = reading->m_calibration;
      choice.m_source = part;
    }
  }
  return choice;
}

std::string CalibrationNameProblem(std::string_view printer) {
  if (printer.empty()) return "a printer needs a name";
  if (printer.find('\\') != std::string_view::npos) return "a printer name with \"\\\" cannot be calibrated";
  // A registry key's name has at most 255 characters (UTF-16 units).
  std::size_t units = 0;
  for (const char c : printer) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of the form 10xxxxxx continue a character. Each other byte starts one, and a lead byte
    // of 0xF0 or more begins a character outside the BMP that needs a surrogate pair. For example,
    // "É" counts 1 unit and a four-byte emoji counts 2.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  if (units > kMaxPrinterNameChars) {
    return "a printer name has at most " + std::to_string(kMaxPrinterNameChars) +
           " characters; this one has " + std::to_string(units);
  }
  return {};
}

std::string CalibrationKeyName(ECalibrationPart part, std::string_view printer) {
  return std::string(PartName(part)) + "\\" + SubKey(printer);
}

CCalibrationPartReading ReadCalibrationPart(ECalibrationPart part, std::string_view printer) {
  CCalibrationPartReading reading;
  const reg::HKEY root = PartRoot(part);
  // A name that no key can hold reads as absent, without any error.
  if (!CalibrationNameProblem(printer).empty()) return reading;
  std::vector<reg::CRegValue> stored;
  const reg::LSTATUS status = reg::RegQueryKeyValues(root, SubKey(printer), &stored);
  // A missing key is the normal absent case and not damage.
  if (status == reg::ERROR_FILE_NOT_FOUND) return reading;
  if (status != reg::ERROR_SUCCESS) {
    reading.m_state = CCalibrationPartReading::kDamaged;
    reading.m_problem = reg::RegLastErrorText();
    return reading;
  }
  const CCalibrationValues values = KnownValues(stored);
  reading = CalibrationFromValues(values);
  return reading;
}

CCalibrationChoice ReadCalibration(std::string_view printer) {
  return ChooseCalibration(printer, ReadCalibrationPart(ECalibrationPart::kUser, printer),
                           ReadCalibrationPart(ECalibrationPart::kMachine, printer));
}

bool ChangeCalibration(ECalibrationPart part, std::string_view printer, const CCalibrationDecision& decide,
                       std::string& error, bool* refused) {
  if (refused) *refused = false;
  bool decided = true;
  const reg::LSTATUS status =
      reg::RegChangeKey(PartRoot(part), SubKey(printer), [&](std::vector<reg::CRegValue>& values) {
        const CCalibrationValues known = KnownValues(values);
        CCalibration next;
        if (!decide(CalibrationFromValues(known), next, error)) {
          decided = false;
          // A failure status here stops the write. The decided flag tells this refusal apart from
          // a registry failure, whose status looks the same.
          return reg::ERROR_INVALID_PARAMETER;
        }
        const int numbers[] = {next.m_offsetX, next.m_offsetY, next.m_stretchX, next.m_stretchY};
        for (std::size_t i = 0; i < known.size(); ++i) {
          std::vector<std::uint8_t> data(4);
          const auto raw = static_cast<std::uint32_t>(numbers[i]);
          std::memcpy(data.data(), &raw, 4);
          // An existing value is overwritten in place and keeps its stored spelling of the name. A
          // missing value is appended, and all other values of the key stay untouched.
          auto it = std::find_if(values.begin(), values.end(), [&](const reg::CRegValue& v) {
            return EqualNoCase(v.m_name, CalibrationValueNames()[i]);
          });
          if (it == values.end()) it = values.insert(values.end(), {CalibrationValueNames()[i], 0, {}});
          it->m_type = reg::REG_DWORD;
          it->m_data = std::move(data);
        }
        return reg::ERROR_SUCCESS;
      });
  if (!decided) {
    // decide has already set error, so it is not overwritten here.
    if (refused) *refused = true;
    return false;
  }
  if (status != reg::ERROR_SUCCESS) {
    error = FailureText("cannot write ", part, printer, status);
    return false;
  }
  return true;
}

bool WriteCalibration(ECalibrationPart part, std::string_view printer, const CCalibration& calibration,
                      std::string& error) {
  // refused is left null because callers of WriteCalibration only need the error text.
  return ChangeCalibration(
      part, printer,
      [&](const CCalibrationPartReading&, CCalibration& next, std::string&) {
        next = calibration;
        return true;
      },
      error);
}

bool RemoveCalibration(ECalibrationPart part, std::string_view printer, bool& removed, std::string& error) {
  removed = false;
  const reg::HKEY root = PartRoot(part);
  const reg::LSTATUS status = reg::RegDeleteTree(root, SubKey(printer));
  // A key that is already gone counts as success, with removed left false.
  if (status == reg::ERROR_FILE_NOT_FOUND) return true;
  if (status != reg::ERROR_SUCCESS) {
    error = FailureText("cannot remove ", part, printer, status);
    return false;
  }
  removed = true;
  return true;
}
