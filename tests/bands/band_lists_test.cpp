#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bands/gfxutil.h"
#include "platform/bands/octave.h"

namespace {

struct StandardBand {
  const char* nominal;  // ISO 266
  double exact;         // 1000 Hz * 10^(x/10), to five significant digits
};

// One-third octaves from 20 Hz to 20 kHz.
const std::vector<StandardBand> kThirdOctaves = {
    {"20", 19.953},    {"25", 25.119},    {"31.5", 31.623},  {"40", 39.811},    {"50", 50.119},
    {"63", 63.096},    {"80", 79.433},    {"100", 100.00},   {"125", 125.89},   {"160", 158.49},
    {"200", 199.53},   {"250", 251.19},   {"315", 316.23},   {"400", 398.11},   {"500", 501.19},
    {"630", 630.96},   {"800", 794.33},   {"1000", 1000.0},  {"1250", 1258.9},  {"1600", 1584.9},
    {"2000", 1995.3},  {"2500", 2511.9},  {"3150", 3162.3},  {"4000", 3981.1},  {"5000", 5011.9},
    {"6300", 6309.6},  {"8000", 7943.3},  {"10000", 10000},  {"12500", 12589},  {"16000", 15849},
    {"20000", 19953},
};

// Octaves from 31.5 Hz to 16 kHz.
const std::vector<StandardBand> kOctaves = {
    {"31.5", 31.623}, {"63", 63.096},   {"125", 125.89},  {"250", 251.19},  {"500", 501.19},
    {"1000", 1000.0}, {"2000", 1995.3}, {"4000", 3981.1}, {"8000", 7943.3}, {"16000", 15849},
};

// One-sixth octaves from 100 Hz to 1 kHz: centres 1000 Hz * G^((2x+1)/12).
const std::vector<StandardBand> kSixthOctaves = {
    {"106", 105.93}, {"119", 118.85}, {"133", 133.35}, {"150", 149.62}, {"168", 167.88},
    {"188", 188.36}, {"211", 211.35}, {"237", 237.14}, {"266", 266.07}, {"299", 298.54},
    {"335", 334.97}, {"376", 375.84}, {"422", 421.70}, {"473", 473.15}, {"531", 530.88},
    {"596", 595.66}, {"668", 668.34}, {"750", 749.89}, {"841", 841.40}, {"944", 944.06},
};

double RoundToFiveDigits(double v) {
  const double scale = std::pow(10.0, 4 - std::floor(std::log10(v)));
  return std::round(v * scale) / scale;
}

// Band i's exact position on the grid (1/40 decade) of the standard's formula.
double GridPosition(double frequency) { return 40 * std::log10(frequency / 1000.0); }

void ExpectBands(const COctaveManager& list, const std::vector<StandardBand>& expected, const char* what) {
  ASSERT_EQ(list.GetFreqCount(), expected.size()) << what;
  for (unsigned i = 0; i < expected.size(); ++i) {
    const double centre = list.GetFreq(i);
    EXPECT_EQ(CGfxUtil::GetManipulatedFrequencyString(centre), expected[i].nominal) << what << " band " << i;
    EXPECT_DOUBLE_EQ(RoundToFiveDigits(centre), expected[i].exact) << what << " band " << i;
  }
}

struct ComputedType {
  int type;
  double bandsPerOctave;  // b
};
const ComputedType kComputedTypes[] = {
    {kDomainThirdOctave, 3}, {kDomainOctave, 1}, {kDomainSixthOctave, 6}};

}  // namespace

TEST(BandListTest, CentresAndLabelsFollowTheStandardTables) {
  ExpectBands(COctaveManager(kDomainThirdOctave, 20, 20000), kThirdOctaves, "one-third octave");
  ExpectBands(COctaveManager(kDomainOctave, 31.5, 16000), kOctaves, "octave");
  ExpectBands(COctaveManager(kDomainSixthOctave, 100, 1000), kSixthOctaves, "one-sixth octave");
}

