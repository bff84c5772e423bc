// Printer calibration: the limits, what registry values mean, which part wins, the solution from
// measured crosses, the sheet's plan, the check of labels against a printer's reach and the
// calibration on paper in a print job.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "brevet/device/CalibrationStore.h"
#include "brevet/output/CalibrationSheet.h"
#include "brevet/output/PrintableArea.h"
#include "brevet/output/Printing.h"
#include "platform/registry/Registry.h"
#include "tests/brevet/output/CRecordingSurface.h"
#include "tests/brevet/output/DocumentBuilder.h"

namespace gdi = platform::gdi;

namespace {

// Offsets are in tenths of a millimetre and may lie within ±500 (±50 mm). Stretches are parts in
// ten thousand and may lie from 9500 to 10500 (±5 %), both bounds included. Each case one step
// past a bound is refused, as are a zero stretch and a negative one.
TEST(Calibration, LimitsRefuseMistakesAndKeepTheirBoundaries) {
  struct Case {
    CCalibration calibration;
    bool accepted;
  };
  for (const Case& c : {Case{{500, -500, 9500, 10500}, true}, Case{{-500, 500, 10500, 9500}, true},
                        Case{{501, 0, 10000, 10000}, false}, Case{{0, -501, 10000, 10000}, false},
                        Case{{0, 0, 9499, 10000}, false}, Case{{0, 0, 10000, 10501}, false},
                        Case{{0, 0, 0, 10000}, false}, Case{{0, 0, -10000, 10000}, false}}) {
    // An empty string means the calibration is accepted; any other string is the reason it is
    // refused.
    const std::string problem = CalibrationProblem(c.calibration);
    EXPECT_EQ(problem.empty(), c.accepted) << DescribeCalibration(c.calibration) << ": " << problem;
  }
  // Worked conversions: 50 is +5.0 mm, -30 is -3.0 mm, 10100 is +1.00 % and 9950 is -0.50 %.
  EXPECT_EQ(DescribeCalibration({50, -30, 10100, 9950}),
            "offset +5.0 mm, -3.0 mm; stretch 10100, 9950 (+1.00 %, -0.50 %)");
  // Zero is shown with a plus sign, and -5 tenths is -0.5 mm.
  EXPECT_EQ(DescribeCalibration({-5, 0, 10000, 10000}),
            "offset -0.5 mm, +0.0 mm; stretch 10000, 10000 (+0.00 %, +0.00 %)");
}

// Copies the four bytes of the int in host order, so a negative number is stored as its
// two's-complement bit pattern, the way the registry holds it.
CRegistryValue Dword(std::int32_t value) {
  CRegistryValue v{platform::REG_DWORD, std::vector<std::uint8_t>(4)};
  std::memcpy(v.m_data.data(), &value, 4);
  return v;
}

// The four values are read as OffsetX, OffsetY, StretchX, StretchY, as the problem names show. No
// values at all means kAbsent. A missing value, a wrong type or size, or a value past a limit
// makes the whole part kDamaged, with a message naming the value or the limit.
TEST(CalibrationValues, DamagedValuesMeanNoCalibration) {
  using State = CCalibrationPartReading::EState;
  // This is four bytes, the size of a DWORD, so only its type makes it damaged.
  const CRegistryValue text{platform::REG_SZ, {'5', 0, 0, 0}};
  // This has the DWORD type but only two bytes.
  const CRegistryValue shortDword{platform::REG_DWORD, {1, 0}};
  const CRegistryValue qword{platform::REG_QWORD, std::vector<std::uint8_t>(8)};
  struct Case {
    const char* what;
    CCalibrationValues values;
    State state;
    // An empty problemNames is found in any string, so cases that are fine need no particular
    // message.
    const char* problemNames;  // a word the problem must name
  };
  const Case cases[] = {
      {"a whole calibration, negative offsets in two's complement",
       {Dword(50), Dword(-30), Dword(10100), Dword(9950)},
       State::kPresent,
       ""},
      {"no values at all", {}, State::kAbsent, ""},
      {"one value missing", {Dword(50), Dword(-30), std::nullopt, Dword(10000)}, State::kDamaged, "StretchX"},
      {"a string", {Dword(50), text, Dword(10000), Dword(10000)}, State::kDamaged, "OffsetY"},
      {"two bytes", {shortDword, Dword(0), Dword(10000), Dword(10000)}, State::kDamaged, "OffsetX"},
      {"a quadword", {Dword(0), Dword(0), Dword(10000), qword}, State::kDamaged, "StretchY"},
      {"an offset beyond 50 mm",
       {Dword(5000), Dword(0), Dword(10000), Dword(10000)},
       State::kDamaged,
       "50 mm"},
      {"a stretch of 0", {Dword(0), Dword(0), Dword(0), Dword(10000)}, State::kDamaged, "5 %"},
      {"a stretch of -1", {Dword(0), Dword(0), Dword(10000), Dword(-1)}, State::kDamaged, "5 %"},
      // The extremes of a DWORD: their magnitudes are no int.
      {"the smallest offset",
       {Dword(INT32_MIN), Dword(0), Dword(10000), Dword(10000)},
       State::kDamaged,
       "-214748364.8 mm"},
      {"the smallest stretch", {Dword(0), Dword(0), Dword(INT32_MIN), Dword(10000)}, State::kDamaged, "5 %"},
      {"the largest stretch", {Dword(0), Dword(0), Dword(10000), Dword(INT32_MAX)}, State::kDamaged, "5 %"},
  };
  for (const Case& c : cases) {
    const CCalibrationPartReading reading = CalibrationFromValues(c.values);
    EXPECT_EQ(reading.m_state, c.state) << c.what;
    EXPECT_NE(reading.m_problem.find(c.problemNames), std::string::npos)
        << c.what << ": " << reading.m_problem;
  }
  // A present reading keeps the stored numbers unchanged, including the negative offsets.
  EXPECT_EQ(CalibrationFromValues({Dword(50), Dword(-30), Dword(10100), Dword(9950)}).m_calibration,
            (CCalibration{50, -30, 10100, 9950}));
}

// ChooseCalibration takes the printer name, then the user part, then the machine part. The user
// part wins when present. A damaged user part is reported, with its key path, and skipped in
// favour of the machine part. With neither usable, the result is the identity and m_source tests
// false.
TEST(CalibrationValues, TheUsersWinsAndADamagedPartIsSaidAndSkipped) {
  using R = CCalibrationPartReading;
  // A default-constructed reading is used here as a part with nothing stored.
  const R none;
  const R user{R::kPresent, {10, 20, 10000, 10000}, ""};
  const R machine{R::kPresent, {-10, -20, 10050, 10050}, ""};
  const R damaged{R::kDamaged, {}, "OffsetX is missing"};

  CCalibrationChoice c = ChooseCalibration("q", user, machine);
  EXPECT_EQ(c.m_calibration, user.m_calibration);
  EXPECT_EQ(c.m_source, ECalibrationPart::kUser);
  EXPECT_TRUE(c.m_problems.empty());

  c = ChooseCalibration("q", none, machine);
  EXPECT_EQ(c.m_calibration, machine.m_calibration);
  EXPECT_EQ(c.m_source, ECalibrationPart::kMachine);

  c = ChooseCalibration("q", damaged, machine);
  EXPECT_EQ(c.m_calibration, machine.m_calibration);
  ASSERT_EQ(c.m_problems.size(), 1u);
  EXPECT_EQ(
      c.m_problems[0],
      "the calibration in HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\q is damaged and is not used: "
      "OffsetX is missing");

  // The damaged part is still reported even though nothing usable remains.
  c = ChooseCalibration("q", damaged, none);
  EXPECT_TRUE(c.m_calibration.IsIdentity());
  EXPECT_FALSE(c.m_source);
  EXPECT_EQ(c.m_problems.size(), 1u);
}

// Each test gets a temporary folder, and the user and machine registry environment variables point
// into it, so the tests never touch the registry the platform normally uses.
class CalibrationRegistry : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/calibration-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    setenv("PLATFORM_REGISTRY", (m_root / "registry").c_str(), 1);
    // Saves any existing machine variable so that TearDown can put it back.
    m_machine = getenv("PLATFORM_MACHINE_REGISTRY") ? getenv("PLATFORM_MACHINE_REGISTRY") : "";
    setenv("PLATFORM_MACHINE_REGISTRY", (m_root / "machine").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PLATFORM_REGISTRY");
    // An empty saved value is treated as if the variable had not been set, so it is unset.
    if (m_machine.empty()) {
      unsetenv("PLATFORM_MACHINE_REGISTRY");
    } else {
      setenv("PLATFORM_MACHINE_REGISTRY", m_machine.c_str(), 1);
    }
    // Deletes every file the test wrote, including the lock files.
    std::filesystem::remove_all(m_root);
  }
  std::filesystem::path m_root;
  std::string m_machine;
};

