#pragma once
#include "platform/browser/WebBrowser.h"

// The browser control as the program calls it: every member through its dispatch id.
class CExplorer1 : public platform::CWebBrowser {
  Q_OBJECT

 public:
  explicit CExplorer1(QWidget* parent) : platform::CWebBrowser(parent) {}

  void Navigate(const QString& url) {
    Invoke(platform::DISPID_NAVIGATE, platform::DispatchKind::Method,
           {url, QVariant(), QVariant(), QVariant(), QVariant()});
  }
  void ExecWB(int command, int option) {
    Invoke(platform::DISPID_EXECWB, platform::DispatchKind::Method, {command, option});
  }
  QVariant GetApplication() { return Get(platform::DISPID_APPLICATION); }
  int GetWidth() { return Get(platform::DISPID_WIDTH).toInt(); }
  int GetHeight() { return Get(platform::DISPID_HEIGHT).toInt(); }
  void SetRegisterAsBrowser(bool value) {
    Invoke(platform::DISPID_REGISTERASBROWSER, platform::DispatchKind::PropertyPut, {value});
  }

 private:
  QVariant Get(int dispId) {
    QVariant result;
    Invoke(dispId, platform::DispatchKind::PropertyGet, {}, &result);
    return result;
  }
};
