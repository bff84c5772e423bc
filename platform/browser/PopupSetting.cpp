#include "platform/browser/WebBrowser.h"

namespace platform {

bool PopupBlockerOff() {
  return false;
}

}  // namespace platform
