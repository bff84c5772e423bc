#pragma once
#include <QWidget>

#include "client/Explorer1.h"

class CMainFrame;

// The frame's only child: holds the browser control and handles its events.
class CWebBrowserView : public QWidget, public platform::IBrowserEventSink {
  Q_OBJECT

 public:
  explicit CWebBrowserView(QWidget* parent);
  ~CWebBrowserView() override;

  CExplorer1& Browser() { return m_wndBrowser; }
  void FitFrameToBrowser();

  void OnBrowserEvent(platform::CWebBrowser& browser, int dispId, QVariantList& args) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CMainFrame* ParentFrame() const;
  void OnNewWindow2(QVariantList& args);
  void OnTitleChange(const QVariant& text);
  void OnWindowClosing();

  CExplorer1 m_wndBrowser;
  bool m_bSkipNextSize = false;
};
