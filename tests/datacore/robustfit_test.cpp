/*
 * Checks a straight-line fit that resists outliers, on plain coordinates with RobustLineFit and on
 * power laws with RobustLogLogFit, which returns the fitted values in the original scale. Exact
 * data goes through both, the outlier and the even count through the line fit alone, and bad input
 * through the log-log fit. Each test builds its own data, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "datacore/robustfit.h"

TEST(RobustFitTest, PowerLawComesBackUnchanged) {
  const double f[] = {100, 125, 160, 200, 250, 315, 400};
  double v[7];
  for (int i = 0; i < 7; ++i) v[i] = 0.02 * std::pow(f[i], -0.7);
  std::vector<double> fitted;
  ASSERT_TRUE(RobustLogLogFit(f, v, 7, fitted));
  // The ratio makes the tolerance relative, which matters because the values are far below 1.
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(fitted[static_cast<size_t>(i)] / v[i], 1.0, 1e-9);

  RobustLine line;
  double x[7], y[7];
  for (int i = 0; i < 7; ++i) {
    x[i] = std::log(f[i]);
    y[i] = std::log(v[i]);
  }
  ASSERT_TRUE(RobustLineFit(x, y, 7, line));
  // log v = log 0.02 - 0.7 * log f, so the exponent is the slope in logarithms.
  EXPECT_NEAR(line.slope, -0.7, 1e-9);
  EXPECT_NEAR(line.meanAbsoluteDeviation, 0.0, 1e-9);
}

TEST(RobustFitTest, AnOutlierDoesNotPullTheLine) {
  // y = 1 + 2x, with one point far off; least squares would tilt the line.
  double x[9], y[9];
  for (int i = 0; i < 9; ++i) {
    x[i] = i;
    y[i] = 1 + 2 * i;
  }
  y[7] += 40;
  RobustLine line;
  ASSERT_TRUE(RobustLineFit(x, y, 9, line));
  EXPECT_NEAR(line.slope, 2.0, 0.05);
  EXPECT_NEAR(line.intercept, 1.0, 0.2);
  // The least-squares slope of the same data, for contrast.
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (int i = 0; i < 9; ++i) {
    sx += x[i];
    sy += y[i];
    sxy += x[i] * y[i];
    sxx += x[i] * x[i];
  }
  // The outlier adds 40 * (7 - 4) / 60 = 2 to the least-squares slope, giving 4 instead of 2.
  EXPECT_GT((9 * sxy - sx * sy) / (9 * sxx - sx * sx), 2.5);
}

TEST(RobustFitTest, EvenCountUsesTheMeanOfTheMiddleResiduals) {
  // Slope 0 fits best; residuals 1, 2, 4, 10: intercept is the mean of 2 and 4.
  const double x[] = {0, 1, 2, 3};
  const double y[] = {1, 2, 4, 10};
  RobustLine line;
  ASSERT_TRUE(RobustLineFit(x, y, 4, line));
  // The residuals use the slope the fit returned, so the check on the intercept holds for
  // whichever slope was chosen.
  const double residuals[] = {y[0] - line.slope * x[0], y[1] - line.slope * x[1], y[2] - line.slope * x[2], y[3] - line.slope * x[3]};
  std::vector<double> sorted(residuals, residuals + 4);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_DOUBLE_EQ(line.intercept, 0.5 * (sorted[1] + sorted[2]));
}

TEST(RobustFitTest, BadInputIsRefusedAndChangesNothing) {
  const double f[] = {100, 200, 400};
  struct Case {
    const char* what;
    double values[3];
    int n;
  };
  // One point fixes no line, and zero or negative values have no logarithm. NaN needs its own row
  // because a comparison such as v <= 0 is false for it.
  const Case cases[] = {
      {"one band", {1, 1, 1}, 1},
      {"zero value", {1, 0, 1}, 3},
      {"negative value", {1, -2, 1}, 3},
      {"not a number", {1, NAN, 1}, 3},
  };
  for (const Case& c : cases) {
    // The 42 is a marker that shows a refused call leaves the output vector alone.
    std::vector<double> fitted = {42};
    EXPECT_FALSE(RobustLogLogFit(f, c.values, c.n, fitted)) << c.what;
    EXPECT_EQ(fitted, std::vector<double>{42}) << c.what;
  }
  // With equal abscissas the points lie on a vertical line, which has no finite slope.
  const double same[] = {100, 100, 100};
  const double v[] = {1, 2, 3};
  std::vector<double> fitted;
  EXPECT_FALSE(RobustLogLogFit(same, v, 3, fitted));
}
