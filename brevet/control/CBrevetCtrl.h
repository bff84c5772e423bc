#pragma once
// The ticket control: holds the two XML texts a page hands over, the template read once, the
// prepared document, the printer chosen last and the preview buffer, and turns each scripted call
// into a job that ends either in the preview, on paper, or in one of its fixed messages.

#include <memory>
#include <string>
#include <string_view>

#include "brevet/control/BrevetIds.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/output/CBasicView.h"
#include "brevet/output/CJsonTrace.h"
#include "brevet/output/Printing.h"
#include "brevet/template/CLayout.h"
#include "platform/ui/CControlBase.h"

class CBrevetCtrl : public platform::ui::CControlBase {
 public:
  static platform::CRefPtr<CBrevetCtrl> Create();

  // Properties (automation strings at this boundary; code-page texts inside).
  std::u16string GetTicketXmlData() const;
  void SetTicketXmlData(std::u16string_view text);
  std::u16string GetTempletXml() const;
  void SetTempletXml(std::u16string_view text);
  std::int16_t GetScale() const { return static_cast<std::int16_t>(m_scale); }
  void SetScale(std::int16_t value);
  std::int16_t GetPageBottomPadding() const { return static_cast<std::int16_t>(m_pageBottomPadding); }
  void SetPageBottomPadding(std::int16_t value);

  // Methods.
  void ShowTicket();
  void PrintTicket();
  void Print();
  void TestLocalFile();
  void AboutBox();

  // The preview's natural size: the whole stack of the current output range (0 x 0 before a fill).
  CSize PreviewExtent() const;

  // For hosts without a user and for tests: where print dialogs and printers come from.
  void SetPrintServices(CPrintServices services) { m_printServices = std::move(services); }
  const CTicketDocument& Document() const { return *m_document; }
  const CLayout* Layout() const { return m_layout.get(); }

 protected:
  CBrevetCtrl();
  ~CBrevetCtrl() override;
  void OnDraw(platform::gdi::CGdiContext& dc, const platform::gdi::CRect& bounds) override;
  platform::gdi::CSize NaturalExtent() const override { return PreviewExtent(); }

 private:
  void DrawPreview();
  bool SetupPrinter();
  void PrintDocument();

  std::string m_ticketXmlData;
  std::string m_templetXml;
  std::unique_ptr<CTicketDocument> m_document;
  std::unique_ptr<CDrawSurface> m_printerDC;
  CCalibration m_printerCalibration;  // of the printer chosen last
  CBasicView m_view;
  int m_scale = 100;
  int m_pageBottomPadding = 0;
  std::unique_ptr<CLayout> m_layout;

  CJsonTrace m_trace;
  CPrintServices m_printServices;
};

// A text file as the test entry point reads it: every line followed by CR LF, bytes unchanged.
// A file that cannot be opened gives an empty text.
std::string ReadTextFile(const std::string& path);