TEST(BandListTest, CentresAndEdgesAreTheStandardsExactFrequencies) {
  // f = 1000 Hz * 10^(3x / 10b) for odd b and 1000 Hz * 10^(3(2x+1) / 20b) for even b;
  // the band edges lie at f * 10^(-+3 / 20b). Decades are exact.
  for (const ComputedType& t : kComputedTypes) {
    const COctaveManager list(t.type, 0.1, 1e6);
    ASSERT_GT(list.GetFreqCount(), 10u);
    EXPECT_EQ(list.GetDomainType(), t.type);
    const double halfBand = std::pow(10.0, 3 / (20 * t.bandsPerOctave));
    for (unsigned i = 0; i < list.GetFreqCount(); ++i) {
      const double centre = list.GetFreq(i);
      const double x = GridPosition(centre) * t.bandsPerOctave / 12;
      const double expected = t.type == kDomainSixthOctave
                                  ? 1000 * std::pow(10.0, 3 * (2 * std::round(x - 0.5) + 1) / (20 * t.bandsPerOctave))
                                  : 1000 * std::pow(10.0, 3 * std::round(x) / (10 * t.bandsPerOctave));
      EXPECT_NEAR(centre, expected, expected * 1e-15) << t.type << " band " << i;
      EXPECT_NEAR(list.GetLowerFreq(i), centre / halfBand, centre * 1e-15) << t.type << " band " << i;
      EXPECT_NEAR(list.GetUpperFreq(i), centre * halfBand, centre * 1e-15) << t.type << " band " << i;
      if (i + 1 < list.GetFreqCount()) {
        // Neighbouring bands share their edge to the last bit.
        EXPECT_EQ(list.GetUpperFreq(i), list.GetLowerFreq(i + 1)) << t.type << " band " << i;
      }
    }
  }
  for (double decade : {0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1e6}) {
    EXPECT_EQ(StandardBandFrequency(static_cast<int>(std::lround(GridPosition(decade)))), decade);
  }
}

TEST(BandListTest, EdgesSelectTheBandsWhoseCentresLieBetweenStartAndEnd) {
  struct Case {
    int type;
    double start, end;
    unsigned count;
    const char* first;  // label of the first and last band, empty for none
    const char* last;
  };
  const Case cases[] = {
      // Nominal bounds select their own bands although 5000's exact centre is 5011.87.
      {kDomainThirdOctave, 100, 5000, 18, "100", "5000"},
      {kDomainThirdOctave, 101, 4950, 18, "100", "5000"},      // a rounding step inside
      {kDomainThirdOctave, 110, 4500, 16, "125", "4000"},      // well inside: the end bands drop
      {kDomainThirdOctave, 1258.925411794167, 1258.925411794167, 1, "1250", "1250"},
      {kDomainThirdOctave, 1070, 1180, 0, "", ""},             // no centre within a quarter band
      {kDomainThirdOctave, 5000, 100, 0, "", ""},              // reversed
      {kDomainThirdOctave, NAN, 1000, 0, "", ""},
      {kDomainThirdOctave, 0, 10, 21, "0.1", "10"},             // 0 reaches the lowest band
      {kDomainThirdOctave, 1e5, INFINITY, 11, "100000", "1000000"},
      {kDomainOctave, 100, 5000, 6, "125", "4000"},
      {kDomainOctave, 90, 5600, 6, "125", "4000"},             // 5600 is not within a quarter band of 8000
      {kDomainSixthOctave, 100, 1000, 20, "106", "944"},
      {-1, 100, 1000, 0, "", ""},                              // the class-library creation's type
      {4, 100, 1000, 0, "", ""},
  };
  for (const Case& c : cases) {
    const COctaveManager list(c.type, c.start, c.end);
    const std::string what = std::to_string(c.type) + ": " + std::to_string(c.start) + " - " + std::to_string(c.end);
    EXPECT_EQ(list.GetDomainType(), c.type) << what;
    ASSERT_EQ(list.GetFreqCount(), c.count) << what;
    if (c.count == 0) continue;
    EXPECT_EQ(CGfxUtil::GetManipulatedFrequencyString(list.GetFreq(0)), c.first) << what;
    EXPECT_EQ(CGfxUtil::GetManipulatedFrequencyString(list.GetFreq(c.count - 1)), c.last) << what;
  }
}

