// The native stand-in of the message box: one line "TITLE: MESSAGE" on
// standard error, trailing blanks cut, never more than the 255 characters
// that leave room for the terminating zero.
#include <gtest/gtest.h>

#include <string>

#include "message_box.h"

namespace {

struct MessageCase {
  const char* name;
  std::string message;
  std::string shown;
};

const MessageCase kMessages[] = {
    {"leading_blank_kept", " Invalid value for \"nu\" (param 2)", " Invalid value for \"nu\" (param 2)"},
    {"trailing_blanks_cut", " Invalid value for \"nu\" (param 2)      ", " Invalid value for \"nu\" (param 2)"},
    {"only_blanks", "        ", ""},
    {"exactly_255", std::string(255, 'x'), std::string(255, 'x')},
    {"longer_cut_to_255", std::string(300, 'y') + "  ", std::string(255, 'y')},
};

TEST(MessageBox, ShowsTheMessageUnderTheTitle) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    soil::ok_messagebox(c.message);
    // The unit tests link the 64-bit deliverable's flavour.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KORB_Example: " + c.shown + "\n");
  }
}

} // namespace