// Removing the user part makes the machine part take over again, and the machine part is left
// intact by that removal.
TEST_F(CalibrationRegistry, TheUsersCalibrationWinsOverTheMachines) {
  std::string error;
  bool removed = false;
  ASSERT_TRUE(WriteCalibration(ECalibrationPart::kMachine, "q", {-10, -20, 10050, 10050}, error)) << error;
  EXPECT_EQ(ReadCalibration("q").m_source, ECalibrationPart::kMachine);
  ASSERT_TRUE(WriteCalibration(ECalibrationPart::kUser, "q", {10, 20, 10000, 10000}, error)) << error;
  CCalibrationChoice choice = ReadCalibration("q");
  EXPECT_EQ(choice.m_source, ECalibrationPart::kUser);
  EXPECT_EQ(choice.m_calibration, (CCalibration{10, 20, 10000, 10000}));
  // RemoveCalibration reports through removed whether anything was deleted.
  ASSERT_TRUE(RemoveCalibration(ECalibrationPart::kUser, "q", removed, error));
  choice = ReadCalibration("q");
  EXPECT_EQ(choice.m_source, ECalibrationPart::kMachine);
  EXPECT_EQ(choice.m_calibration, (CCalibration{-10, -20, 10050, 10050}));
  EXPECT_EQ(ReadCalibrationPart(ECalibrationPart::kMachine, "q").m_state, CCalibrationPartReading::kPresent);
}

