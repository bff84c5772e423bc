#pragma once
// The zone map's home in the user's registry (HKEY_CURRENT_USER), written by the settings dialog's
// plan and read by the zone decision (SecurityZones.h):
//   <Internet Settings>\ZoneMap\Domains\<domain>[\<subdomain>...]   value <scheme> or "*" = zone
//   <Internet Settings>\ZoneMap\Ranges\<name>   ":Range" = address, value <scheme> or "*" = zone
//   <Internet Settings>\Zones\<zone>            value <action> = 0 allow, 1 prompt, 3 deny
//   <New Windows>                               "PopupMgr" = "no" lets pages open windows
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr std::string_view kNewWindowsKey = "Software\\Microsoft\\Internet Explorer\\New Windows";
inline constexpr std::string_view kPopupValue = "PopupMgr";
inline constexpr std::string_view kRangeValue = ":Range";

// "<Internet Settings>\ZoneMap\Domains", "...\ZoneMap\Ranges" and "...\Zones".
std::string DomainsKey();
std::string RangesKey();
std::string ZonesKey();

// One value a plan sets: key below HKEY_CURRENT_USER, value name, a DWORD or a string (UTF-8).
struct CZoneWrite {
  std::string m_key;
  std::string m_name;
  std::variant<std::uint32_t, std::string> m_data;
  bool operator==(const CZoneWrite&) const = default;
};

// The trusted zone as the settings dialog leaves it: controls run and safe ones are scripted,
// unsafe ones never.
std::vector<CZoneWrite> TrustedZoneActions();
// A domain key (its path below Domains, such as "example.com\www") that puts the scheme in a zone.
CZoneWrite DomainInZone(std::string_view domainKey, std::string_view scheme, int zone);
// A range (named below Ranges) that puts an address for the scheme in a zone.
std::vector<CZoneWrite> RangeInZone(std::string_view name, std::string_view address, std::string_view scheme,
                                    int zone);
// Pages may open windows.
CZoneWrite PopupsAllowed();

// Carries out a plan on the user's registry, in order: a missing key is made volatile (gone at
// log-off), an existing one is written in place. A write that fails is passed over; false when any did.
bool ApplyZonePlan(const std::vector<CZoneWrite>& plan);

// Whether the user let pages open windows (PopupMgr is "no" in any letter case).
bool PopupBlockerOff();

}  // namespace platform
