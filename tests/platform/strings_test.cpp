/*
 * Checks the string class and the number readers beside it: formatting, strict parsing, lenient
 * reading and editing. ParseDouble and ParseInt accept a text only as a whole, apart from blanks
 * around it, and say so in their result, while TextToDouble and TextToInt take what leads the
 * text. Numbers are written and read with a decimal point even under a locale that uses a comma.
 */
#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <gtest/gtest.h>

#include "platform/classlib/cstring.h"
#include "tests/support/test_support.h"

TEST(CStringTest, FormatUsesDecimalPointWhateverTheLocale) {
  for (bool comma : {false, true}) {
    // Filled only in the second pass; its destructor ends the comma locale at the end of that
    // pass.
    std::optional<testing_support::DecimalCommaLocale> locale;
    if (comma) {
      locale.emplace();
      ASSERT_TRUE(locale->active());
      // The locale is live: the C library writes a comma now.
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", 2.25);
      ASSERT_STREQ(text, "2,25");
    }
    SCOPED_TRACE(comma ? "decimal-comma locale" : "C locale");
    EXPECT_EQ(CString::Formatted("%f|%.2f|%8.2e|%g", 1.5, 2.25, 12345.0, 0.5), "1.500000|2.25|1.23e+04|0.5");
    EXPECT_DOUBLE_EQ(TextToDouble("3.25"), 3.25);
    double value = 0;
    EXPECT_TRUE(ParseDouble("2.5", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(ParseDouble("2,5", value));
  }
}

TEST(CStringTest, LongFormatGrows) {
  const std::string big(1000, 'x');
  // 1000 letters, the dash and the digit make 1002.
  EXPECT_EQ(CString::Formatted("%s-%d", big.c_str(), 7).GetLength(), 1002);
}

TEST(CStringTest, NumbersParseAsDecimalOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},     {"  -2e3 ", true, -2000}, {"+.5", true, 0.5}, {"7.", true, 7},
      {"nan", false, 0},      {"inf", false, 0},        {"0x10", false, 0}, {"", false, 0},
      {"1.5abc", false, 0},   {"-", false, 0},          {"1e", false, 0},   {"1,5", false, 0},
  };
  for (const Case& c : cases) {
    double value = -99;
    EXPECT_EQ(ParseDouble(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  double value = 0;
  // Overflow and underflow count as parsed: the value becomes infinity or zero.
  EXPECT_TRUE(ParseDouble("1e999", value));
  EXPECT_EQ(value, HUGE_VAL);
  EXPECT_TRUE(ParseDouble("-1e-999", value));
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(ParseDouble("4.9406564584124654e-324", value));
  EXPECT_GT(value, 0.0);
  // atof-like reading takes the leading number, 0 when there is none.
  EXPECT_DOUBLE_EQ(TextToDouble("12.5kg"), 12.5);
  EXPECT_DOUBLE_EQ(TextToDouble("1e"), 1.0);
  EXPECT_DOUBLE_EQ(TextToDouble("nan"), 0.0);
  EXPECT_DOUBLE_EQ(TextToDouble("0x1A"), 0.0);
  EXPECT_EQ(TextToInt(" 42 apples"), 42);
  EXPECT_EQ(TextToInt("-7"), -7);
  // Too large for an int, so the result stops at the largest one.
  EXPECT_EQ(TextToInt("99999999999"), 2147483647);
  int i = 0;
  EXPECT_FALSE(ParseInt("3.5", i));
  EXPECT_TRUE(ParseInt(" -12 ", i));
  EXPECT_EQ(i, -12);
}

TEST(CStringTest, EditingOperations) {
  CString s("a-b-c");
  // The replacement contains the sought dash itself, so inserted text must not be searched again.
  EXPECT_EQ(s.Replace("-", "+-"), 2);
  EXPECT_EQ(s, "a+-b+-c");
  EXPECT_EQ(s.Find("b"), 3);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.Mid(2, 3), "-b+");
  EXPECT_EQ(s.Mid(10), "");
  EXPECT_EQ(s.Left(50), s);
  EXPECT_EQ(s.Right(1), "c");
  CString t("  pad\t\r\n");
  EXPECT_EQ(t.Trim(), "pad");
  EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
  // The comparison goes by character code: B is 66 and a is 97.
  EXPECT_LT(CString("B").Compare("a"), 0);
}
