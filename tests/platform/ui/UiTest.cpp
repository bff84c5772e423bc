// Services of the user-interface layer for hosts without a user: the print dialog's fixed answer,
// the folder for drive C:.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/CGdiContext.h"
#include "platform/ui/PrintDialog.h"
#include "platform/ui/Shell.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

TEST(PrintDialog, FixedAnswers) {
  gdi::CDeviceNames names;
  gdi::CDeviceMode mode;
  // A scale other than 100 shows that answering resets the mode to the printer's defaults.
  mode.m_scale = 55;
  EXPECT_TRUE(ui::FixedPrintDialogAnswer("office", std::nullopt)(0, names, mode));
  EXPECT_EQ(names.m_deviceName, "office");
  EXPECT_TRUE(names.m_outputFile.empty());
  EXPECT_EQ(mode.m_scale, 100) << "the printer's default mode";
  EXPECT_EQ(mode.m_copies, 1);

  // The names from the first answer are reused, so this checks that the device name is cleared
  // when only a file is given.
  EXPECT_TRUE(ui::FixedPrintDialogAnswer(std::nullopt, "out.pdf")(0, names, mode));
  EXPECT_TRUE(names.m_deviceName.empty());
  EXPECT_EQ(names.m_outputFile, "out.pdf");

  EXPECT_FALSE(ui::FixedPrintDialogAnswer(std::nullopt, std::nullopt)(0, names, mode)) << "cancel";
}

TEST(PrintDialog, WithoutWidgetsTheDefaultCancelsAndHandlersTakeOver) {
  gdi::CDeviceNames names;
  gdi::CDeviceMode mode;
  // Until a handler is set, the dialog answers as a cancel.
  EXPECT_FALSE(ui::ShowPrintDialog(0, names, mode));
  unsigned seen = 0;
  // SetPrintDialogHandler returns the handler it replaces, so it can be restored at the end.
  auto previous = ui::SetPrintDialogHandler([&](unsigned flags, gdi::CDeviceNames& n, gdi::CDeviceMode&) {
    seen = flags;
    n.m_deviceName = "q";
    return true;
  });
  // The flags reach the handler unchanged: 0x4 | 0x8 = 0xC.
  EXPECT_TRUE(ui::ShowPrintDialog(0x4 | 0x8, names, mode));
  EXPECT_EQ(seen, 0xCu);
  EXPECT_EQ(names.m_deviceName, "q");
  ui::SetPrintDialogHandler(std::move(previous));
  EXPECT_FALSE(ui::ShowPrintDialog(0, names, mode));
}

TEST(DriveC, SettingThenUserDataFolder) {
  // XDG_DATA_HOME and HOME are saved so they can be restored after the test changes them.
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const std::string xdg = savedXdg ? savedXdg : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("PLATFORM_DRIVE_C", "/srv/c/", 1);
  // PLATFORM_DRIVE_C wins when set, and its trailing slash is dropped.
  EXPECT_EQ(ui::DriveCFolder(), "/srv/c");
  ::unsetenv("PLATFORM_DRIVE_C");
  ::setenv("XDG_DATA_HOME", "/data/me", 1);
  // Without that setting, the folder is platform/drive_c under XDG_DATA_HOME.
  EXPECT_EQ(ui::DriveCFolder(), "/data/me/platform/drive_c");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the base directory rules say
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_DATA_HOME falls back to HOME/.local/share.
  EXPECT_EQ(ui::DriveCFolder(), "/home/u/.local/share/platform/drive_c");
  if (savedXdg)
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