TEST_F(CalibrationRegistry, WrittenReadAndRemovedPerPrinter) {
  std::string error;
  ASSERT_TRUE(WriteCalibration(ECalibrationPart::kUser, "Front Desk", {50, -30, 10100, 9950}, error))
      << error;
  ASSERT_TRUE(WriteCalibration(ECalibrationPart::kUser, "other", {1, 1, 10000, 10000}, error)) << error;
  // A differently cased printer name finds the same calibration.
  EXPECT_EQ(ReadCalibration("front desk").m_calibration, (CCalibration{50, -30, 10100, 9950}))
      << "queue names, like keys, ignore case";
  EXPECT_FALSE(ReadCalibration("nobody").m_source);

  bool removed = false;
  ASSERT_TRUE(RemoveCalibration(ECalibrationPart::kUser, "Front Desk", removed, error));
  EXPECT_TRUE(removed);
  EXPECT_FALSE(ReadCalibration("Front Desk").m_source);
  EXPECT_EQ(ReadCalibration("other").m_calibration, (CCalibration{1, 1, 10000, 10000}));
  // Removing a calibration that is already gone still succeeds; it only reports removed as false.
  ASSERT_TRUE(RemoveCalibration(ECalibrationPart::kUser, "Front Desk", removed, error));
  EXPECT_FALSE(removed);
}

