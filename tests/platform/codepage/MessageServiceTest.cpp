/*
 * Checks that ShowMessage writes "title: text" in UTF-8 to stderr by default, and goes to an
 * installed handler instead until the previous handler is put back.
 */
#include <gtest/gtest.h>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"

using namespace platform;

TEST(MessageService, DefaultPrintsCaptionAndTextInUtf8OnStderr) {
  ASSERT_TRUE(SetCodePage(936));
  testing::internal::CaptureStderr();
  // The text is given in code page 936 and comes out converted to UTF-8.
  ShowMessage(Utf8ToCodePage("对不起，打印数据为空！"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Brevet: 对不起，打印数据为空！\n");
}

TEST(MessageService, HandlerReceivesTitleAndTextUntilRemoved) {
  std::string seen;
  MessageHandler previous = SetMessageHandler([&seen](std::string_view caption, std::string_view text) {
    seen = std::string(caption) + "|" + std::string(text);
  });
  SetMessageTitle("Halwick");
  ShowMessage("x");
  SetMessageTitle("Brevet");
  // Title and handler are restored before asserting, so a failure still leaves later tests on the
  // default output.
  SetMessageHandler(std::move(previous));
  EXPECT_EQ(seen, "Halwick|x");

  testing::internal::CaptureStderr();
  ShowMessage("y");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Brevet: y\n");
}
