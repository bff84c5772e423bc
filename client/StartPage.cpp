/*
 * Keeps the start page's address in the [Halwick] section of a settings file in the current
 * folder, read and written through the private-profile layer. A missing or empty value falls back
 * to an address on a server that can be chosen at build time. The file's absolute path and whether
 * it exists are also given.
 */
#include "client/StartPage.h"

#include <QDir>
#include <QFileInfo>

#include "platform/profile/PrivateProfile.h"

#ifndef HALWICK_DEFAULT_SERVER
#define HALWICK_DEFAULT_SERVER "localhost:8080"
#endif

namespace {
constexpr char16_t kSettingsFile[] = u".\\halwick.ini";
constexpr char16_t kSection[] = u"Halwick";
constexpr char16_t kStartPageKey[] = u"StartPage";
}  // namespace

QString DefaultStartPage() {
  return QStringLiteral("http://") + QStringLiteral(HALWICK_DEFAULT_SERVER) +
         QStringLiteral("/bpm/portal/login.jsp?t=client");
}

QString ReadStartPage() {
  char16_t buffer[1024];
  const std::uint32_t length =
      platform::GetPrivateProfileString(kSection, kStartPageKey, u"", buffer, 1024, kSettingsFile);
  // A missing file, a missing key and an empty value all read as zero characters, so an empty
  // start page cannot be kept.
  if (length == 0) return DefaultStartPage();
  return QString::fromUtf16(buffer, length);
}

bool WriteStartPage(const QString& startPage) {
  return platform::WritePrivateProfileString(
      kSection, kStartPageKey, reinterpret_cast<const char16_t*>(startPage.utf16()), kSettingsFile);
}

// The file the profile layer opens for ".\halwick.ini": in the current folder.
QString SettingsFilePath() { return QDir::current().absoluteFilePath(QStringLiteral("halwick.ini")); }

// When this is false, start-up shows the first-start page instead of opening the start page.
bool SettingsFileExists() { return QFileInfo::exists(SettingsFilePath()); }
