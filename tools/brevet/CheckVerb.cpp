// brevet check: the mistakes of a template that the control passes over in silence, and with
// --printer the labels of a ticket's first page that the printer cannot reach.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "tools/brevet/Diagnosis.h"
#include "tools/brevet/LabelCheck.h"
#include "tools/brevet/PrinterProblem.h"
#include "tools/brevet/TemplateLint.h"

namespace {

using json = nlohmann::ordered_json;

// Rounds to whole tenths before converting to millimetres: 123.46 tenths becomes 123, then 12.3.
double Mm(double tenths) { return std::round(tenths) / 10.0; }

std::string MmText(double tenths) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", std::round(tenths) / 10.0);
  return buffer;
}

// Any other value, including one for no margins found, reads as "none known".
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

std::string FindingLine(const cli::CLintFinding& finding) {
  std::string line = cli::FileLabel(finding.m_file);
  // A finding with no line number is shown as "T.xml: what"; one with a line number as "T.xml:12:
  // what".
  if (finding.m_line > 0) line += ":" + std::to_string(finding.m_line);
  return line + ": " + finding.m_what;
}

json FindingsJson(const std::vector<cli::CLintFinding>& findings) {
  json list = json::array();
  for (const cli::CLintFinding& f : findings) {
    list.push_back({{"file", cli::FileLabel(f.m_file)}, {"line", f.m_line}, {"what", f.m_what}});
  }
  return list;
}

// Where the labels of the first page land on the printer's paper; the object of --json, or lines.
int CheckPrinter(const cli::CArgs& args, const cli::CLintInput& templateFile, const cli::CLintInput& dataFile,
                 const std::string& printer, json& result) {
  // Without the options, the scale is 100 and the bottom padding is 0.
  const int scale = cli::ShortNumberOption(args, "scale", 100);
  const int padding = cli::ShortNumberOption(args, "bottom-padding", 0);
  CTicketDocument document;
  // PrepareTicket shows its own messages on failure, so this path only returns the status.
  if (!cli::PrepareTicket(templateFile.m_path, templateFile.m_text, dataFile.m_path, dataFile.m_text,
                          document)) {
    return cli::kExitMessage;
  }
  // The ticket is prepared before the printer is asked, so a bad template or bad data is reported
  // even when the printer is unknown.
  if (const int problem = cli::ReportPrinterProblem(printer); problem != cli::kExitOk) return problem;
  const cli::CLabelCheck check = cli::CheckLabels(document, printer, scale, padding);

  const CPaperRect& area = check.m_printable;
  // In JSON mode this function only fills result; RunCheck prints the whole object once, together
  // with the lint findings.
  if (args.Has("json")) {
    json outside = json::array();
    for (const COutsideLabel& o : check.m_outside) {
      outside.push_back({{"page", o.m_page},
                         {"label", platform::CodePageToUtf8(o.m_name)},
                         {"edge", o.m_edge},
                         {"mm", o.m_beyond / 10.0}});
    }
    const CCalibration& c = check.m_calibration;
    result["printer"] = printer;
    result["paper"] = {{"width", Mm(check.m_paper.PageWidth())}, {"height", Mm(check.m_paper.PageHeight())}};
    result["printable"] = {{"left", Mm(area.m_left)},
                           {"top", Mm(area.m_top)},
                           {"right", Mm(area.m_right)},
                           {"bottom", Mm(area.m_bottom)},
                           {"source", Source(check.m_marginsFound)}};
    result["calibration"] = {{"offsetX", c.m_offsetX / 10.0},
                             {"offsetY", c.m_offsetY / 10.0},
                             {"stretchX", c.m_stretchX},
                             {"stretchY", c.m_stretchY}};
    result["outside"] = std::move(outside);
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
  // A label outside the printable area is a message error, just as a lint finding is.
  return check.m_outside.empty() ? cli::kExitOk : cli::kExitMessage;
}

int RunCheck(const std::vector<std::string>& argv) {
  const cli::CArgs args =
      cli::ParseArgs(argv, {"template", "data", "printer", "scale", "bottom-padding"}, {"json"});
  cli::CLintInput templateFile{cli::Require(args, "template"), {}};
  // An empty path means no data; the lint then looks at the template alone.
  cli::CLintInput dataFile{args.Get("data").value_or(""), {}};
  const auto printer = args.Get("printer");
  // Placing labels needs a filled ticket, hence data; scale and padding only matter when a printer
  // is given.
  if (printer && dataFile.m_path.empty())
    throw cli::CUsageError{"--printer needs --data: the ticket to place"};
  if (!printer && (args.Get("scale") || args.Get("bottom-padding"))) {
    throw cli::CUsageError{"--scale and --bottom-padding go with --printer"};
  }
  std::string error;
  if (!cli::ReadTextFile(templateFile.m_path, templateFile.m_text, error) ||
      (!dataFile.m_path.empty() && !cli::ReadTextFile(dataFile.m_path, dataFile.m_text, error))) {
    cli::ShowHostError(error);
    return cli::kExitMessage;
  }

  const std::vector<cli::CLintFinding> findings = cli::LintTemplate(templateFile, dataFile);
  json result = json::object();
  if (args.Has("json")) {
    result["template"] = cli::FileLabel(templateFile.m_path);
    if (!dataFile.m_path.empty()) result["data"] = cli::FileLabel(dataFile.m_path);
    result["problems"] = FindingsJson(findings);
  } else {
    for (const cli::CLintFinding& finding : findings) std::printf("%s\n", FindingLine(finding).c_str());
  }
  // The lint findings set the status first; the printer check can only raise it.
  int status = findings.empty() ? cli::kExitOk : cli::kExitMessage;
  if (printer) {
    const int placed = CheckPrinter(args, templateFile, dataFile, *printer, result);
    // std::max keeps the larger of the two exit codes.
    status = std::max(status, placed);
    // result holds "printer" only once CheckPrinter got as far as the label check, so without it
    // the failure came earlier and its message is already on stderr.
    if (placed == cli::kExitUsage || (placed != cli::kExitOk && !result.contains("printer"))) {
      // The printer could not be asked: what there is to say was said on stderr.
      if (args.Has("json")) std::printf("%s\n", result.dump().c_str());
      return placed;
    }
  } else if (!args.Has("json") && findings.empty()) {
    std::printf("%s: no problem found\n", cli::FileLabel(templateFile.m_path).c_str());
  }
  // The single JSON object is printed last, after the lint and the printer results have both been
  // added to it.
  if (args.Has("json")) std::printf("%s\n", result.dump().c_str());
  return status;
}

const cli::CVerb kCheck(
    "check", "--template T.xml [--data D.xml] [--printer NAME [--scale N] [--bottom-padding N]] [--json]",
    &RunCheck);

}  // namespace
