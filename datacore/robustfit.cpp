/*
 * Fits a line by least absolute deviations and applies it to spectra in log-log form. The
 * least-squares line supplies the starting slope and a spread, sigma, that scales the search.
 * RobustSlopeBalance is evaluated at trial slopes until two of them give opposite signs, and
 * bisection then narrows that interval. SlopeEquation carries the points, a work buffer and the
 * intercept and deviation of the latest evaluation, from which the result is filled.
 */
#include "datacore/robustfit.h"

#include <algorithm>
#include <cmath>

namespace {

// The most slope steps the bracketing and the bisection may take.
constexpr int kMaxSteps = 2000;

struct SlopeEquation {
  const double* x;
  const double* y;
  int n;
  std::vector<double> residuals;
  double intercept = 0;       // the median residual of the last evaluation
  double absoluteDeviation = 0;
};

// The k-th smallest (k from 1) of the n values, rearranging them.
double SelectKth(std::vector<double>& values, int k) {
  auto kth = values.begin() + (k - 1);
  std::nth_element(values.begin(), kth, values.end());
  return *kth;
}

// The slope equation of the absolute-deviation fit at slope b; leaves the
// intercept (median residual) and the sum of absolute deviations behind.
double RobustSlopeBalance(SlopeEquation& eq, double b) {
  const int n = eq.n;
  for (int j = 0; j < n; ++j) eq.residuals[static_cast<size_t>(j)] = eq.y[j] - b * eq.x[j];
  if (n % 2 == 1) {
    eq.intercept = SelectKth(eq.residuals, (n + 1) / 2);
  } else {
    // For n = 4 these are the 2nd and 3rd smallest residuals; the second selection may run on the
    // rearranged buffer because order does not matter.
    const double lower = SelectKth(eq.residuals, n / 2);
    const double upper = SelectKth(eq.residuals, n / 2 + 1);
    eq.intercept = 0.5 * (lower + upper);
  }
  double sum = 0;
  eq.absoluteDeviation = 0;
  for (int j = 0; j < n; ++j) {
    double d = eq.y[j] - (b * eq.x[j] + eq.intercept);
    eq.absoluteDeviation += std::fabs(d);
    // Dividing by |y| makes the cutoff below relative, so points practically on the line add
    // nothing to the sum; where y is 0 the deviation stays absolute.
    if (eq.y[j] != 0.0) d /= std::fabs(eq.y[j]);
    if (std::fabs(d) > 1e-7) sum += d >= 0.0 ? eq.x[j] : -eq.x[j];
  }
  return sum;
}

}  // namespace

bool RobustLineFit(const double* x, const double* y, int n, RobustLine& line) {
  if (n < 2) return false;
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (int j = 0; j < n; ++j) {
    if (!std::isfinite(x[j]) || !std::isfinite(y[j])) return false;
    sx += x[j];
    sy += y[j];
    sxy += x[j] * y[j];
    sxx += x[j] * x[j];
  }
  const double del = n * sxx - sx * sx;
  // Written as a negation so that a NaN from overflowing sums is rejected along with equal x.
  if (!(del > 0.0)) return false;
  const double a0 = (sxx * sy - sx * sxy) / del;
  double b = (n * sxy - sx * sy) / del;
  double chisq = 0;
  for (int j = 0; j < n; ++j) {
    const double d = y[j] - (a0 + b * x[j]);
    chisq += d * d;
  }
  const double sigma = std::sqrt(chisq / del);

  SlopeEquation eq{x, y, n, std::vector<double>(static_cast<size_t>(n))};
  double b1 = b;
  double f1 = RobustSlopeBalance(eq, b1);
  // The balance falls as the slope rises, so a positive value sends the second trial slope
  // upwards.
  double b2 = f1 >= 0.0 ? b + 3.0 * sigma : b - 3.0 * sigma;
  double f2 = RobustSlopeBalance(eq, b2);
  // With a perfect least-squares fit sigma is 0, both slopes coincide and the search is skipped.
  if (b2 != b1) {
    int steps = 0;
    while (f1 * f2 > 0.0) {
      if (++steps > kMaxSteps || !std::isfinite(b2)) return false;
      // Each step is 1.6 times the previous one: slopes 1 and 2 are followed by 3.6, then 6.16.
      b = b2 + 1.6 * (b2 - b1);
      b1 = b2;
      f1 = f2;
      b2 = b;
      f2 = RobustSlopeBalance(eq, b2);
    }
    const double tolerance = 0.01 * sigma;
    while (std::fabs(b2 - b1) > tolerance) {
      if (++steps > kMaxSteps) return false;
      b = b1 + 0.5 * (b2 - b1);
      // When no double lies between the ends, the midpoint equals one of them and halving can't
      // narrow the interval further.
      if (b == b1 || b == b2) break;
      const double f = RobustSlopeBalance(eq, b);
      // The midpoint replaces the end whose sign it shares, which keeps the sign change between b1
      // and b2.
      if (f * f1 >= 0.0) {
        f1 = f;
        b1 = b;
      } else {
        f2 = f;
        b2 = b;
      }
    }
  }
  if (!std::isfinite(eq.intercept) || !std::isfinite(b)) return false;
  line.intercept = eq.intercept;
  line.slope = b;
  line.meanAbsoluteDeviation = eq.absoluteDeviation / n;
  return true;
}

bool RobustLogLogFit(const double* frequencies, const double* values, int n, std::vector<double>& fitted) {
  if (n < 2) return false;
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (!(frequencies[i] > 0.0) || !(values[i] > 0.0)) return false;
    x[static_cast<size_t>(i)] = std::log(frequencies[i]);
    y[static_cast<size_t>(i)] = std::log(values[i]);
  }
  RobustLine line;
  if (!RobustLineFit(x.data(), y.data(), n, line)) return false;
  std::vector<double> result(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) result[static_cast<size_t>(i)] = std::exp(line.intercept + line.slope * x[static_cast<size_t>(i)]);
  fitted = std::move(result);
  return true;
}