// user.reg is cut off in the middle of a key name. Reading it gives the identity and one problem
// naming the file, rather than a failure.
TEST_F(CalibrationRegistry, AnUnreadableRegistryIsADamagedPartNotAFailure) {
  std::filesystem::create_directories(m_root / "registry");
  std::ofstream(m_root / "registry" / "user.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Soft";
  const CCalibrationChoice choice = ReadCalibration("q");
  EXPECT_TRUE(choice.m_calibration.IsIdentity());
  ASSERT_EQ(choice.m_problems.size(), 1u);
  EXPECT_NE(choice.m_problems[0].find("user.reg"), std::string::npos) << choice.m_problems[0];
}

// OffsetY is written as a string through the registry calls directly. The other three values are
// valid, but the whole part is discarded and the result is the identity.
TEST_F(CalibrationRegistry, AStringWhereANumberBelongsIsDamaged) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER, "Software\\Brevet\\Calibration\\q",
                                   platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS, &key),
            platform::ERROR_SUCCESS);
  platform::RegSetDwordValue(key, "OffsetX", 10);
  platform::RegSetStringValue(key, "OffsetY", std::string_view("-3.0"));
  platform::RegSetDwordValue(key, "StretchX", 10000);
  platform::RegSetDwordValue(key, "StretchY", 10000);
  platform::RegCloseKey(key);
  const CCalibrationChoice choice = ReadCalibration("q");
  EXPECT_TRUE(choice.m_calibration.IsIdentity());
  ASSERT_EQ(choice.m_problems.size(), 1u);
  EXPECT_NE(choice.m_problems[0].find("OffsetY is not a REG_DWORD"), std::string::npos);
}

// The limit is 255 UTF-16 units. 255 Han characters pass, since each is one unit though three
// UTF-8 bytes. 255 Han plus 'p' makes 256 and is refused. 128 four-byte characters also make 256
// units, because each counts as two.
TEST_F(CalibrationRegistry, APrinterNameBeyondTheKeyLimitIsRefusedByTheLimit) {
  std::string han, astral;
  for (int i = 0; i < 255; ++i) han += "票";
  for (int i = 0; i < 128; ++i) astral += "\xF0\xA0\x80\x80";  // two UTF-16 units each
  const struct {
    std::string name;
    const char* problem;  // "" for a name that is stored
  } cases[] = {
      {std::string(255, 'p'), ""},
      {han, ""},
      {std::string(256, 'p'), "a printer name has at most 255 characters; this one has 256"},
      {han + "p", "this one has 256"},
      {astral, "this one has 256"},
  };
  for (const auto& c : cases) {
    const std::string problem = CalibrationNameProblem(c.name);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    // The message stays under 100 characters even for a 256-character name.
    EXPECT_LT(problem.size(), 100u) << "the name itself is not repeated";
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
      std::string error;
      ASSERT_TRUE(WriteCalibration(ECalibrationPart::kUser, c.name, {1, 2, 10000, 10000}, error)) << error;
      EXPECT_EQ(ReadCalibration(c.name).m_calibration, (CCalibration{1, 2, 10000, 10000}));
    }
  }
}

// Adds one tenth of a millimetre to the user's OffsetX, as one change.
bool NudgeOffsetX(const char* printer) {
  std::string error;
  // ChangeCalibration passes the user part's current reading to the callback. The callback fills
  // next and returns true for it to be stored.
  return ChangeCalibration(
      ECalibrationPart::kUser, printer,
      [](const CCalibrationPartReading& current, CCalibration& next, std::string&) {
        // An absent or damaged part starts from the default CCalibration, which the test below
        // expects to be {0, 0, 10000, 10000}.
        next = current.m_state == CCalibrationPartReading::kPresent ? current.m_calibration : CCalibration{};
        ++next.m_offsetX;
        return true;
      },
      error);
}

TEST_F(CalibrationRegistry, TwoWritersAtOnceLoseNoChange) {
  constexpr int kEach = 60;
  // A parent and a forked child each nudge 60 times at the same moment. The result is 2 × 60 = 120
  // only if every read-change-write sees the value the other process last stored.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    for (int i = 0; i < kEach; ++i) ok = NudgeOffsetX("q") && ok;
    // _exit ends the child without running the parent's exit handlers and destructors again. Its
    // status carries whether every nudge succeeded.
    _exit(ok ? 0 : 1);
  }
  bool ok = true;
  for (int i = 0; i < kEach; ++i) ok = NudgeOffsetX("q") && ok;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadCalibration("q").m_calibration, (CCalibration{2 * kEach, 0, 10000, 10000}));
}

