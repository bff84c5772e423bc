// brevet calibrate without a printer queue: values shown, set, refused and removed, per user and
// for the machine.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "BrevetRun.h"

namespace fs = std::filesystem;

namespace {

class CalibrateCli : public CCliFolderTest {
 protected:
  CalibrateCli() : CCliFolderTest("calibrate") {}
  // "front" is no printer CUPS knows: --force calibrates it all the same.
  CRun Calibrate(const std::string& args, const char* force = " --force") {
    return RunBrevet("calibrate --printer front" + std::string(force) + " " + args, m_dir,
                     "PLATFORM_REGISTRY='" + (m_dir / "user").string() + "' PLATFORM_MACHINE_REGISTRY='" +
                         (m_dir / "machine").string() + "'");
  }
  // The calibration in force as shown, and the number of a sheet printed with it.
  std::pair<std::string, std::string> InForce() {
    const std::string out = Calibrate("").m_out;
    std::smatch match;
    if (!std::regex_match(out, match, std::regex("front: (.*); sheet number ([0-9]{6})\n"))) return {out, ""};
    return {match[1], match[2]};
  }
};

TEST_F(CalibrateCli, SetShowAndReset) {
  EXPECT_EQ(InForce().first, "no calibration");
  CRun run = Calibrate("--offset 5.0,-3");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_out,
            "front: stored offset +5.0 mm, -3.0 mm; stretch 10000, 10000 (+0.00 %, +0.00 %) in "
            "HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\front\n");
  // A stretch alone keeps the offset.
  ASSERT_EQ(Calibrate("--stretch 10050,9990").m_status, 0);
  EXPECT_EQ(InForce().first,
            "offset +5.0 mm, -3.0 mm; stretch 10050, 9990 (+0.50 %, -0.10 %), from "
            "HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\front");

  // The machine's calibration counts only where the user has none.
  ASSERT_EQ(Calibrate("--machine --offset -1.5,0").m_status, 0);
  EXPECT_NE(Calibrate("").m_out.find("from HKEY_CURRENT_USER"), std::string::npos);
  EXPECT_NE(Calibrate("--machine").m_out.find("offset -1.5 mm, +0.0 mm"), std::string::npos);
  run = Calibrate("--reset");
  EXPECT_EQ(run.m_out,
            "front: removed the calibration in HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\front\n");
  EXPECT_EQ(InForce().first,
            "offset -1.5 mm, +0.0 mm; stretch 10000, 10000 (+0.00 %, +0.00 %), from "
            "HKEY_LOCAL_MACHINE\\Software\\Brevet\\Calibration\\front");
  ASSERT_EQ(Calibrate("--machine --reset").m_status, 0);
  EXPECT_EQ(InForce().first, "no calibration");
  EXPECT_EQ(Calibrate("--reset").m_out,
            "front: there was no calibration in HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\front\n");
}

TEST_F(CalibrateCli, RefusedValuesChangeNothing) {
  ASSERT_EQ(Calibrate("--offset 1.0,1.0").m_status, 0);
  struct Case {
    const char* args;
    const char* says;
  };
  for (const Case& c : {
           // Beyond the limits: mistakes, never a printer.
           Case{"--offset 50.1,0", "beyond 50 mm"},
           Case{"--offset 0,-50.1", "beyond 50 mm"},
           Case{"--stretch 10501,10000", "beyond 5 %"},
           Case{"--stretch 10000,9499", "beyond 5 %"},
           Case{"--stretch 0,10000", "beyond 5 %"},
           // Not numbers of the kind asked for.
           Case{"--offset 5.05,0", "at most one decimal"},
           Case{"--offset 5", "two distances"},
           Case{"--offset 5,6,7", "two distances"},
           Case{"--offset 5,", "two distances"},
           Case{"--offset a,b", "two distances"},
           Case{"--stretch 100.5,100", "whole numbers"},
           Case{"--measured 20,20,190 --sheet-number 100000", "four distances"},
           Case{"--measured 20,20,190,277", "--sheet-number"},
           Case{"--measured 20,20,190,277 --sheet-number 12345", "six digits"},
           Case{"--sheet-number 123456", "--sheet-number"},
           Case{"--offset 1,1 --reset", "one of"},
       }) {
    const CRun run = Calibrate(c.args);
    EXPECT_EQ(run.m_status, 2) << c.args;
    EXPECT_NE(run.m_err.find(c.says), std::string::npos) << c.args << ": " << run.m_err;
  }
  // Readings no printer can give, from a sheet of the calibration in force.
  const std::string sheet = " --sheet-number " + InForce().second;
  for (const Case& c :
       {Case{"--measured 20,20,20,277", "right of and below"}, Case{"--measured 90,20,260,277", "50 mm"}}) {
    const CRun run = Calibrate(c.args + sheet);
    EXPECT_EQ(run.m_status, 2) << c.args;
    EXPECT_NE(run.m_err.find(c.says), std::string::npos) << c.args << ": " << run.m_err;
  }
  EXPECT_NE(Calibrate("").m_out.find("offset +1.0 mm, +1.0 mm; stretch 10000, 10000"), std::string::npos);
  // The boundaries themselves are accepted.
  EXPECT_EQ(Calibrate("--offset 50.0,-50 --stretch 9500,10500").m_status, 0);
}