TEST(BandListTest, LabelsAndExactCentresGiveBackTheSameList) {
  // The data set stores start and end; a list rebuilt from the labels or from
  // the centres of its end bands (also as six-digit text) is the same list.
  for (const ComputedType& t : kComputedTypes) {
    const COctaveManager full(t.type, 0, INFINITY);
    const unsigned count = full.GetFreqCount();
    for (unsigned first = 0; first < count; first += 3) {
      const unsigned last = std::min(count - 1, first + 7);
      const double lowCentre = full.GetFreq(first), highCentre = full.GetFreq(last);
      double lowLabel = 0, highLabel = 0;
      ASSERT_TRUE(ParseDouble(CGfxUtil::GetManipulatedFrequencyString(lowCentre), lowLabel));
      ASSERT_TRUE(ParseDouble(CGfxUtil::GetManipulatedFrequencyString(highCentre), highLabel));
      const double bounds[][2] = {{lowLabel, highLabel},
                                  {lowCentre, highCentre},
                                  {TextToDouble(CString::Formatted("%g", lowCentre)), TextToDouble(CString::Formatted("%g", highCentre))}};
      for (const auto& b : bounds) {
        const COctaveManager rebuilt(t.type, b[0], b[1]);
        ASSERT_EQ(rebuilt.GetFreqCount(), last - first + 1) << t.type << " from " << b[0] << " to " << b[1];
        for (unsigned i = 0; i < rebuilt.GetFreqCount(); ++i) EXPECT_EQ(rebuilt.GetFreq(i), full.GetFreq(first + i));
      }
    }
  }
}

TEST(BandListTest, OutOfRangeIndexReadsZero) {
  const COctaveManager list(kDomainOctave, 125, 250);
  ASSERT_EQ(list.GetFreqCount(), 2u);
  EXPECT_EQ(list.GetFreq(2), 0.0);
  EXPECT_EQ(list.GetLowerFreq(2), 0.0);
  EXPECT_EQ(list.GetUpperFreq(0xFFFFFFFFu), 0.0);
}

TEST(BandListTest, UserListIsToldApartByItsRunTimeClass) {
  std::unique_ptr<COctaveManager> computed = std::make_unique<COctaveManager>(kDomainThirdOctave, 100, 200);
  std::unique_ptr<COctaveManager> user = std::make_unique<COctaveManagerEx>();
  EXPECT_FALSE(computed->IsKindOf(RUNTIME_CLASS(COctaveManagerEx)));
  EXPECT_TRUE(user->IsKindOf(RUNTIME_CLASS(COctaveManagerEx)));
  EXPECT_TRUE(user->IsKindOf(RUNTIME_CLASS(COctaveManager)));
  EXPECT_EQ(dynamic_cast<COctaveManagerEx*>(computed.get()), nullptr);
  EXPECT_EQ(user->GetDomainType(), kDomainUserDefined);
  EXPECT_EQ(user->GetFreqCount(), 0u);

  // Bands are appended as copies; the caller's object may go away.
  auto* ex = dynamic_cast<COctaveManagerEx*>(user.get());
  ASSERT_NE(ex, nullptr);
  {
    const CFreqInfo band(1000.5, 900.25, 1100.125, 3);
    ex->AddFreqInfo(&band);
  }
  ex->AddFreqInfo(nullptr);
  ASSERT_EQ(ex->GetFreqCount(), 1u);
  EXPECT_EQ(ex->GetFreq(0), 1000.5);
  EXPECT_EQ(ex->GetLowerFreq(0), 900.25);
  EXPECT_EQ(ex->GetUpperFreq(0), 1100.125);
}