// A child writes calibrations without end and is killed with SIGKILL after a delay that changes
// each round. Whatever it left must read without problems. If there is a stored calibration, its
// four values must all come from one k: an offsetX of 37 must come with {37, -37, 10037, 9963}.
TEST_F(CalibrationRegistry, AWriterKilledAnywhereLeavesTheOldOrTheNewCalibrationWhole) {
  // Every calibration the writer stores has its four values tied together: a mix of two is seen.
  const auto calibrationOf = [](int k) { return CCalibration{k, -k, 10000 + k, 10000 - k}; };
  for (int round = 0; round < 25; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      // k cycles through 0..399, so the offsets stay within ±399 and the stretches within
      // 9601..10399, all inside the limits.
      for (int k = 0;; k = (k + 1) % 400)
        WriteCalibration(ECalibrationPart::kUser, "q", calibrationOf(k), error);
    }
    // The delay falls between 1000 and 20999 microseconds, so the kill lands at different points
    // of a write.
    usleep(1000 + (round * 7919) % 20000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const CCalibrationChoice choice = ReadCalibration("q");
    EXPECT_TRUE(choice.m_problems.empty()) << choice.m_problems.front();
    // The child may be killed before its first write completes, in which case nothing is stored.
    if (choice.m_source) {
      EXPECT_EQ(choice.m_calibration, calibrationOf(choice.m_calibration.m_offsetX)) << "round " << round;
    }
  }
  // The next writer takes away what killed writers left, and only that.
  std::string error;
  // After the killed writers, one normal write must leave only user.reg and its lock file in the
  // folder.
  ASSERT_TRUE(WriteCalibration(ECalibrationPart::kUser, "q", calibrationOf(7), error)) << error;
  for (const auto& entry : std::filesystem::directory_iterator(m_root / "registry")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "user.reg" || name == "user.reg.lock") << name;
  }
}

// A printer that puts a position q (tenths of a millimetre) at a + b q.
struct CPrinterModel {
  // Per axis, the model puts the position q at a + b·q: a is a shift in tenths of a millimetre and
  // b a scale.
  double ax, bx, ay, by;
  // Places each mark where the printer puts it once the calibration in effect has been applied,
  // and returns the intended position with the measured one.
  CMarkReading Read(const CCalibration& printedWith, double x, double y) const {
    return {x, y, ax + bx * CalibratedX(printedWith, x), ay + by * CalibratedY(printedWith, y)};
  }
};

TEST(CalibrationSolution, MeasuredCrossesGiveTheCalibrationThatPutsThemInPlace) {
  const CPrinterModel printer{15, 1.004, -20, 0.997};
  // The same answer must come out whether the sheet was printed uncalibrated or with another
  // calibration, so the solver must take out the calibration that was in effect.
  for (const CCalibration& printedWith : {CCalibration{}, CCalibration{-30, 12, 10020, 9990}}) {
    std::string problem;
    const auto solved = SolveCalibration(printedWith, printer.Read(printedWith, 200, 200),
                                         printer.Read(printedWith, 1900, 2770), problem);
    ASSERT_TRUE(solved) << problem;
    // Both crosses, and any place between, now land where they are meant to (within rounding).
    for (const auto& [x, y] :
         {std::pair{200.0, 200.0}, std::pair{1900.0, 2770.0}, std::pair{1000.0, 1500.0}}) {
      // A tolerance of 0.6 tenths covers rounding the solution to whole units.
      EXPECT_NEAR(printer.ax + printer.bx * CalibratedX(*solved, x), x, 0.6);
      EXPECT_NEAR(printer.ay + printer.by * CalibratedY(*solved, y), y, 0.6);
    }
    // The offsets -15 and +20 cancel the printer's 15 and -20. 10000 / 1.004 ≈ 9960 and 10000 /
    // 0.997 ≈ 10030.
    EXPECT_EQ(*solved, (CCalibration{-15, 20, 9960, 10030}));
  }
}

