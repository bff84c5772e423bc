// brevet calibrate: shows, sets and removes a printer's calibration, prints the calibration sheet
// and turns what the user measured on it into a calibration.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "brevet/device/CalibrationStore.h"
#include "brevet/device/SheetCalibration.h"
#include "brevet/fill/PrepareTicket.h"
#include "brevet/output/CalibrationSheet.h"
#include "brevet/output/PrintableArea.h"
#include "brevet/template/CLayout.h"
#include "platform/draw/PrinterStatus.h"
#include "tools/brevet/Cli.h"
#include "tools/brevet/PrinterProblem.h"

namespace {

using platform::gdi::CDeviceMode;

// A decimal number: an optional sign, 1 to 6 digits and at most `decimals` digits after a point.
bool IsNumber(std::string_view text, int decimals) {
  // Only one leading sign is stripped: "+-5" keeps "-5", whose whole part then fails the digit
  // test.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // With 1 decimal allowed, "-12.5" gives whole "12" and fraction "5" and passes; ".5" fails on
  // its empty whole part.
  if (whole.empty() || whole.size() > 6 || !digits(whole)) return false;
  if (point == std::string_view::npos) return true;
  // A point must be followed by digits, so "5." is refused; with 0 decimals any fraction is
  // refused, so "10000" passes and "100.0" does not.
  return !fraction.empty() && fraction.size() <= static_cast<std::size_t>(decimals) && digits(fraction);
}

// count numbers separated by commas, each with at most `decimals` decimals; a usage error otherwise.
std::vector<double> Numbers(const cli::CArgs& args, std::string_view option, std::size_t count, int decimals,
                            const char* what) {
  // Numbers is called only after Get(option) has been seen to hold a value, so the dereference has
  // something to read.
  const std::string text = *args.Get(option);
  std::vector<double> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Parsing stops at the first part that is not a number; the count check below then refuses the
    // whole text.
    if (!IsNumber(part, decimals)) break;
    numbers.push_back(std::stod(part));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Counting commas also refuses text after the last wanted number. For count 2, "1,2,x" parses
  // [1, 2] and stops at "x", but its two commas differ from count - 1 = 1, so it is a usage error.
  if (numbers.size() != count || std::count(text.begin(), text.end(), ',') != static_cast<long>(count - 1)) {
    throw cli::CUsageError{"--" + std::string(option) + " takes " + what};
  }
  return numbers;
}

// Rounds to the nearest tenth of a millimetre, the unit the calibration keeps: 2.3 mm gives 23 and
// -3.0 mm gives -30.
int Tenths(double millimetres) { return static_cast<int>(std::lround(millimetres * 10)); }

std::string PartKey(ECalibrationPart part, const std::string& printer) {
  return CalibrationKeyName(part, printer);
}

// The device mode of the sheet: the template's paper (A4 without one) at its true size.
bool SheetMode(const cli::CArgs& args, CDeviceMode& mode) {
  // page points into layout, which lives until the function returns, so it stays valid through the
  // call to CalibrationSheetMode below.
  const CPageLayout* page = nullptr;
  CLayout layout;
  if (const auto templatePath = args.Get("template")) {
    std::string text, error;
    if (!cli::ReadTextFile(*templatePath, text, error)) {
      cli::ShowHostError(error);
      return false;
    }
    bool overLimit = false;
    // An empty file, a template that does not load and a template without a page all give the
    // template-format message, unless loading stopped at a size limit.
    if (text.empty() || !layout.Load(text, &overLimit) || !layout.m_page) {
      cli::ShowMessage(TicketMessageText(overLimit ? ETicketMessage::kTemplateOverLimit
                                                   : ETicketMessage::kTemplateFormat));
      return false;
    }
    page = layout.m_page.get();
  }
  mode = CalibrationSheetMode(page);
  return true;
}

// With machine, only the machine part is read, and a damaged one is an error. Otherwise
// ReadCalibration gives the calibration that is in force and the part it came from.
int Show(const std::string& printer, bool machine) {
  if (machine) {
    const CCalibrationPartReading reading = ReadCalibrationPart(ECalibrationPart::kMachine, printer);
    if (reading.m_state == CCalibrationPartReading::kDamaged) {
      cli::ShowHostError("the calibration in " + PartKey(ECalibrationPart::kMachine, printer) +
                         " is damaged: " + reading.m_problem);
      return cli::kExitMessage;
    }
    if (reading.m_state == CCalibrationPartReading::kAbsent) {
      std::printf("%s: no calibration for the machine\n", printer.c_str());
    } else {
      std::printf("%s: %s, from %s\n", printer.c_str(), DescribeCalibration(reading.m_calibration).c_str(),
                  PartKey(ECalibrationPart::kMachine, printer).c_str());
    }
    return cli::kExitOk;
  }
  const CCalibrationChoice choice = ReadCalibration(printer);
  // Problems found while reading are reported on stderr, but the choice is still shown and the
  // exit status stays OK.
  for (const std::string& problem : choice.m_problems) cli::ShowHostError(problem);
  // The sheet number is the one a sheet printed now carries.
  const int sheet = CalibrationSheetNumber(choice.m_calibration);
  if (!choice.m_source) {
    std::printf("%s: no calibration; sheet number %d\n", printer.c_str(), sheet);
  } else {
    std::printf("%s: %s, from %s; sheet number %d\n", printer.c_str(),
                DescribeCalibration(choice.m_calibration).c_str(), PartKey(*choice.m_source, printer).c_str(),
                sheet);
  }
  return cli::kExitOk;
}

// Changes the part's calibration in one step; problems found on the way are shown first.
int Change(const std::string& printer, ECalibrationPart part, const CCalibrationDecision& decide,
           const std::vector<std::string>* problems = nullptr) {
  std::string error;
  bool refused = false;
  CCalibration stored;
  // The decision runs inside ChangeCalibration; the wrapper keeps a copy of what it accepted, so
  // that the line printed below names the calibration that was stored.
  const bool ok = ChangeCalibration(
      part, printer,
      [&](const CCalibrationPartReading& current, CCalibration& next, std::string& why) {
        if (!decide(current, next, why)) return false;
        stored = next;
        return true;
      },
      error, &refused);
  // The reading problems are shown after the change has run but before its outcome, whether it
  // succeeded or failed.
  if (problems) {
    for (const std::string& problem : *problems) cli::ShowHostError(problem);
  }
  if (!ok) {
    cli::ShowHostError(refused ? "refused: " + error : error);
    // A decision that refuses the new calibration counts as a usage error; any other failure, such
    // as one while storing, counts as a message error.
    return refused ? cli::kExitUsage : cli::kExitMessage;
  }
  std::printf("%s: stored %s in %s\n", printer.c_str(), DescribeCalibration(stored).c_str(),
              PartKey(part, printer).c_str());
  return cli::kExitOk;
}

int PrintSheet(const std::string& printer, const CDeviceMode& mode) {
  // The printer is asked first, and any problem with it ends the run before a sheet is drawn.
  if (const int problem = cli::ReportPrinterProblem(printer); problem != cli::kExitOk) return problem;
  CPrintedSheet printed;
  const bool ok = PrintCalibrationSheet(printer, mode, printed);
  // These problems come from reading the calibration the sheet was printed with, and they are
  // shown even when printing fails.
  for (const std::string& problem : printed.m_printedWith.m_problems) cli::ShowHostError(problem);
  if (!ok) {
    cli::ShowHostError("cannot print on " + printer);
    return cli::kExitMessage;
  }
  const CCalibrationSheet& sheet = printed.m_sheet;
  const CCalibrationChoice& choice = printed.m_printedWith;
  // Sheet sizes and cross positions are in tenths of a millimetre, so a width of 2100 is printed
  // as 210.0 mm.
  std::printf(
      "%s: printed calibration sheet number %d of %.1f x %.1f mm (%s); crosses at %.1f, %.1f mm and %.1f, "
      "%.1f mm\n",
      printer.c_str(), CalibrationSheetNumber(choice.m_calibration), sheet.m_width / 10.0,
      sheet.m_height / 10.0,
      choice.m_source ? DescribeCalibration(choice.m_calibration).c_str() : "no calibration",
      sheet.m_crossX[0] / 10.0, sheet.m_crossY[0] / 10.0, sheet.m_crossX[1] / 10.0, sheet.m_crossY[1] / 10.0);
  return cli::kExitOk;
}

int RunCalibrate(const std::vector<std::string>& argv) {
  const cli::CArgs args =
      cli::ParseArgs(argv, {"printer", "offset", "stretch", "measured", "sheet-number", "template"},
                     {"reset", "machine", "sheet", "force"});
  const std::string printer = cli::Require(args, "printer");
  // The name is checked before anything else, so even showing a calibration refuses a name that
  // cannot be stored.
  if (const std::string problem = CalibrationNameProblem(printer); !problem.empty()) {
    throw cli::CUsageError{problem};
  }
  // offset and stretch together count as a single setting action, so both may be given in one run.
  const bool setting = args.Get("offset") || args.Get("stretch");
  const int actions = (setting ? 1 : 0) + (args.Has("reset") ? 1 : 0) + (args.Has("sheet") ? 1 : 0) +
                      (args.Get("measured") ? 1 : 0);
  // Giving no action at all is allowed and only shows the calibration, further down.
  if (actions > 1) throw cli::CUsageError{"give one of --offset/--stretch, --reset, --sheet and --measured"};
  if (args.Get("template") && !args.Has("sheet") && !args.Get("measured")) {
    throw cli::CUsageError{"--template goes with --sheet or --measured"};
  }
  if (args.Has("sheet") && args.Has("machine")) throw cli::CUsageError{"--sheet prints; it has no --machine"};
  // Both are needed together: --measured without --sheet-number, or --sheet-number without
  // --measured, is a usage error.
  if (args.Get("measured").has_value() != args.Get("sheet-number").has_value()) {
    throw cli::CUsageError{"--measured goes with --sheet-number N, the number printed on the sheet"};
  }
  // Without --machine, every change and every removal goes to the user part.
  const ECalibrationPart part = args.Has("machine") ? ECalibrationPart::kMachine : ECalibrationPart::kUser;

  // Parse everything before anything is changed.
  CCalibration given;
  if (args.Get("offset")) {
    const auto mm = Numbers(args, "offset", 2, 1,
                            "two distances in millimetres with at most one decimal, such as 5.0,-3.0");
    given.m_offsetX = Tenths(mm[0]);
    given.m_offsetY = Tenths(mm[1]);
  }
  if (args.Get("stretch")) {
    const auto parts =
        Numbers(args, "stretch", 2, 0, "two whole numbers in parts per ten thousand, such as 10000,10050");
    given.m_stretchX = static_cast<int>(parts[0]);
    given.m_stretchY = static_cast<int>(parts[1]);
  }
  std::vector<double> measured;
  int sheetNumber = 0;
  if (args.Get("measured")) {
    measured = Numbers(args, "measured", 4, 2,
                       "four distances in millimetres, X1,Y1,X2,Y2, such as 20.5,19.0,190.0,276.5");
    const std::string number = *args.Get("sheet-number");
    if (number.size() != 6 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      throw cli::CUsageError{"--sheet-number takes the six digits printed on the sheet"};
    }
    // Leading zeros are dropped: "004217" becomes 4217.
    sheetNumber = std::stoi(number);
  }

  // Show is reached only after all the checks above, so a bad option is reported even when nothing
  // would change.
  if (!setting && !args.Has("reset") && !args.Has("sheet") && measured.empty()) {
    return Show(printer, args.Has("machine"));
  }
  // A calibration is kept by the printer's name: a name the print system does not know (mistyped,
  // or a queue since removed) would keep it where no ticket ever uses it. Showing and removing
  // stay possible for any name; printing the sheet asks the printer anyway.
  if ((setting || !measured.empty()) && !args.Has("force")) {
    using platform::gdi::EPrinterState;
    // Any other printer state lets the calibration through; only an unknown spooler or queue stops
    // it here.
    const EPrinterState state = platform::gdi::QueryPrinterStatus(printer).m_state;
    if (state == EPrinterState::kNoSpooler || state == EPrinterState::kNoQueue) {
      return cli::ReportPrinterProblem(printer, "; give --force to calibrate it all the same");
    }
  }
  // Removal needs no printer check and no parsed numbers; it only reports whether a calibration
  // was there.
  if (args.Has("reset")) {
    bool removed = false;
    std::string error;
    if (!RemoveCalibration(part, printer, removed, error)) {
      cli::ShowHostError(error);
      return cli::kExitMessage;
    }
    std::printf(removed ? "%s: removed the calibration in %s\n" : "%s: there was no calibration in %s\n",
                printer.c_str(), PartKey(part, printer).c_str());
    return cli::kExitOk;
  }
  if (setting) {
    // What is not given stays as it is in that part; read and written under one lock, so that a
    // change made meanwhile by another run is not lost.
    return Change(
        printer, part, [&](const CCalibrationPartReading& current, CCalibration& next, std::string& error) {
          // Starting from the stored part, when there is one, keeps an offset when only the
          // stretch is given, and the other way round.
          next =
              current.m_state == CCalibrationPartReading::kPresent ? current.m_calibration : CCalibration{};
          if (args.Get("offset")) {
            next.m_offsetX = given.m_offsetX;
            next.m_offsetY = given.m_offsetY;
          }
          if (args.Get("stretch")) {
            next.m_stretchX = given.m_stretchX;
            next.m_stretchY = given.m_stretchY;
          }
          // An empty problem text accepts the new calibration; any other text refuses it and is
          // shown after "refused: ".
          error = CalibrationProblem(next);
          return error.empty();
        });
  }
  // The sheet's device mode is needed both to print the sheet and to read the measurements, since
  // it gives the paper that the crosses were drawn on.
  CDeviceMode mode;
  if (!SheetMode(args, mode)) return cli::kExitMessage;
  if (args.Has("sheet")) return PrintSheet(printer, mode);

  CSheetReadings readings;
  readings.m_sheetNumber = sheetNumber;
  // Numbers has already made sure that measured holds exactly four values, X1, Y1, X2 and Y2, in
  // the order given.
  std::copy(measured.begin(), measured.end(), readings.m_millimetres.begin());
  std::vector<std::string> problems;
  // DecideFromReadings builds the decision and collects its problems; Change applies the decision
  // under its lock and shows those problems.
  const CCalibrationDecision decide =
      DecideFromReadings(part, printer, PaperOfDeviceMode(mode), readings, problems);
  return Change(printer, part, decide, &problems);
}

// Building this object at static initialization registers the verb with CVerb, which finds it by
// name.
const cli::CVerb kCalibrate(
    "calibrate",
    "--printer NAME [--machine] [--force] [--offset X,Y] [--stretch X,Y] | --reset | "
    "--sheet [--template T.xml] | --measured X1,Y1,X2,Y2 --sheet-number N [--template T.xml]",
    &RunCalibrate);

}  // namespace
