// Robust log-log smoothing of loss-factor spectra: each spectrum becomes the
// straight line in log-log coordinates that the least-absolute-deviation fit
// gives, so that single outlying bands do not pull it.
#include <cmath>

#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/robustfit.h"

namespace {

// The fitted values of a spectrum over the centres; false (fitted untouched)
// when the spectrum cannot be fitted or the line leaves the finite numbers.
bool FitLogLog(const std::vector<double>& centres, const std::vector<double>& values, std::vector<double>& fitted) {
  if (values.size() != centres.size()) return false;
  std::vector<double> line;
  if (!RobustLogLogFit(centres.data(), values.data(), static_cast<int>(values.size()), line)) return false;
  for (double value : line)
    if (!std::isfinite(value)) return false;
  fitted.swap(line);
  return true;
}

}  // namespace

BOOL CQxDlfFunc::DoRobustEstimation() {
  std::vector<double> fitted;
  if (!FitLogLog(m_centres, m_values, fitted)) return FALSE;
  for (unsigned b = 0; b < GetDataCount(); ++b) ChangeDataValue(0, b, 0, fitted[b], TRUE);
  return TRUE;
}

BOOL CQxClfFunc::DoRobustEstimation(unsigned direction) {
  std::vector<double> fitted;
  if (direction > 1 || !FitLogLog(m_centres, m_values[direction], fitted)) return FALSE;
  for (unsigned b = 0; b < GetDataCount(); ++b) ChangeDataValue(0, b, direction, fitted[b], TRUE);
  return TRUE;
}

BOOL CQxClfFunc::DoRobustEstimation() {
  // Both directions are checked before either changes.
  std::vector<double> fitted[2];
  for (unsigned d = 0; d < 2; ++d)
    if (!FitLogLog(m_centres, m_values[d], fitted[d])) return FALSE;
  for (unsigned d = 0; d < 2; ++d)
    for (unsigned b = 0; b < GetDataCount(); ++b) ChangeDataValue(0, b, d, fitted[d][b], TRUE);
  return TRUE;
}