TEST(CalibrationSolution, ImpossibleReadingsAreRefused) {
  std::string problem;
  struct Case {
    CMarkReading first, second;
    const char* says;
  };
  // The cases are: the second cross not measured right of and below the first; a 70 mm shift, past
  // the 50 mm limit; and 1700 tenths between the crosses measured as 1900, a stretch past 5 %.
  for (const Case& c : {Case{{200, 200, 210, 210}, {1900, 2770, 210, 2780}, "right of and below"},
                        Case{{200, 200, 210, 210}, {1900, 2770, 190, 2780}, "right of and below"},
                        Case{{200, 200, 900, 200}, {1900, 2770, 2600, 2770}, "50 mm"},
                        Case{{200, 200, 200, 200}, {1900, 2770, 2100, 2770}, "5 %"}}) {
    EXPECT_FALSE(SolveCalibration({}, c.first, c.second, problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

// On a 2100 × 2970 sheet the crosses stand 200 in from the edges: 2100 − 200 = 1900 and 2970 − 200
// = 2770.
TEST(CalibrationSheet, CrossesTwentyMillimetresInAndRulersAlongTwoEdges) {
  const CCalibration printedWith{15, -20, 10000, 10000};
  const CCalibrationSheet sheet = PlanCalibrationSheet(2100, 2970, "q", printedWith);
  EXPECT_EQ(sheet.m_crossX[0], 200);
  EXPECT_EQ(sheet.m_crossY[0], 200);
  EXPECT_EQ(sheet.m_crossX[1], 1900);
  EXPECT_EQ(sheet.m_crossY[1], 2770);
  int topTicks = 0, leftTicks = 0;
  for (const CRect& bar : sheet.m_bars) {
    // A tick is a bar 2 wide on the top edge or 2 high on the left edge. One per millimetre gives
    // 211 ticks for 0..210 mm and 298 for 0..297 mm.
    if (bar.top == 0 && bar.Width() == 2) ++topTicks;
    if (bar.left == 0 && bar.Height() == 2) ++leftTicks;
  }
  EXPECT_EQ(topTicks, 211) << "one a millimetre, 0 to 210";
  EXPECT_EQ(leftTicks, 298);
  std::vector<std::string> texts;
  for (const CSheetText& t : sheet.m_texts) texts.push_back(t.m_text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "20.0, 20.0 mm"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "190.0, 277.0 mm"), texts.end());
  // What it was printed with, in words and as the number the readings are given with.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Printed with offset +1.5 mm, -2.0 mm; stretch 10000, 10000 (+0.00 %, +0.00 %)."),
            texts.end());
  // The sheet names the number of the calibration it was printed with, so readings can later be
  // matched to that calibration.
  const std::string number = std::to_string(CalibrationSheetNumber(printedWith));
  EXPECT_NE(
      std::find(texts.begin(), texts.end(),
                "Sheet number " + number + ": give it with the readings, --sheet-number " + number + "."),
      texts.end());
}

// Each calibration has its own sheet number, and keeps it: readings of a sheet printed before a
// change no longer match.
TEST(CalibrationSheet, NumbersTellCalibrationsApart) {
  const CCalibration calibrations[] = {{},
                                       {1, 0, 10000, 10000},
                                       {0, 1, 10000, 10000},
                                       {0, 0, 10001, 10000},
                                       {0, 0, 10000, 10001},
                                       {-16, 0, 10000, 10000},
                                       {-32, 0, 10000, 10000},
                                       {500, -500, 9500, 10500}};
  std::set<int> numbers;
  // Each number has six digits and is the same for a copy of the calibration. The set size shows
  // that all eight calibrations get different numbers.
  for (const CCalibration& c : calibrations) {
    const int number = CalibrationSheetNumber(c);
    EXPECT_GE(number, 100000);
    EXPECT_LE(number, 999999);
    EXPECT_EQ(number, CalibrationSheetNumber(CCalibration(c)));
    numbers.insert(number);
  }
  EXPECT_EQ(numbers.size(), std::size(calibrations));
}

TEST(PrintableArea, LabelsReachingBeyondEachEdge) {
  // A4 at the print scale of 200: one unit is 0.2 mm.
  CDocumentBuilder b(1050, 1485);
  b.Settings().m_paperSize = 1;
  CPreparedLayout& page = b.AddPage();
  b.AddLabel(page, {.m_text = "in", .m_left = 100, .m_top = 100, .m_width = 100, .m_height = 20});
  b.AddLabel(page, {.m_text = "corner", .m_left = 10, .m_top = 10, .m_width = 100, .m_height = 20});
  b.AddLabel(page, {.m_text = "foot", .m_left = 900, .m_top = 1450, .m_width = 200, .m_height = 30});
  b.AddLabel(
      page,
      {.m_text = "hidden", .m_left = 0, .m_top = 0, .m_width = 10, .m_height = 10, .m_printable = false});
  b.AddLabel(
      page,
      {.m_text = "line", .m_left = 0, .m_top = 0, .m_width = 10, .m_height = 10, .m_kind = kLabelAreaLine});
  // Each label is named after its text, so the messages can quote it.
  for (auto& label : page.m_labels) label.m_name = label.m_text;
  gdi::CDeviceMode mode;
  ApplyPaperSetup(mode, b.Settings(), 100, 0);
  // The margins are left, top, right, bottom in tenths of a millimetre. For corner: 2 mm against a
  // 5 mm left margin is 3.0 mm beyond, and 2 mm against 10 mm at the top is 8.0 mm. For foot: it
  // reaches 220 mm against 210 − 4.9 = 205.1 mm, and 296 mm against 297 − 10 = 287 mm.
  const CPaperRect area = PrintableRect(PaperOfDeviceMode(mode), {50, 100, 49, 100});

  auto describe = [](const std::vector<COutsideLabel>& found) {
    std::vector<std::string> lines;
    for (const COutsideLabel& o : found) lines.push_back(DescribeOutside(o));
    return lines;
  };
  EXPECT_EQ(describe(FindLabelsOutside(b.Document(), 200, mode, {}, area)),
            (std::vector<std::string>{"page 1, label \"corner\": 3.0 mm beyond the left edge",
                                      "page 1, label \"corner\": 8.0 mm beyond the top edge",
                                      "page 1, label \"foot\": 14.9 mm beyond the right edge",
                                      "page 1, label \"foot\": 9.0 mm beyond the bottom edge"}));
  // The calibration moves every label on paper: 8 mm right and 10 mm down brings "corner" in.
  EXPECT_EQ(describe(FindLabelsOutside(b.Document(), 200, mode, {80, 100, 10000, 10000}, area)),
            (std::vector<std::string>{"page 1, label \"foot\": 22.9 mm beyond the right edge",
                                      "page 1, label \"foot\": 19.0 mm beyond the bottom edge"}));
}

TEST(PrintableArea, PaperOrientationAndDeviceScale) {
  gdi::CDeviceMode mode;
  // A default device mode gives a page 2100 tenths of a millimetre wide.
  EXPECT_EQ(PaperOfDeviceMode(mode).PageWidth(), 2100);
  mode.m_paperSize = gdi::kPaperLetter;
  mode.m_orientation = gdi::kOrientLandscape;
  const CPaper letter = PaperOfDeviceMode(mode);
  EXPECT_EQ(letter.PageWidth(), 2794);
  EXPECT_EQ(letter.PageHeight(), 2159);
  // Turned a quarter counter-clockwise: the page's top lies along the paper's left edge.
  const CPaperRect area = PrintableRect(letter, {10, 20, 30, 40});
  // After the quarter turn, the fourth margin becomes the left, the first the top, the second the
  // right and the third the bottom.
  EXPECT_EQ(area.m_left, 40);
  EXPECT_EQ(area.m_top, 10);
  EXPECT_EQ(area.m_right, 2794 - 20);
  EXPECT_EQ(area.m_bottom, 2159 - 30);

  // Custom paper at Scale 150: the device mode scales what the job draws.
  CDocumentBuilder b(500, 300);
  CPreparedLayout& page = b.AddPage();
  b.AddLabel(page, {.m_text = "x", .m_left = 300, .m_top = 0, .m_width = 100, .m_height = 20});
  gdi::CDeviceMode custom;
  ApplyPaperSetup(custom, b.Settings(), 150, 0);
  // Empty margins make the whole paper the printable area.
  const CPaperRect whole = PrintableRect(PaperOfDeviceMode(custom), {});
  const auto outside = FindLabelsOutside(b.Document(), PrintOutputScale(150), custom, {}, whole);
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0].m_edge, "right");
  EXPECT_EQ(outside[0].m_beyond, 200) << "800 x 1.5 = 1200 against a paper of 1000";
}

