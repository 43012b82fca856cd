#pragma once
// The robust straight-line fit: the line that minimises the sum of absolute
// deviations, found by bisection on its slope equation, started from the
// least-squares line, so that single outlying points do not pull it.
// Reentrant: every fit keeps its state in its own locals.
#include <vector>

struct RobustLine {
  double intercept = 0;
  double slope = 0;
  double meanAbsoluteDeviation = 0;
};

// Fits y = a + b x over n points. FALSE (line untouched) when there are fewer
// than two points, the x do not differ, an input is not finite, or the
// search does not settle.
bool RobustLineFit(const double* x, const double* y, int n, RobustLine& line);

// Fits ln(value) over ln(frequency) and gives each band's value on the
// fitted line. FALSE (fitted untouched) unless there are at least two bands,
// every frequency and value is positive and finite, and the frequencies differ.
bool RobustLogLogFit(const double* frequencies, const double* values, int n, std::vector<double>& fitted);
