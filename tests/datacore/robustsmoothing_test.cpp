/*
 * Checks a robust straight-line fit through loss factor spectra in ln-ln coordinates. The test
 * spectra start from power laws, which are exact lines there, so the right answer is known before
 * any outlier is added. A spectrum is loaded into an element, DoRobustEstimation rewrites the
 * values in place and logs the changes in the element's undo buffer, and the values are then read
 * back and compared with a relative tolerance. Spectra that cannot be fitted must be refused with
 * values and undo buffer untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "datacore/clffunc.h"
#include "datacore/func.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<double> kCentres = {100, 125, 160, 200, 250, 315};

// c f^k at the centres.
std::vector<double> PowerLaw(double c, double k, size_t n = kCentres.size()) {
  // n must not exceed the six entries of kCentres, which is indexed without a check. PowerLaw(0.3,
  // -0.5) starts with 0.3 / sqrt(100) = 0.03.
  std::vector<double> values;
  for (size_t i = 0; i < n; ++i) values.push_back(c * std::pow(kCentres[i], k));
  return values;
}

std::unique_ptr<CQxDlfFunc> Dlf(const std::vector<double>& values) {
  auto f = std::make_unique<CQxDlfFunc>("DLF", "Plate", static_cast<unsigned>(values.size()), nullptr, 1);
  for (unsigned b = 0; b < values.size(); ++b) {
    f->DataIndex(b) = kCentres[b];
    f->DataValue(b) = values[b];
  }
  return f;
}

std::vector<double> Values(const CQxDlfFunc& f) {
  std::vector<double> values;
  for (unsigned b = 0; b < f.GetDataCount(); ++b) values.push_back(f.DataValue(b));
  return values;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double relative) {
  // A size mismatch returns from this helper only: the loop is skipped, but the calling test goes
  // on.
  ASSERT_EQ(actual.size(), expected.size());
  // The tolerance scales with the expected value, so an expected 0 would demand an exact match.
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], relative * std::fabs(expected[i])) << i;
}

// The least-squares line through ln(value) over ln(f), at the centres.
std::vector<double> LeastSquares(const std::vector<double>& values) {
  const size_t n = values.size();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = std::log(kCentres[i]), y = std::log(values[i]);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  // Slope from the normal equations. The denominator is 0 when the centres coincide, so at least
  // two distinct bands are needed, and the values must be positive for the logarithm.
  const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double a = (sy - b * sx) / n;
  std::vector<double> line;
  for (size_t i = 0; i < n; ++i) line.push_back(std::exp(a + b * std::log(kCentres[i])));
  return line;
}

// The protected one-direction fit, for the tests.
class CTestClf : public CQxClfFunc {
 public:
  using CQxClfFunc::CQxClfFunc;
  using CQxClfFunc::DoRobustEstimation;
};

TEST(RobustSmoothingTest, APowerLawStaysAsItIs) {
  for (size_t n : {2u, 3u, 4u, 6u}) {
    const std::vector<double> law = PowerLaw(0.3, -0.5, n);
    auto f = Dlf(law);
    ASSERT_TRUE(f->DoRobustEstimation()) << n;
    ExpectNear(Values(*f), law, 1e-12);
    // Rounding may or may not alter a band that already lies on the line, so the number of undo
    // records is bounded by n rather than fixed.
    EXPECT_LE(f->GetUndoBufferSize(), static_cast<int>(n));
  }
}

TEST(RobustSmoothingTest, OneOutlyingBandDoesNotPullTheLine) {
  // Odd and even band counts: the line through the other bands stays, the
  // outlier is put back on it; a least-squares line would follow the outlier.
  for (size_t n : {5u, 6u}) {
    const std::vector<double> law = PowerLaw(2e-2, -1.0, n);
    std::vector<double> measured = law;
    // Raises the 160 Hz band from 2e-2 / 160 = 1.25e-4 to 1.25e-2, which is ln(100) = 4.6 above
    // the line.
    measured[2] *= 100;
    auto f = Dlf(measured);
    ASSERT_TRUE(f->DoRobustEstimation()) << n;
    // The bisection stops within 0.01 sigma of the slope: close, not exact.
    ExpectNear(Values(*f), law, 1e-2);
    const std::vector<double> leastSquares = LeastSquares(measured);
    // With five bands the outlier sits near the middle of the ln(f) range, so least squares lifts
    // the whole line by roughly a fifth of 4.6; the first band grows to about 2.4 times its value,
    // far beyond the 0.3 asked for here.
    EXPECT_GT(std::fabs(leastSquares[0] / law[0] - 1), 0.3) << "the least-squares line moves";

    // Every band that changed is one undo record; undoing all gives the measurement back.
    EXPECT_LE(f->GetUndoBufferSize(), static_cast<int>(n));
    // Each call takes back one record, and ~0u says that none is left, so the loop needs no body.
    while (f->UndoData() != ~0u) {
    }
    EXPECT_EQ(Values(*f), measured);
  }
}

TEST(RobustSmoothingTest, BadSpectraChangeNothing) {
  struct Case {
    const char* what;
    std::vector<double> values;
    std::vector<double> centres;
  };
  // The fit takes logarithms of values and frequencies, so these must be finite and positive. A
  // single band or a shared centre leaves the slope undetermined.
  const std::vector<Case> cases = {
      {"one band", {0.1}, {100}},
      {"no bands", {}, {}},
      {"a zero value", {0.1, 0, 0.3}, {100, 125, 160}},
      {"a negative value", {0.1, -0.2, 0.3}, {100, 125, 160}},
      {"a value that is not a number", {0.1, kNaN, 0.3}, {100, 125, 160}},
      {"an infinite value", {0.1, INFINITY, 0.3}, {100, 125, 160}},
      {"one centre for all bands", {0.1, 0.2, 0.3}, {100, 100, 100}},
      {"a centre of 0 Hz", {0.1, 0.2, 0.3}, {0, 125, 160}},
  };
  for (const Case& c : cases) {
    CQxDlfFunc f("DLF", "Plate", static_cast<unsigned>(c.values.size()), nullptr, 1);
    for (unsigned b = 0; b < c.values.size(); ++b) {
      f.DataIndex(b) = c.centres[b];
      f.DataValue(b) = c.values[b];
    }
    EXPECT_FALSE(f.DoRobustEstimation()) << c.what;
    EXPECT_EQ(f.GetUndoBufferSize(), 0) << c.what;
    // A plain comparison would fail for the NaN case, since NaN never equals itself.
    for (unsigned b = 0; b < c.values.size(); ++b)
      EXPECT_TRUE(QfxSameValue(f.DataValue(b), c.values[b])) << c.what;
  }
}

TEST(RobustSmoothingTest, BothDirectionsOfACouplingLossFactor) {
  const std::vector<double> forward = PowerLaw(1e-3, -1.5);
  const std::vector<double> backward = PowerLaw(4e-2, 0.5);
  CTestClf f("CLF", "A", "B", static_cast<unsigned>(kCentres.size()), nullptr, 1);
  for (unsigned b = 0; b < kCentres.size(); ++b) {
    f.DataIndex(b) = kCentres[b];
    // The outliers differ in band and sense, 50 times too high at 250 Hz and 100 times too low at
    // 100 Hz, so mixing up the directions would show.
    f.DataValue(b, 0) = forward[b] * (b == 4 ? 50.0 : 1.0);
    f.DataValue(b, 1) = backward[b] * (b == 0 ? 0.01 : 1.0);
  }
  ASSERT_TRUE(f.DoRobustEstimation());
  for (unsigned b = 0; b < kCentres.size(); ++b) {
    EXPECT_NEAR(f.DataValue(b, 0), forward[b], 1e-2 * forward[b]) << b;
    EXPECT_NEAR(f.DataValue(b, 1), backward[b], 1e-2 * backward[b]) << b;
  }
  // Records of both directions carry their direction.
  bool directionOne = false;
  for (int i = 0; i < f.GetUndoBufferSize(); ++i) directionOne = directionOne || f.GetUndoData(i)->column == 1;
  EXPECT_TRUE(directionOne);

  // One bad direction: neither changes.
  CTestClf g("CLF", "A", "B", 3, nullptr, 1);
  for (unsigned b = 0; b < 3; ++b) {
    g.DataIndex(b) = kCentres[b];
    // Direction 0 becomes 0.1, 1.8, 0.3 and can be fitted; direction 1 ends in a zero, which
    // cannot.
    g.DataValue(b, 0) = 0.1 * (b + 1) * (b == 1 ? 9 : 1);
    g.DataValue(b, 1) = b == 2 ? 0.0 : 0.1;
  }
  // Both directions must be checked before either is written, or direction 0 would already have
  // been changed when direction 1 is refused.
  EXPECT_FALSE(g.DoRobustEstimation());
  EXPECT_EQ(g.GetUndoBufferSize(), 0);
  EXPECT_EQ(g.DataValue(1, 0), 1.8);
  // The good direction alone can be fitted; the other and a third cannot.
  EXPECT_TRUE(g.DoRobustEstimation(0u));
  // 1.8 lies far above a line from 0.1 to 0.3, so a fit that really ran has to move it.
  EXPECT_NE(g.DataValue(1, 0), 1.8);
  EXPECT_FALSE(g.DoRobustEstimation(1u));
  EXPECT_FALSE(g.DoRobustEstimation(2u));
  EXPECT_EQ(g.DataValue(2, 1), 0.0);
}

}  // namespace
