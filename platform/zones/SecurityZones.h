#pragma once
// Which pages may run and script controls. A page's site falls into a security zone through the zone
// map of the user's Internet Settings (HKEY_CURRENT_USER); each zone allows, prompts for or denies
// its URL actions. Reading those settings is kept apart from deciding, so the rules can be tried
// with made-up settings.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum SecurityZone : int {
  kZoneLocalMachine = 0,
  kZoneIntranet = 1,
  kZoneTrusted = 2,
  kZoneInternet = 3,
  kZoneRestricted = 4,
};

// URL actions, named as their values are named under Zones\<zone>.
inline constexpr std::string_view kActionRunControls = "1200";
inline constexpr std::string_view kActionScriptUnsafeControls = "1201";
inline constexpr std::string_view kActionScriptSafeControls = "1405";

enum class UrlPolicy { Allow, Prompt, Deny };

struct CZoneSettings {
  // ZoneMap\Domains: a key path below Domains in lower case ("example.com" or "example.com\www")
  // → value name in lower case (a scheme, or "*" for every scheme) → zone.
  std::map<std::string, std::map<std::string, std::uint32_t>> m_domains;
  // ZoneMap\Ranges, in key order: the address in ":Range" and its scheme values.
  struct CRange {
    std::string m_range;
    std::map<std::string, std::uint32_t> m_schemes;
  };
  std::vector<CRange> m_ranges;
  // Zones\<zone>: action name → value (0 allow, 1 prompt, 3 deny).
  std::map<int, std::map<std::string, std::uint32_t>> m_actions;
};

// The user's settings as they are now (missing keys read as empty).
CZoneSettings ReadZoneSettings();

// The zone of a site: the most specific domain key that covers the host (a key covers the host and
// its subdomains; a subkey such as "www" narrows it) with a value for the scheme or "*"; for an
// IPv4 address also the ranges (an address whose parts may be "*" or "a-b"). Ports play no part;
// letter case does not matter. No match: the Internet zone.
int ZoneOfSite(const CZoneSettings& settings, std::string_view scheme, std::string_view host);

// 0 allows, 1 prompts; any other value and a missing one deny.
UrlPolicy PolicyOf(const CZoneSettings& settings, int zone, std::string_view action);

struct CControlPermissions {
  UrlPolicy m_create = UrlPolicy::Deny;
  UrlPolicy m_script = UrlPolicy::Deny;
  bool operator==(const CControlPermissions&) const = default;
};

// What pages of a site may do with a control: create it when the zone runs controls; script it only
// when the zone scripts safe controls and the class is marked safe for scripting. A control not
// marked safe is never scripted from a page, whatever the zone says of unsafe controls.
CControlPermissions DecideControlPermissions(const CZoneSettings& settings, std::string_view scheme,
                                             std::string_view host, bool safeForScripting);

}  // namespace platform