TEST(CalibratedPrinting, EveryPageGetsTheTransformAfterItStarts) {
  CDocumentBuilder b(400, 300);
  b.AddPages(1);
  CRecordingSurface plain(CRecordingSurface::EKind::kPrinter);
  PrintDocument(b.Document(), &plain, 100);
  CRecordingSurface calibrated(CRecordingSurface::EKind::kPrinter);
  PrintDocument(b.Document(), &calibrated, 100, CCalibration{50, -30, 10100, 9900});

  // Only one page is built, so the first StartPage is the one checked.
  const auto& ops = calibrated.Recorder().m_ops;
  const auto start =
      std::find_if(ops.begin(), ops.end(), [](const CSurfaceOp& op) { return op.m_name == "StartPage"; });
  ASSERT_NE(start, ops.end());
  ASSERT_NE(start + 1, ops.end());
  EXPECT_EQ(start[1].m_name, "SetPaperTransform");
  EXPECT_EQ(start[1].Int("offsetX"), 50);
  EXPECT_EQ(start[1].Int("offsetY"), -30);
  EXPECT_EQ(start[1].Int("stretchX"), 10100);
  EXPECT_EQ(start[1].Int("stretchY"), 9900);
  // The surface holds the stretch as a factor: 10100 / 10000 = 1.01.
  EXPECT_EQ(calibrated.m_paperTransform.m_stretchX, 1.01);

  // Apart from it, the job draws exactly what an uncalibrated one draws.
  std::vector<std::string> withoutIt, plainOps;
  for (const auto& op : ops) {
    if (op.m_name != "SetPaperTransform") withoutIt.push_back(op.m_name);
  }
  for (const auto& op : plain.Recorder().m_ops) plainOps.push_back(op.m_name);
  // The uncalibrated job must never set a paper transform.
  EXPECT_EQ(withoutIt, plainOps);
  EXPECT_TRUE(plain.Recorder().Find("SetPaperTransform").empty());
}

