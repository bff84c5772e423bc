#pragma once
#include "platform/browser/WebBrowser.h"

// The browser control of a view. The program calls its typed members; pages and hosts that
// know only dispatch ids go through Invoke.
class CExplorer1 : public platform::CWebBrowser {
  Q_OBJECT

 public:
  explicit CExplorer1(QWidget* parent) : platform::CWebBrowser(parent) {}
};
