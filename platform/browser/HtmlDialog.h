#pragma once
// The frame of a dialog that a page opens with showModalDialog or showModelessDialog: a dialog
// window of the program holding a browser of its own. The dialog's page gets a renderer of its own
// (its browser is not opened by the caller's page, so the two share nothing): the caller's page
// waits in its own renderer while the dialog's page runs.
#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/browser/WebBrowser.h"

namespace platform {

// The features text of a dialog ("dialogWidth:400px; center:yes; ..."): sizes and places in
// pixels (px, pt, em, in, cm, mm), yes/no/1/0/on/off for switches. Unknown or malformed entries
// are ignored, as the old browser did.
struct CDialogFeatures {
  std::optional<int> m_width, m_height, m_left, m_top;
  bool m_center = true;
  bool m_resizable = false;
  static CDialogFeatures Parse(const QString& text);
};

class CHtmlDialog : public QDialog, public IBrowserEventSink {
  Q_OBJECT

 public:
  // done: called once with the dialog page's encoded return value (empty: none) when the dialog
  // closes, whichever way.
  using Done = std::function<void(const QString& returnValue)>;

  CHtmlDialog(CWebBrowser* caller, const QUrl& url, const QString& arguments, const CDialogFeatures& features,
              bool modal, Done done);
  ~CHtmlDialog() override;

  CWebBrowser& Browser() { return *m_browser; }
  void OnBrowserEvent(CWebBrowser& browser, int dispId, QVariantList& args) override;

  // The size the dialog's page gets when the features name none.
  static constexpr int kDefaultWidth = 640;
  static constexpr int kDefaultHeight = 480;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void Finish();
  void Complete(const QString& returnValue, bool close = true);

  CWebBrowser* m_browser = nullptr;
  QPointer<CWebBrowser> m_caller;
  Done m_done;
  bool m_finishing = false;
  bool m_completed = false;
};

}  // namespace platform