// SetupPrinter runs with injected services: the dialog picks the device "front", and the
// calibration service is asked about the chosen device. Its answer comes back through the out
// pointer.
TEST(CalibratedPrinting, SetupKeepsTheCalibrationOfTheChosenDevice) {
  CDocumentBuilder b(400, 300);
  b.AddPages(1);
  CPrintServices services;
  services.m_printDialog = [](unsigned, gdi::CDeviceNames& names, gdi::CDeviceMode&) {
    names.m_deviceName = "front";
    return true;
  };
  // The printer surface only records calls, so no real device is opened.
  services.m_createPrinter = [](const gdi::CDeviceNames&,
                                const gdi::CDeviceMode&) -> std::unique_ptr<CDrawSurface> {
    return std::make_unique<CRecordingSurface>(CRecordingSurface::EKind::kPrinter);
  };
  std::string asked;
  services.m_calibration = [&](const gdi::CDeviceNames& names) {
    asked = names.m_deviceName;
    return CCalibration{5, 5, 10000, 10000};
  };
  std::unique_ptr<CDrawSurface> printerDC;
  CCalibration calibration;
  ASSERT_TRUE(SetupPrinter(b.Document(), 100, 0, printerDC, services, &calibration));
  EXPECT_EQ(asked, "front");
  EXPECT_EQ(calibration, (CCalibration{5, 5, 10000, 10000}));
}

}  // namespace
