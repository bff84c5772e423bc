#pragma once
#include <QString>
#include <QVariant>
#include <vector>

// The server's host in a start page: lower case, no scheme, path or port.
QString ServerHostFromUrl(const QString& url);
// "http", or "https" for a start page on https: the scheme the zone-map entry trusts.
QString ServerSchemeFromUrl(const QString& url);
// The start page marked as a request of this client.
QString AddClientMark(const QString& startPage);

// One registry write of the trusted-site registration: a DWORD (number) or a string value.
struct RegistryWrite {
  QString path;   // key path and value name under HKEY_CURRENT_USER
  QVariant data;  // quint32 or QString
};
std::vector<RegistryWrite> TrustedSitePlan(const QString& startPage);

// Carries out the plan on the user's registry; failed writes are passed over.
void RegisterTrustedSite(const QString& startPage);
