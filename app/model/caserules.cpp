/*
 * Decides whether the values of a case may be used and words the refusal when one may not. The
 * checks that take a RuleFailure refuse through Refuse, which fills it in and returns FALSE. The
 * parsers turn field texts into numbers, and CheckParamBounds builds on them to compare a
 * material's bounds with its value. Nothing here keeps state or changes the case.
 */
#include "app/model/caserules.h"

#include <cmath>
#include <string>

#include "lang/textids.h"
#include "platform/system/messages.h"

namespace velq_rules {
using namespace velq_text;

namespace {

// Indexes into CMaterialRecord::param and also the offsets of the name texts in ParamName; they
// follow the order of outputlayout::kParamNames.
constexpr int kParamYoungsModulus = 2;
constexpr int kParamPoissonRatio = 3;
constexpr int kParamDensity = 0;
constexpr int kParamAreaDensity = 1;
constexpr int kPlateMaterialKind = 3;
constexpr double kMinPlateYoungsModulus = 100000;

template <class... Args>
BOOL Refuse(RuleFailure* failure, UINT textId, Args... args) {
  // A caller that wants only the answer passes null.
  if (failure) {
    failure->textId = textId;
    failure->text = CString::Formatted(LoadText(textId).GetString(), args...);
  }
  return FALSE;
}

// The texts that name a material in the messages: 1, 3 and 4.
BOOL RefuseForMaterial(RuleFailure* failure, UINT textId, const CMaterialRecord& record, const char* parameter) {
  return Refuse(failure, textId, record.text[1].GetString(), record.text[3].GetString(), record.text[4].GetString(),
                parameter);
}

CString ParamName(int p) { return LoadText(IDS_PARAM_DENSITY + static_cast<UINT>(p)); }

// A name as a message shows it: at most 64 bytes, cut where a character ends.
CString ShownName(const char* name) {
  const std::string text(name ? name : "");
  constexpr size_t kShown = 64;
  if (text.size() <= kShown) return CString(text);
  // Steps back over UTF-8 continuation bytes: with a two-byte character at bytes 63 and 64, end
  // drops from 64 to 63 and the whole character goes.
  size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return CString(text.substr(0, end) + "...");
}

}  // namespace

BOOL CheckOutputName(const CVELQInputData& data, const char* name, RuleFailure* failure) {
  if (!CVELQInputData::IsSafeOutputName(name))
    return Refuse(failure, IDS_OUTPUT_NAME_INVALID, ShownName(name).GetString(), CVELQInputData::kMaxOutputNameBytes);
  if (data.IsOutputNameTaken(name)) return Refuse(failure, IDS_OUTPUT_NAME_TAKEN, ShownName(name).GetString());
  return TRUE;
}

int CountMinimum(CountField field) { return field == kFm2Cyc || field == kYfCyc ? 0 : 1; }

int CountMaximum(CountField field) { return field == kFm1PS || field == kYfPS ? kMaxPoints : kMaxCycles; }

BOOL CheckCount(CountField field, long long value, RuleFailure* failure) {
  if (value >= CountMinimum(field) && value <= CountMaximum(field)) return TRUE;
  return Refuse(failure, IDS_COUNT_OUT_OF_RANGE, CountMinimum(field), CountMaximum(field));
}

int LabelIndex(const CStringList& labels, const CString& label) {
  for (int i = 0; i < labels.GetCount(); ++i)
    if (labels.GetAt(i) == label) return i;
  return -1;
}

BOOL CheckBandRange(const CStringList& labels, const CString& start, const CString& end, RuleFailure* failure) {
  const int first = LabelIndex(labels, start), last = LabelIndex(labels, end);
  // An unknown label has index -1, so both tests against 0 are needed: an unknown start would
  // otherwise pass as lying before the end.
  if (first >= 0 && last >= 0 && first <= last) return TRUE;
  return Refuse(failure, IDS_BAND_RANGE_INVALID, start.GetString(), end.GetString());
}

BOOL ParseNumberText(const CString& text, double& value) {
  double parsed = 0;
  // The caller's number is written only after both tests, so it survives a bad text.
  if (!ParseDouble(text.GetString(), parsed) || !std::isfinite(parsed)) return FALSE;
  value = parsed;
  return TRUE;
}

BOOL CheckSpectrum(const CArray<double>& values, const CStringList& labels, RuleFailure* failure) {
  const int n = values.GetSize();
  const int bands = labels.GetCount();
  // While the project has no bands, a spectrum of whatever length passes; a bad value is then
  // named by its position, the third as "3".
  if (bands > 0 && n != 0 && n != bands) return Refuse(failure, IDS_SPECTRUM_LENGTH, n, bands);
  for (int b = 0; b < n; ++b)
    if (!std::isfinite(values[b]))
      return Refuse(failure, IDS_BAND_VALUE_NOT_NUMBER,
                    b < bands ? labels.GetAt(b).GetString() : CString::Formatted("%d", b + 1).GetString());
  return TRUE;
}

BOOL CheckStepText(const CString& text, RuleFailure* failure) {
  int steps = 0;
  if (text.IsEmpty() || (text.GetLength() <= kMaxFieldTextBytes && ParseInt(text.GetString(), steps) && steps >= 1 &&
                         steps <= kMaxPoints))
    return TRUE;
  return Refuse(failure, IDS_BAD_STEP_COUNT, kMaxPoints);
}

BOOL ParseBoundText(const CString& text, double value, double& bound) {
  if (text.GetLength() > kMaxFieldTextBytes) return FALSE;
  CString number = text;
  number.Trim();
  const bool relative = !number.IsEmpty() && number[number.GetLength() - 1] == '%';
  if (relative) number = number.Left(number.GetLength() - 1);
  if (!ParseNumberText(number, bound)) return FALSE;
  // "110%" with a value of 2.5 gives 110 * 2.5 * 0.01 = 2.75. The product can overflow, hence the
  // second finite test below.
  if (relative) bound = bound * value * 0.01;
  return std::isfinite(bound) ? TRUE : FALSE;
}

BOOL IsShownParam(const CMaterialRecord& record, int p) {
  if (record.param[p].value.IsEmpty()) return FALSE;
  return !(p == kParamDensity && !record.param[kParamAreaDensity].value.IsEmpty());
}

BOOL CheckParamBounds(const CMaterialRecord& record, int p, RuleFailure* failure) {
  const CMaterialParam& param = record.param[p];
  const CString name = ParamName(p);
  const double x = TextToDouble(param.value);
  double u = 0, l = 0;
  // A bound that is set must parse even when its partner is missing or the value is hidden; the
  // comparisons further down need both.
  const BOOL hasUpper = !param.upperBound.IsEmpty(), hasLower = !param.lowerBound.IsEmpty();
  if ((hasUpper && !ParseBoundText(param.upperBound, x, u)) || (hasLower && !ParseBoundText(param.lowerBound, x, l)))
    return RefuseForMaterial(failure, IDS_BOUND_NOT_NUMBER, record, name.GetString());
  // The stored value, not its rounded display, is what the bounds enclose.
  if (!hasUpper || !hasLower || !IsShownParam(record, p)) return TRUE;
  // One bound may equal the value, but not both: value 5 with bounds 5 and 5 passes here and is
  // refused by the next test.
  if (u < x || l > x) return RefuseForMaterial(failure, IDS_BOUNDS_EXCLUDE_VALUE, record, name.GetString());
  if (u <= l) return RefuseForMaterial(failure, IDS_BOUNDS_EMPTY_RANGE, record, name.GetString());
  // A value of 0.46 with the upper bound "110%" gives 0.506 and is refused.
  if (p == kParamPoissonRatio && u >= 0.5) return RefuseForMaterial(failure, IDS_POISSON_BOUND, record, nullptr);
  if (p == kParamYoungsModulus) {
    if (record.tableIndex == -1) return Refuse(failure, IDS_NO_MATERIAL_KIND);
    // Testing the lower bound covers both, since the upper already lies above it.
    if (record.tableIndex == kPlateMaterialKind && l < kMinPlateYoungsModulus)
      return RefuseForMaterial(failure, IDS_PLATE_YOUNGS_BOUND, record, nullptr);
  }
  return TRUE;
}

BOOL CheckFlagText(const CString& text) { return text == "0" || text == "1"; }

}  // namespace velq_rules
