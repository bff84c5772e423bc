#pragma once
#include <QWidget>
#include <functional>

#include "client/Explorer1.h"

// The frame's only child: holds the browser control and handles its events. It fits the window it
// sits in to its page; what else its page asks of the frame it says through its signals.
class CWebBrowserView : public QWidget, public platform::IBrowserEventSink {
  Q_OBJECT

 public:
  // Makes the window for a page's new window and hands back its view; null refuses the window.
  using NewWindow = std::function<CWebBrowserView*(CWebBrowserView& opener)>;

  CWebBrowserView(QWidget* parent, NewWindow newWindow);
  ~CWebBrowserView() override;

  CExplorer1& Browser() { return m_wndBrowser; }
  void FitFrameToBrowser();

  void OnBrowserEvent(platform::CWebBrowser& browser, int dispId, QVariantList& args) override;

 signals:
  void TitleChanged(const QString& title);
  void CloseRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnNewWindow2(QVariantList& args);
  void OnTitleChange(const QVariant& text);

  NewWindow m_newWindow;
  CExplorer1 m_wndBrowser;
  bool m_bSkipNextSize = false;
};
