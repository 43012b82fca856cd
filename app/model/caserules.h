#pragma once
// The rules a case's values follow, checked in one place for every way in:
// the calculation setup and its tables, and the served case members. Each
// check answers FALSE with the message that says why (its text id and the
// text made from it); the dialogs show it, the served members raise it.
//
// The upper limits keep one case's tables within a sane memory: a case
// makes one calculation sheet per cycle (53 rows per fitted parameter and
// 13 columns each) and an OUTPUT table of about 66 columns plus one per
// cycle, and a search evaluates the model once per point.
#include "app/model/inputdata.h"
#include "platform/classlib/strlist.h"

namespace velq_rules {

// Grid-search, bisection and per-band cycles (Fm1Cyc, Fm2Cyc, YfCyc).
constexpr int kMaxCycles = 40;
// Grid points of a search (Fm1PS, YfPS, a parameter's own step count).
constexpr int kMaxPoints = 1000;
// Bound and step texts of a material parameter.
constexpr int kMaxFieldTextBytes = 64;

// The five counts of a case, in the order of the setup's edits.
enum CountField : int { kFm1Cyc, kFm1PS, kFm2Cyc, kYfCyc, kYfPS, kCountFieldCount };
// A case without bisection or per-band fit is whole: only the grid search
// and the point counts need at least 1.
int CountMinimum(CountField field);
int CountMaximum(CountField field);

// A refusal: the message's text id and its text.
struct RuleFailure {
  UINT textId = 0;
  CString text;
};

// The output name of the case: CVELQInputData::IsSafeOutputName, and no
// other case of its group bears it (without regard to case).
BOOL CheckOutputName(const CVELQInputData& data, const char* name, RuleFailure* failure);
BOOL CheckCount(CountField field, long long value, RuleFailure* failure);
// Both labels are bands of the project, the start not above the end (a
// range of one band is whole).
BOOL CheckBandRange(const CStringList& labels, const CString& start, const CString& end, RuleFailure* failure);
// Index of the label, -1 when it is none of the list.
int LabelIndex(const CStringList& labels, const CString& label);

// A number as the tables take it: a decimal point whatever the locale,
// blanks around it allowed, nothing else, and finite.
BOOL ParseNumberText(const CString& text, double& value);
// A spectrum of the case (absorption, IL, target SPL): finite values, and
// once the project has bands, none or one per band.
BOOL CheckSpectrum(const CArray<double>& values, const CStringList& labels, RuleFailure* failure);

// The step count of a parameter: empty (the case's Fm1PS), or a whole
// number from 1 to kMaxPoints.
BOOL CheckStepText(const CString& text, RuleFailure* failure);
// A bound text as a number; "110%" is 110 percent of the value.
BOOL ParseBoundText(const CString& text, double value, double& bound);
// The value of parameter p is shown (and so its bounds are checked against
// it): it is not empty, and a density stands hidden beside an area density.
BOOL IsShownParam(const CMaterialRecord& record, int p);
// The bounds of parameter p of the record as the record holds them: each
// one set is a number or a percentage of at most kMaxFieldTextBytes; with
// both set and a shown value they enclose the value, the upper above the
// lower, Poisson's ratio below 0.5, a Young's modulus only for a material of
// known kind and at least 100000 Pa for a plate.
BOOL CheckParamBounds(const CMaterialRecord& record, int p, RuleFailure* failure);
// A per-band or log-grid flag that applies: "0" or "1".
BOOL CheckFlagText(const CString& text);

}  // namespace velq_rules
