/*
 * Tells whether the pop-up blocker is off: only when the current user's "PopupMgr" setting reads
 * "no", in any letter case; without registry support, never.
 */
#include "platform/browser/WebBrowser.h"

#ifdef PLATFORM_HAVE_REGISTRY
#include "platform/registry/Registry.h"
#endif

namespace platform {

bool PopupBlockerOff() {
#ifdef PLATFORM_HAVE_REGISTRY
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\New Windows", KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  std::u16string value;
  // A missing or unreadable value counts as the blocker being on.
  const bool off = RegQueryStringValue(key, "PopupMgr", &value) == ERROR_SUCCESS &&
                   QString::fromStdU16String(value).compare(QStringLiteral("no"), Qt::CaseInsensitive) == 0;
  RegCloseKey(key);
  return off;
#else
  return false;
#endif
}

}  // namespace platform
