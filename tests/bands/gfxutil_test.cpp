/*
 * Checks the text helpers of CGfxUtil (band labels, scientific notation, stripping of a wave mark)
 * and its warning box. Numeric texts are compared with literals or read back through ParseDouble,
 * so they must be spelled as expected and still be readable as numbers. Test frequencies often
 * come from StandardBandFrequency, whose argument counts steps of 1/40 decade from 1000 Hz. The
 * warning box test works on a message sink that outlives a single call, so it drains the sink and
 * sets an answer before it shows anything.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/bands/gfxutil.h"
#include "platform/bands/octave.h"
#include "tests/support/test_support.h"

namespace {
using Limits = std::numeric_limits<double>;
}

TEST(FrequencyLabelTest, StandardCentresGetNominalLabelsOtherValuesShortText) {
  struct Case {
    double frequency;
    const char* label;
  };
  // Step -60 is 1000 * 10^(-60/40) = 31.623 Hz, labelled 31.5. Multiples of 4 are one-third octave
  // centres and take nominal labels; odd steps are one-sixth octave centres and take three digits,
  // so step 1 (1059.25) reads 1060. Step 2 is neither and falls back to six-digit text.
  const Case cases[] = {
      {StandardBandFrequency(-160), "0.1"},       {StandardBandFrequency(-156), "0.125"},
      {StandardBandFrequency(-124), "0.8"},       {StandardBandFrequency(-100), "3.15"},
      {StandardBandFrequency(-60), "31.5"},       {StandardBandFrequency(28), "5000"},
      {StandardBandFrequency(36), "8000"},        {StandardBandFrequency(44), "12500"},
      {StandardBandFrequency(120), "1000000"},    {StandardBandFrequency(1), "1060"},
      {StandardBandFrequency(-159), "0.106"},     {StandardBandFrequency(39), "9440"},
      {5011.87, "5000"},      // six-digit text of an exact centre
      {31.5, "31.5"},         // a nominal value typed by hand is not an exact centre
      {1250, "1250"},
      {StandardBandFrequency(2), "1122.02"},  // a band edge, not a centre
      {1000.5, "1000.5"},     {1234567, "1.23457e+06"},
      {StandardBandFrequency(160), "1e+07"},  // beyond the computed range
      {0, "0"},               {-50, "-50"},  {Limits::denorm_min(), "4.94066e-324"},
      {Limits::quiet_NaN(), "0"},   {Limits::infinity(), "0"},  {-Limits::infinity(), "0"},
  };
  for (const Case& c : cases) {
    const CString label = CGfxUtil::GetManipulatedFrequencyString(c.frequency);
    EXPECT_EQ(label, c.label) << c.frequency;
    double parsed = 0;
    // Holds for NaN and the infinities too, because their label is "0" and not a word.
    EXPECT_TRUE(ParseDouble(label, parsed)) << label.GetString();
  }
}

// The nominal label furthest from its centre uses up nearly all the tolerance: 1600 stands for
// 1584.89, which is 0.95 % off.
TEST(FrequencyLabelTest, EveryComputedCentreLabelParsesBackNearItsCentre) {
  for (int type : {kDomainThirdOctave, kDomainOctave, kDomainSixthOctave}) {
    // Bounds of 0 and INFINITY select the type's whole computed range, 0.1 Hz to 1 MHz at most.
    const COctaveManager list(type, 0, INFINITY);
    for (unsigned i = 0; i < list.GetFreqCount(); ++i) {
      const CString label = CGfxUtil::GetManipulatedFrequencyString(list.GetFreq(i));
      double parsed = 0;
      ASSERT_TRUE(ParseDouble(label, parsed)) << label.GetString();
      // ISO 266 rounds by under 1 %, three digits by at most 0.5 %.
      EXPECT_NEAR(parsed, list.GetFreq(i), list.GetFreq(i) * 0.01) << label.GetString();
    }
  }
}

TEST(SciFormatTest, PrecisionZeroReadsBackExactly) {
  // Covers both zeros, the smallest and largest subnormal numbers, the ends of the normal range
  // and decimals without an exact binary form.
  const double values[] = {
      0.0, -0.0, 0.1, -0.1, 1.0 / 3, 2.0 / 3, 1e300, -1e300, 1e-300, 1e23, 5e-324,
      Limits::denorm_min(), -Limits::denorm_min(), std::bit_cast<double>(std::uint64_t{0x000FFFFFFFFFFFFF}),
      Limits::min(), Limits::max(), Limits::lowest(), Limits::epsilon(), 9007199254740993.0, 123456789.123456789,
      3.141592653589793, StandardBandFrequency(7), 299792458.0, 1.7976931348623157e308, 2.2250738585072009e-308,
  };
  for (double v : values) {
    CString text;
    CGfxUtil::SciFormat(text, v, 0);
    // Starts at a value not in the table, so a parse that leaves it unwritten cannot pass for 0.0.
    double parsed = 1;
    ASSERT_TRUE(ParseDouble(text, parsed)) << text.GetString();
    // Compares bits because -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed), std::bit_cast<std::uint64_t>(v)) << text.GetString();
    EXPECT_NE(text.Find('e'), -1) << text.GetString();
  }
}

TEST(SciFormatTest, TextsForEachPrecision) {
  struct Case {
    double value;
    int precision;
    const char* text;
  };
  // Precision 0 means as many digits as reading back needs, not none: 0.1 gives 1e-01, while 17
  // digits expose its binary error. A positive precision pads with zeros, as in 1.500e+00. NaN
  // loses its sign; infinity keeps it.
  const Case cases[] = {
      {0.1, 0, "1e-01"},
      {-0.0, 0, "-0e+00"},
      {1e300, 0, "1e+300"},
      {1234.5, 0, "1.2345e+03"},
      {1234.5, -3, "1.2345e+03"},  // below 0 counts as 0
      {1.5, 3, "1.500e+00"},
      {12345.678, 2, "1.23e+04"},
      {0.1, 100, "1.00000000000000006e-01"},  // at most 17 digits after the point
      {Limits::quiet_NaN(), 0, "nan"},
      {-Limits::quiet_NaN(), 4, "nan"},
      {Limits::infinity(), 2, "inf"},
      {-Limits::infinity(), 0, "-inf"},
  };
  for (const Case& c : cases) {
    // The old content must be replaced, not appended to.
    CString text("old");
    CGfxUtil::SciFormat(text, c.value, c.precision);
    EXPECT_EQ(text, c.text) << c.value << " precision " << c.precision;
  }
}

TEST(WaveSignTest, RemovesOnlyAFinalTildeAndLetter) {
  struct Case {
    const char* name;
    const char* stripped;
  };
  // One mark at most is removed, so A~B~E keeps its ~B, and a name that is nothing but a mark
  // stays whole.
  const Case cases[] = {
      {"Plate~B", "Plate"}, {"Plate~s", "Plate"},  {"A~B~E", "A~B"},
      {"Cav Lwr", "Cav Lwr"},  // no mark
      {"Cav~1", "Cav~1"},      // a numbered duplicate name, not a wave mark
      {"Plate~", "Plate~"},    {"Plate~BE", "Plate~BE"}, {"~B", "~B"}, {"", ""},
  };
  for (const Case& c : cases) {
    CString name(c.name);
    // The argument is changed in place and the result is also returned; both are checked.
    const CString returned = CGfxUtil::RemoveWaveSign(name);
    EXPECT_EQ(name, c.stripped) << c.name;
    EXPECT_EQ(returned, c.stripped) << c.name;
  }
}

TEST(WarningBoxTest, ShowsAWarningThroughTheMessageSink) {
  // Discards messages left by earlier tests, which would upset the count below.
  testing_support::TakeMessages();
  testing_support::AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  EXPECT_EQ(CGfxUtil::WarningBox("Found build 10 is older than 20.", 0, nullptr), IDNO);
  EXPECT_EQ(CGfxUtil::WarningBox(nullptr, MB_YESNO | MB_ICONERROR, "caption"), IDNO);
  testing_support::AnswerMessagesWith(nullptr);
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "Found build 10 is older than 20.");
  EXPECT_EQ(messages[0].type, UINT{MB_OK | MB_ICONWARNING});
  EXPECT_EQ(messages[1].text, "");
  // The caller's buttons survive, but the icon is the warning one even though an error icon was
  // asked for.
  EXPECT_EQ(messages[1].type, UINT{MB_YESNO | MB_ICONWARNING});
}