// Readings are solved against the calibration their sheet was printed with, named by its number:
// entered twice, the second time finds another calibration in force and changes nothing. A sheet
// of the calibration in force again (the first one restored) matches again.
TEST_F(CalibrateCli, ReadingsOfASheetCountOnce) {
  ASSERT_EQ(Calibrate("--offset 1.6,0").m_status, 0);
  const auto [before, sheet] = InForce();
  ASSERT_FALSE(sheet.empty()) << before;
  // The printer put the crosses (20, 20) and (190, 277) mm 1.6 mm further right than asked.
  const std::string readings = "--measured 21.6,20,191.6,277 --sheet-number " + sheet;
  CRun run = Calibrate(readings);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(run.m_out.find("stored offset +0.0 mm, +0.0 mm"), std::string::npos) << run.m_out;
  const auto after = InForce();
  EXPECT_NE(after.second, sheet);

  run = Calibrate(readings);
  EXPECT_EQ(run.m_status, 2);
  EXPECT_NE(run.m_err.find("sheet number " + sheet + " was not printed with the calibration in force now"),
            std::string::npos)
      << run.m_err;
  EXPECT_EQ(InForce(), after) << "nothing changed";

  ASSERT_EQ(Calibrate("--offset 1.6,0").m_status, 0);
  EXPECT_EQ(InForce().second, sheet);
  EXPECT_EQ(Calibrate(readings).m_status, 0);
}

// Calibrating a name the print system cannot vouch for would keep the correction where no ticket
// may use it: refused, unless forced; showing and removing stay possible. (Without a spooler here;
// a spooler that knows no such queue is tried with the real queues.)
TEST_F(CalibrateCli, APrinterThePrintSystemCannotVouchForIsRefusedUnlessForced) {
  const std::string env =
      "PLATFORM_REGISTRY='" + (m_dir / "user").string() + "' CUPS_SERVER=/nonexistent/cups.sock";
  for (const char* args :
       {"--offset 1,1", "--stretch 10010,10000", "--measured 20,20,190,277 --sheet-number 123456"}) {
    const CRun run = RunBrevet("calibrate --printer front " + std::string(args), m_dir, env);
    EXPECT_EQ(run.m_status, 1) << args;
    EXPECT_NE(run.m_err.find("打印系统（CUPS）没有运行"), std::string::npos) << args << ": " << run.m_err;
    EXPECT_NE(run.m_err.find("; give --force to calibrate it all the same\n"), std::string::npos)
        << run.m_err;
  }
  EXPECT_EQ(InForce().first, "no calibration");
  EXPECT_EQ(RunBrevet("calibrate --printer front", m_dir, env).m_status, 0);
  EXPECT_EQ(RunBrevet("calibrate --printer front --reset", m_dir, env).m_status, 0);
  EXPECT_EQ(RunBrevet("calibrate --printer front --force --offset 1,1", m_dir, env).m_status, 0);
  EXPECT_NE(InForce().first.find("offset +1.0 mm, +1.0 mm"), std::string::npos);
}

TEST_F(CalibrateCli, ADamagedCalibrationIsSaidAndNotUsed) {
  fs::create_directories(m_dir / "user");
  std::ofstream(m_dir / "user" / "user.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\front]\n"
         "\"OffsetX\"=dword:00000032\n\"OffsetY\"=dword:00000000\n\"StretchX\"=dword:00004e20\n"
         "\"StretchY\"=dword:00002710\n";
  const CRun run = Calibrate("");
  EXPECT_EQ(run.m_status, 0);
  EXPECT_NE(run.m_out.find("front: no calibration;"), std::string::npos) << run.m_out;
  EXPECT_NE(run.m_err.find("is damaged and is not used: a stretch of 20000, 10000"), std::string::npos)
      << run.m_err;
}

}  // namespace
