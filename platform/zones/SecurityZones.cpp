/*
 * Reads the user's zone map and zone actions from HKEY_CURRENT_USER into a CZoneSettings snapshot,
 * then answers questions from that snapshot alone. ZoneOfSite lowers the scheme and host and picks
 * the longest covering domain key that has a value for the scheme or "*". Only when no domain key
 * applies does it try the IPv4 ranges, in stored order. PolicyOf turns a zone's action value into
 * a UrlPolicy, and DecideControlPermissions combines the two for creating and scripting a control.
 * ReadZoneSettings is the only function that touches the registry, so the deciding functions can
 * be fed settings built by hand.
 */
#include "platform/zones/SecurityZones.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "platform/registry/RegistryKey.h"
#include "platform/zones/ZoneMap.h"

namespace platform {
namespace {

// Deeper zone-map keys are not looked at: a host has few labels, and the walk must stay bounded.
constexpr int kMaxDomainDepth = 16;

// Folds only ASCII A–Z; other bytes, UTF-8 sequences included, pass unchanged, so matching ignores
// case only for ASCII letters.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A key's DWORD values by lower-case name.
std::map<std::string, std::uint32_t> LowerDwordValues(const CRegistryKey& key) {
  // Two names that differ only in case collapse into one entry, and emplace keeps the first one
  // the key lists.
  std::map<std::string, std::uint32_t> values;
  for (auto& [name, value] : key.DwordValues()) values.emplace(Lower(name), value);
  return values;
}

// Walks the subkeys of path depth-first, storing each subkey's DWORD values under its path
// relative to Domains. depth counts the levels already below Domains: the top call passes 0 and
// reads the first level, and recursion stops after level 16 (kMaxDomainDepth).
void ReadDomains(HKEY parent, const std::string& path, int depth, CZoneSettings& settings) {
  const CRegistryKey key(parent, path);
  // A missing or unopenable key contributes nothing and ends this branch.
  if (!key.IsOpen()) return;
  for (const std::string& name : key.SubKeyNames()) {
    const std::string child = path + "\\" + name;
    auto values = LowerDwordValues(CRegistryKey(parent, child));
    const std::string relative = Lower(child.substr(DomainsKey().size() + 1));
    // A key without DWORD values is not stored, but its subkeys are still walked. So example.com
    // may be absent while example.com\www is present.
    if (!values.empty()) settings.m_domains[relative] = std::move(values);
    if (depth + 1 < kMaxDomainDepth) ReadDomains(parent, child, depth + 1, settings);
  }
}

// "example.com\\www\\a" names the domain "a.www.example.com".
std::string DomainOfKeyPath(std::string_view path) {
  // Splits on backslashes and joins the parts in reverse order with dots, so a subkey names a
  // subdomain. A path without a backslash comes back unchanged.
  std::vector<std::string_view> parts;
  for (std::size_t begin = 0;;) {
    const std::size_t slash = path.find('\\', begin);
    parts.push_back(
        path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  std::string domain;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!domain.empty()) domain += '.';
    domain += *it;
  }
  return domain;
}

bool Covers(std::string_view domain, std::string_view host) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Accepts exactly four dot-separated decimal parts of 0–255 with nothing after them; leading zeros
// are allowed ("010" reads 10). At most four digits are read per part, so a fifth digit is met
// where a dot is expected, the text is rejected, and the value cannot overflow.
std::optional<std::array<int, 4>> ParseIpv4(std::string_view host) {
  std::array<int, 4> parts{};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= host.size() || host[pos] < '0' || host[pos] > '9') return std::nullopt;
    int value = 0;
    std::size_t digits = 0;
    while (pos < host.size() && host[pos] >= '0' && host[pos] <= '9' && digits < 4) {
      value = value * 10 + (host[pos++] - '0');
      ++digits;
    }
    if (value > 255) return std::nullopt;
    parts[i] = value;
    if (i < 3) {
      if (pos >= host.size() || host[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  if (pos != host.size()) return std::nullopt;
  return parts;
}

// One part of a range: "*", "n" or "a-b".
bool PartMatches(std::string_view part, int value) {
  if (part == "*") return true;
  const std::size_t dash = part.find('-');
  // Parses one to three decimal digits; it fails on any other character and on values above 255.
  const auto number = [](std::string_view text, int* out) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    *out = v;
    return v <= 255;
  };
  int low = 0, high = 0;
  // A single number must equal the value exactly. For "a-b" both bounds are inclusive, so a
  // reversed range such as "20-10" matches nothing, and "-5" fails on its empty left side.
  if (dash == std::string_view::npos) return number(part, &low) && low == value;
  return number(part.substr(0, dash), &low) && number(part.substr(dash + 1), &high) && low <= value &&
         value <= high;
}

bool RangeMatches(std::string_view range, const std::array<int, 4>& address) {
  std::size_t begin = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = range.find('.', begin);
    if ((i < 3) != (dot != std::string_view::npos)) return false;
    const std::string_view part = range.substr(begin, i < 3 ? dot - begin : std::string_view::npos);
    if (!PartMatches(part, address[i])) return false;
    begin = dot + 1;
  }
  return true;
}

// The zone a key's values give the scheme: its own name first, then "*".
std::optional<std::uint32_t> SchemeZone(const std::map<std::string, std::uint32_t>& values,
                                        const std::string& scheme) {
  // Within one key an exact scheme value wins over "*". A key with neither yields no zone, which
  // lets the caller go on to other keys.
  if (auto it = values.find(scheme); it != values.end()) return it->second;
  if (auto it = values.find("*"); it != values.end()) return it->second;
  return std::nullopt;
}

}  // namespace

// Reads three trees below HKEY_CURRENT_USER: the domain keys recursively, the ranges one level
// deep, and each zone's action values.
CZoneSettings ReadZoneSettings() {
  CZoneSettings settings;
  ReadDomains(HKEY_CURRENT_USER, DomainsKey(), 0, settings);

  const CRegistryKey ranges(HKEY_CURRENT_USER, RangesKey());
  for (const std::string& name : ranges.SubKeyNames()) {
    const CRegistryKey range(HKEY_CURRENT_USER, RangesKey() + "\\" + name);
    std::optional<std::string> address = range.String(kRangeValue);
    // A range key without a ":Range" string is passed over entirely, whatever scheme values it
    // has.
    if (!address) continue;
    CZoneSettings::CRange entry;
    entry.m_range = std::move(*address);
    entry.m_schemes = LowerDwordValues(range);
    settings.m_ranges.push_back(std::move(entry));
  }

  const CRegistryKey zones(HKEY_CURRENT_USER, ZonesKey());
  for (const std::string& name : zones.SubKeyNames()) {
    // Only subkey names of one or two digits become zones, which also keeps atoi in range. "3" and
    // "03" both map to zone 3, and whichever is read later replaces the other.
    if (name.empty() || name.size() > 2 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    settings.m_actions[std::atoi(name.c_str())] =
        LowerDwordValues(CRegistryKey(HKEY_CURRENT_USER, ZonesKey() + "\\" + name));
  }
  return settings;
}

int ZoneOfSite(const CZoneSettings& settings, std::string_view schemeText, std::string_view hostText) {
  const std::string scheme = Lower(schemeText);
  std::string host = Lower(hostText);
  while (!host.empty() && host.back() == '.') host.pop_back();
  // A host that was empty or only dots (trailing dots are stripped just above) goes to the
  // Internet zone without consulting the map.
  if (host.empty()) return kZoneInternet;

  std::optional<std::uint32_t> zone;
  std::size_t bestLength = 0;
  for (const auto& [path, values] : settings.m_domains) {
    const std::string domain = DomainOfKeyPath(path);
    if (!Covers(domain, host) || (zone && domain.size() <= bestLength)) continue;
    if (const auto found = SchemeZone(values, scheme)) {
      zone = found;
      bestLength = domain.size();
    }
  }
  // A domain match settles the zone; the ranges are consulted only when no domain key applied.
  if (zone) return static_cast<int>(*zone);

  // Ranges apply only to hosts that parse as IPv4. The first range in stored order that both
  // matches and has a value for the scheme decides; a matching range without one is skipped.
  if (const auto address = ParseIpv4(host)) {
    for (const auto& range : settings.m_ranges) {
      if (!RangeMatches(Lower(range.m_range), *address)) continue;
      if (const auto found = SchemeZone(range.m_schemes, scheme)) return static_cast<int>(*found);
    }
  }
  return kZoneInternet;
}

// A zone with no Zones entry, or without the action's value, denies, and so does any value other
// than 0 and 1. The action name is lowered to match the stored names.
UrlPolicy PolicyOf(const CZoneSettings& settings, int zone, std::string_view action) {
  const auto actions = settings.m_actions.find(zone);
  if (actions == settings.m_actions.end()) return UrlPolicy::Deny;
  const auto value = actions->second.find(Lower(action));
  if (value == actions->second.end()) return UrlPolicy::Deny;
  switch (value->second) {
    case 0:
      return UrlPolicy::Allow;
    case 1:
      return UrlPolicy::Prompt;
    default:
      return UrlPolicy::Deny;
  }
}

// Only kActionRunControls and kActionScriptSafeControls are consulted. kActionScriptUnsafeControls
// is never read, so a control not marked safe gets Deny for scripting in every zone.
CControlPermissions DecideControlPermissions(const CZoneSettings& settings, std::string_view scheme,
                                             std::string_view host, bool safeForScripting) {
  const int zone = ZoneOfSite(settings, scheme, host);
  CControlPermissions permissions;
  permissions.m_create = PolicyOf(settings, zone, kActionRunControls);
  permissions.m_script =
      safeForScripting ? PolicyOf(settings, zone, kActionScriptSafeControls) : UrlPolicy::Deny;
  // Scripting never outranks creation: a zone that denies running controls also denies scripting,
  // even when its safe-scripting value allows it. Prompt for creation leaves scripting as
  // computed.
  if (permissions.m_create == UrlPolicy::Deny) permissions.m_script = UrlPolicy::Deny;
  return permissions;
}

}  // namespace platform
