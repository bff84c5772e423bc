// brevet check: the labels of a ticket's first page that a printer cannot reach.

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "tools/brevet/LabelCheck.h"
#include "tools/brevet/PrinterProblem.h"

namespace {

using json = nlohmann::ordered_json;

double Mm(double tenths) { return std::round(tenths) / 10.0; }

std::string MmText(double tenths) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", std::round(tenths) / 10.0);
  return buffer;
}

const char* Source(platform::gdi::EMarginsFound found) {
  switch (found) {
    case platform::gdi::EMarginsFound::kMediaList:
      return "media list";
    case platform::gdi::EMarginsFound::kCustom:
      return "custom size margins";
    default:
      return "none known";
  }
}

int RunCheck(const std::vector<std::string>& argv) {
  const cli::CArgs args =
      cli::ParseArgs(argv, {"template", "data", "printer", "scale", "bottom-padding"}, {"json"});
  const std::string templatePath = cli::Require(args, "template");
  const std::string dataPath = cli::Require(args, "data");
  const std::string printer = cli::Require(args, "printer");
  const int scale = cli::ShortNumberOption(args, "scale", 100);
  const int padding = cli::ShortNumberOption(args, "bottom-padding", 0);
  CTicketDocument document;
  if (!cli::PrepareTicket(templatePath, dataPath, document)) return cli::kExitMessage;
  if (const int problem = cli::ReportPrinterProblem(printer); problem != cli::kExitOk) return problem;
  const cli::CLabelCheck check = cli::CheckLabels(document, printer, scale, padding);

  const CPaperRect& area = check.m_printable;
  if (args.Has("json")) {
    json outside = json::array();
    for (const COutsideLabel& o : check.m_outside) {
      outside.push_back({{"page", o.m_page},
                         {"label", platform::CodePageToUtf8(o.m_name)},
                         {"edge", o.m_edge},
                         {"mm", o.m_beyond / 10.0}});
    }
    const CCalibration& c = check.m_calibration;
    const json result{
        {"printer", printer},
        {"paper", {{"width", Mm(check.m_paper.PageWidth())}, {"height", Mm(check.m_paper.PageHeight())}}},
        {"printable",
         {{"left", Mm(area.m_left)},
          {"top", Mm(area.m_top)},
          {"right", Mm(area.m_right)},
          {"bottom", Mm(area.m_bottom)},
          {"source", Source(check.m_marginsFound)}}},
        {"calibration",
         {{"offsetX", c.m_offsetX / 10.0},
          {"offsetY", c.m_offsetY / 10.0},
          {"stretchX", c.m_stretchX},
          {"stretchY", c.m_stretchY}}},
        {"outside", std::move(outside)}};
    std::printf("%s\n", result.dump().c_str());
  } else {
    std::printf("%s: paper %s x %s mm, printable from %s to %s mm across and %s to %s mm down (%s); %s\n",
                printer.c_str(), MmText(check.m_paper.PageWidth()).c_str(),
                MmText(check.m_paper.PageHeight()).c_str(), MmText(area.m_left).c_str(),
                MmText(area.m_right).c_str(), MmText(area.m_top).c_str(), MmText(area.m_bottom).c_str(),
                Source(check.m_marginsFound),
                check.m_calibration.IsIdentity()
                    ? "no calibration"
                    : ("calibration " + DescribeCalibration(check.m_calibration)).c_str());
    for (const COutsideLabel& o : check.m_outside) std::printf("%s\n", DescribeOutside(o).c_str());
    if (check.m_outside.empty()) std::printf("every printable label of page 1 fits\n");
  }
  return check.m_outside.empty() ? cli::kExitOk : cli::kExitMessage;
}

const cli::CVerb kCheck(
    "check", "--template T.xml --data D.xml --printer NAME [--scale N] [--bottom-padding N] [--json]",
    &RunCheck);

}  // namespace
