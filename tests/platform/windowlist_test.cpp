// The top-level window list: lookup by the current title, the owning
// process, and handles that go.
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/guid.h"
#include "platform/system/windowlist.h"

namespace {

// The title is a function asked at each lookup, so renaming needs no call to the list.
TEST(WindowList, FindsByCurrentTitleAndTellsTheOwner) {
  std::string title = "first";
  HWND a = AfxRegisterTopLevelWindow([&] { return CString(title.c_str()); }, 4242);
  HWND b = AfxRegisterTopLevelWindow([] { return CString("other"); }, 77);
  EXPECT_EQ(FindWindow(nullptr, "first"), a);
  EXPECT_EQ(FindWindow(nullptr, "other"), b);
  title = "renamed";
  EXPECT_EQ(FindWindow(nullptr, "first"), nullptr);
  EXPECT_EQ(FindWindow(nullptr, "renamed"), a);
  DWORD pid = 0;
  // The result and the process id are both the number given at registration.
  EXPECT_EQ(GetWindowThreadProcessId(a, &pid), 4242u);
  EXPECT_EQ(pid, 4242u);
  AfxUnregisterTopLevelWindow(a);
  EXPECT_EQ(FindWindow(nullptr, "renamed"), nullptr);
  // For a handle that is gone the result is 0, and pid is overwritten with 0 instead of keeping
  // its old value.
  EXPECT_EQ(GetWindowThreadProcessId(a, &pid), 0u);
  EXPECT_EQ(pid, 0u);
  AfxUnregisterTopLevelWindow(b);
}

TEST(Guid, NewGuidsDifferAndHaveTheBracedTextForm) {
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(a == b);
  // 38 characters and the closing zero. A buffer of 38 is refused below with 0.
  char text[39];
  ASSERT_EQ(StringFromGUID2(a, text, sizeof text), 39);
  const std::string s(text);
  ASSERT_EQ(s.size(), 38u);
  EXPECT_EQ(s.front(), '{');
  EXPECT_EQ(s.back(), '}');
  EXPECT_EQ(s[9], '-');
  // The brace, eight digits, a dash, four digits and a dash fill positions 0 to 14, so the third
  // group starts here.
  EXPECT_EQ(s[15], '4');  // version 4
  EXPECT_EQ(StringFromGUID2(a, text, 38), 0);
  const GUID known = {0x12345678, 0x9ABC, 0x4DEF, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
  StringFromGUID2(known, text, sizeof text);
  EXPECT_STREQ(text, "{12345678-9ABC-4DEF-8001-020304050607}");
}

}  // namespace
