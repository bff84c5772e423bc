/*
 * Sets up the browser engine for the process through environment switches and registered schemes,
 * starts its hosting objects, and makes SIGPIPE harmless. PrepareBrowserEngine must run before the
 * engine starts, because it edits QTWEBENGINE_CHROMIUM_FLAGS. InitBrowserHosting needs an
 * application instance and a default profile, and it creates the control-host and page-habits
 * singletons. StartNetworking and StopNetworking work as a pair: the first saves the previous
 * SIGPIPE disposition in g_previousPipe and ignores the signal, and the second restores it.
 * g_networking makes repeated calls to either one do nothing.
 */
#include "platform/browser/BrowserEngine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEngineProfile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/browser/ControlHost.h"
#include "platform/browser/PageHabits.h"

#ifdef PLATFORM_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {
namespace {

// False when there is no XCB support, no DISPLAY, or the connection reports an error; otherwise
// true if the server offers DRI3 or DRI2.
bool DisplayHasDirectRendering() {
#ifdef PLATFORM_HAVE_XCB
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  if (connection == nullptr) return false;
  bool found = false;
  if (xcb_connection_has_error(connection) == 0) {
    // Xvfb and most remote servers offer neither extension; a GPU-backed server offers one.
    for (const char* name : {"DRI3", "DRI2"}) {
      xcb_query_extension_cookie_t cookie =
          xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
      if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
        found = found || reply->present != 0;
        // XCB allocates each reply, and the caller frees it.
        std::free(reply);
      }
    }
  }
  xcb_disconnect(connection);
  return found;
#else
  return false;
#endif
}

// Decided in this order: the PLATFORM_BROWSER_GPU override (any other value falls through), the
// offscreen platform, a missing /dev/dri, a Wayland display, and finally the X extension probe.
bool UseGpu() {
  if (const char* choice = std::getenv("PLATFORM_BROWSER_GPU")) {
    if (std::strcmp(choice, "on") == 0) return true;
    if (std::strcmp(choice, "off") == 0) return false;
  }
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  // Only a prefix is compared, so platform arguments after the name still count as offscreen.
  if (qpa != nullptr && std::strncmp(qpa, "offscreen", 9) == 0) return false;
  if (access("/dev/dri", F_OK) != 0) return false;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '\0') {
    return true;
  }
  return DisplayHasDirectRendering();
}

void AppendSwitch(std::string& flags, const char* name) {
  // A switch already present, including one the user set, is not added again; the check is a
  // substring search over the whole string.
  if (flags.find(name) != std::string::npos) return;
  if (!flags.empty()) flags += ' ';
  flags += name;
}

}  // namespace

void PrepareBrowserEngine(const char* programName) {
  std::string flags;
  // Switches already in the environment are kept, and the new ones are appended after them.
  if (const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = existing;
  // The engine would otherwise fetch updates, safe-browsing lists and the like on its own.
  for (const char* name : {"--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--no-first-run", "--no-default-browser-check", "--disable-domain-reliability"}) {
    AppendSwitch(flags, name);
  }
  if (!UseGpu()) AppendSwitch(flags, "--disable-gpu");
  if (geteuid() == 0) {
    // The switch alone: the engine's own variable for it would have it say so a second time.
    AppendSwitch(flags, "--no-sandbox");
    static bool said = false;
    if (!said) {
      said = true;
      std::fprintf(stderr, "%s: running as root, so the browser engine runs without its sandbox\n",
                   programName != nullptr ? programName : "browser");
    }
  }
  // Overwrites the variable with the merged switches.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  // The engine describes its graphics set-up on stderr at every start; QT_LOGGING_RULES still
  // turns it on.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  CControlHost::RegisterScheme();
  CPageHabits::RegisterScheme();
}

bool InitBrowserHosting() {
  // Both must exist before the singletons are made: the control host installs its scheme handler
  // on the default profile.
  if (QCoreApplication::instance() == nullptr || QWebEngineProfile::defaultProfile() == nullptr) return false;
  CControlHost::Instance();
  CPageHabits::Instance();
  return true;
}

namespace {
struct sigaction g_previousPipe {};
bool g_networking = false;
}  // namespace

bool StartNetworking() {
  if (g_networking) return true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The old disposition is saved so that StopNetworking can put it back. If sigaction fails,
  // nothing is marked as started, so a later call tries again.
  if (sigaction(SIGPIPE, &ignore, &g_previousPipe) != 0) return false;
  g_networking = true;
  return true;
}

void StopNetworking() {
  if (!g_networking) return;
  sigaction(SIGPIPE, &g_previousPipe, nullptr);
  g_networking = false;
}

}  // namespace platform
