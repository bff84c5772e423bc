#pragma once
#include <QString>
#include <vector>

#include "platform/zones/ZoneMap.h"

// The server's host in a start page: lower case, no scheme, path or port.
QString ServerHostFromUrl(const QString& url);
// "http", or "https" for a start page on https: the scheme the zone-map entry trusts.
QString ServerSchemeFromUrl(const QString& url);
// The start page marked as a request of this client.
QString AddClientMark(const QString& startPage);

// The host as the browser engine names it once it has loaded a page from there, which is the
// name the zone map is looked up by: IDNA (punycode) for a name, lower case, no trailing dot; an
// IPv4 address in its dotted form of four decimals, however it was written ("10.0.1" is
// 10.0.0.1). Empty for a host no page can come from or that cannot name a registry key.
QString CanonicalServerHost(const QString& host);

// The trusted-site registration of the settings dialog: the zone values, the zone-map entry of the
// start page's server (an address range for an address, a domain for a name; none when the host
// cannot be trusted) and the pop-up setting.
std::vector<platform::CZoneWrite> TrustedSitePlan(const QString& startPage);

// Carries out the plan on the user's registry; a failed write does not stop the others. False
// when the server did not end up a trusted site (no entry for its host, or a write failed).
bool RegisterTrustedSite(const QString& startPage);
// What the user is told when RegisterTrustedSite fails.
QString TrustedSiteFailureText(const QString& startPage);
