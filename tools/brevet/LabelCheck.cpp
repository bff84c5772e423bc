#include "tools/brevet/LabelCheck.h"

#include <cstdio>
#include <memory>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/output/CalibrationStore.h"
#include "brevet/output/Printing.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"
#include "tools/brevet/ControlSession.h"

namespace cli {

bool PrepareTicket(const std::string& templatePath, const std::string& dataPath, CTicketDocument& document) {
  std::string templateText, dataText, error;
  if (!ReadTextFile(templatePath, templateText, error) || !ReadTextFile(dataPath, dataText, error)) {
    ShowHostError(error);
    return false;
  }
  // The control's checks, in its order and with its texts.
  if (templateText.empty()) {
    ShowMessage(platform::Utf8ToCodePage("对不起，打印模板未设置！"));
    return false;
  }
  if (dataText.empty()) {
    ShowMessage(platform::Utf8ToCodePage("对不起，打印数据为空！"));
    return false;
  }
  CLayout layout;
  if (!layout.Load(templateText)) {
    ShowMessage(platform::Utf8ToCodePage("对不起，模板格式错误！"));
    return false;
  }
  auto dataSet = std::make_unique<CXMLDataSet>();
  if (!dataSet->Load(dataText)) {
    ShowMessage(platform::Utf8ToCodePage("对不起，打印数据格式错误！"));
    return false;
  }
  document.ResetPages();
  document.FillDocument(layout, *dataSet);
  return true;
}

CLabelCheck CheckLabels(const CTicketDocument& document, const std::string& printer, int scale,
                        int pageBottomPadding, bool reportCalibration) {
  CLabelCheck check;
  // The device mode a command-line print asks for: the printer's default, then the template's paper.
  platform::gdi::CDeviceMode mode;
  if (document.m_pageSettings) ApplyPaperSetup(mode, *document.m_pageSettings, scale, pageBottomPadding);
  check.m_paper = PaperOfDeviceMode(mode);
  platform::gdi::CPrinterMargins margins;
  check.m_marginsFound =
      platform::gdi::QueryPrinterMargins(printer, check.m_paper.m_width, check.m_paper.m_length, margins);
  check.m_printerKnown = check.m_marginsFound != platform::gdi::EMarginsFound::kNoPrinter;
  if (check.m_marginsFound != platform::gdi::EMarginsFound::kMediaList &&
      check.m_marginsFound != platform::gdi::EMarginsFound::kCustom) {
    margins = {};
  }
  check.m_printable = PrintableRect(check.m_paper, margins);
  const CCalibrationChoice choice = ReadCalibration(printer);
  if (reportCalibration) {
    for (const std::string& problem : choice.m_problems) ShowHostError(problem);
  }
  check.m_calibration = choice.m_calibration;
  check.m_outside =
      FindLabelsOutside(document, PrintOutputScale(scale), mode, check.m_calibration, check.m_printable);
  return check;
}

int ShortNumberOption(const CArgs& args, std::string_view name, int fallback) {
  if (!args.Get(name)) return fallback;
  return ShortOption(args, name).I2();
}

}  // namespace cli
