// The iteration loop: a grid search, then a bisection inside narrowed bounds,
// one parameter at a time (coordinate descent).
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/engine/identificationengine.h"
#include "app/model/paths.h"
#include "datacore/func.h"
#include "platform/system/messages.h"

namespace {
// Shared by all engines and on by default. BisectionSearch reads it once at its start, so a change
// takes effect from the next step, not within a running one.
std::atomic<bool> g_reuseEvaluations{true};
}  // namespace

void CIdentificationEngine::SetEvaluationReuse(BOOL reuse) { g_reuseEvaluations.store(reuse != FALSE); }

// Each iteration visits the parameters in turn and commits each best value before the next search.
// The first fm1 iterations use the grid, the rest bisection. TRUE is returned both when all
// iterations have run and when one converged early. With no iterations configured, only the
// working model is prepared.
BOOL CIdentificationEngine::RunCases() {
  const int fm1 = m_case->GetFm1Cyc();
  const int n = fm1 + m_case->GetFm2Cyc();
  const int model = BuildWorkingModel(m_case->GetORVELPath(1), "wTrim");
  if (model < 0) {
    ShowMessage(IDS_ORVEL_OPEN_FAILED, m_case->GetORVELPath(1));
    return FALSE;
  }
  ReduceTrimsByArea(model);
  if (n < 1) return TRUE;
  BOOL boundsWritten = FALSE;
  for (int c = 1; c <= n; ++c) {
    // Runs once, at the first bisection iteration. It must come before SetStepCount(0) below,
    // which empties the arrays holding the last grid iteration's narrowed bounds.
    if (c > fm1 && !boundsWritten) {
      WriteNarrowedBounds(c, TRUE);
      boundsWritten = TRUE;
    }
    // Solves the model as the previous iteration left it, so sheet Calc#c starts with the spectra
    // of state c - 1.
    if (!SetUpCase(c, -1)) return FALSE;
    WriteMeasuredDifference(-1);
    WriteSplBlock(c, -1);
    // s counts only the parameters really searched, so it runs behind the position given by m and
    // p whenever a parameter is skipped.
    int s = 0;
    SetStepCount(0);
    BOOL converged = FALSE;
    for (int m = 0; m < m_materialCount; ++m) {
      LoadMaterialTexts(m);
      for (int p = 0; p < kParamsPerMaterial; ++p) {
        // The order of the test matters: once converged, SetUpStep is no longer called and no
        // further step is added.
        if (converged || !SetUpStep(c, m, p, s, fm1)) {
          // Carried over unchanged (after convergence: the rest of the iteration's column).
          CopyParamToCaseColumn(c, m, p, fm1);
          continue;
        }
        double x = 0, f = 0;
        const BOOL found = c > fm1 ? BisectionSearch(c, s, x, f) : GridSearch(c, m, p, s, x, f, -1);
        if (!found) return FALSE;
        // RecordStep must come first, because WriteBestValue reads the value and the names from
        // the cells it fills. The copy in between puts the start value into the column, which
        // WriteBestValue then replaces.
        RecordStep(s, x, f);
        const int col = CopyParamToCaseColumn(c, m, p, fm1);
        // FALSE here means that the objective is small enough, not that writing failed. The value
        // found is still committed below.
        if (!WriteBestValue(m, p, f, n, col)) converged = TRUE;
        // The best value goes into the model, so that later steps start from it.
        if (!CommitStepValue(s, x)) return FALSE;
        ++s;
        WriteStepCount(s);
      }
    }
    WriteCaseSummary(c);
    // The converged iteration's model is kept too, so that the final stage can restore it.
    if (!SaveCaseModel(c)) return FALSE;
    if (converged) return TRUE;
  }
  return TRUE;
}

// Copies the two bound columns next to the iterations and replaces the rows that were searched.
// For c = 4 the upper bounds go to column 15 and the lower ones to column 16, just before column
// 17, where iteration 4 keeps its values. SetUpStep reads the bounds back through the two
// remembered column numbers.
void CIdentificationEngine::WriteNarrowedBounds(int c, BOOL narrowed) {
  SelectOutput();
  m_workbook.CopyRange(159, 10, 159 + 14 * m_materialCount, 11, 159, c + 11);
  m_narrowedUpperColumn = c + 11;
  m_narrowedLowerColumn = c + 12;
  int k = 0;
  for (int m = 0; m < m_materialCount; ++m)
    for (int p = 0; p < kParamsPerMaterial; ++p) {
      const int r = 160 + 14 * m + p;
      if (OutCell(r, 10).IsEmpty() || OutCell(r, 11).IsEmpty()) continue;
      // k moves on only when the row's name equals that of step k, which keeps the arrays in line
      // with the sheet. A row that does not match keeps the bounds copied from columns 10 and 11.
      if (k >= m_paramNames.GetSize() || OutCell(r, 8) != m_paramNames[k]) continue;
      SetOut(r, c + 11, FormatRoundTrip(narrowed ? m_narrowedUpper[k] : m_upper[k]));
      SetOut(r, c + 12, FormatRoundTrip(narrowed ? m_narrowedLower[k] : m_lower[k]));
      ++k;
    }
}

// An existing sheet for the case is used again; otherwise one is made from "Calc(Org)".
// m_caseSheet changes only on success.
BOOL CIdentificationEngine::SelectCaseSheet(int c) {
  const CString name = CString::Formatted("Calc#%d", c);
  int index = m_workbook.FindSheet(name);
  if (index < 0) {
    const int source = m_workbook.FindSheet("Calc(Org)");
    if (source < 0) {
      ShowMessage(IDS_SHEET_NOT_FOUND, "Calc(Org)");
      return FALSE;
    }
    m_workbook.AddSheet(name, source, source);
    index = m_workbook.FindSheet(name);
  }
  // A case sheet that cannot be found is never taken for another sheet.
  if (index < 1) {
    ShowMessage(IDS_SHEET_NOT_FOUND, name);
    return FALSE;
  }
  m_caseSheet = index;
  return TRUE;
}

// The sheet is chosen first because SolveCase already writes to it, and the face is reset before
// the solve so that the solve sees it. A band of -1 means all bands.
BOOL CIdentificationEngine::SetUpCase(int c, int band) {
  if (!SelectCaseSheet(c)) return FALSE;
  const int i = LastModelIndex();
  if (!ResetTrimFace(i, m_upperCavity, m_plateName, m_bandCount, m_case->GetCalcMethod())) return FALSE;
  if (!SolveCase(c, i)) return FALSE;
  return WriteCaseSpectra(i, c, band);
}

BOOL CIdentificationEngine::SolveCase(int c, int modelIndex) {
  CZovCOM_ModelProject base, model;
  // Old results are dropped first, so that a failed solve cannot leave those of an earlier case
  // for WriteCaseSpectra to pick up.
  for (CZovCOM_ResultData& result : m_caseResults) result = CZovCOM_ResultData();
  if (!m_zov.GetModelProject(0, base) || !base.Solve(m_baseLoadCase, &m_caseResults[0], 1, TRUE, FALSE, TRUE) ||
      !m_zov.GetModelProject(modelIndex, model) ||
      !model.Solve(m_workLoadCase, &m_caseResults[1], 1, TRUE, FALSE, TRUE))
    return SolveFailed();
  SetCaseCell(1, 1, CString::Formatted("%d", c));
  SetCaseCell(2, 1, CString::Formatted("%d", m_materialCount));
  SetCaseCell(4, 1, CString::Formatted("%d", m_bandCount));
  return TRUE;
}

// Both spectra are read before any cell is written, so a failure leaves the sheets unchanged. Only
// a run over all bands also writes to the output sheet; a single band touches just its own row on
// the case sheet.
BOOL CIdentificationEngine::WriteCaseSpectra(int modelIndex, int c, int band) {
  CArray<double> spl[2];
  const int models[2] = {0, modelIndex};
  const CString loadCases[2] = {m_baseLoadCase, m_workLoadCase};
  for (int k = 0; k < 2; ++k) {
    // The results SolveCase has just solved; asked of the program when there are none.
    CZovCOM_ResultData result = m_caseResults[k];
    // A solved result is used once. A later call without a new solve has to ask the program for
    // it.
    m_caseResults[k] = CZovCOM_ResultData();
    CZovCOM_ModelProject model;
    if (!result.HasDispatch() &&
        (!m_zov.GetModelProject(models[k], model) || !model.GetResultData(loadCases[k], &result, 1)))
      return SolveFailed();
    if (!ReadSpl(result, spl[k], band)) return SolveFailed();
  }
  SetCaseCell(16, 6, m_baseLoadCase);
  SetCaseCell(16, 9, m_workLoadCase);
  const int r = SplOffset();
  for (int b = 0; b < m_bandCount; ++b) {
    if (band >= 0 && b != band) continue;
    SetCaseCell(19 + b, 6, FormatRoundTrip(spl[0][b]));
    const CString working = FormatRoundTrip(spl[1][b]);
    SetCaseCell(19 + b, 9, working);
    if (band < 0) SetOut(r + 186 + b, c + 61, working);
  }
  if (band < 0) {
    // The header counts from zero: case 1 writes to column 62 as Mod_#0, the model before any
    // step.
    SetOut(r + 184, c + 61, "Cal");
    SetOut(r + 185, c + 61, CString::Formatted("Mod_#%d", c - 1));
  }
  return TRUE;
}

// The difference is TargetSPL(1) minus TargetSPL(0), so targets of 62 and 70 give -8. It goes to
// the current case sheet, which must have been selected before.
void CIdentificationEngine::WriteMeasuredDifference(int band) {
  for (int b = 0; b < m_bandCount; ++b)
    if (band < 0 || b == band)
      SetCaseCell(19 + b, 3, FormatRoundTrip(m_case->TargetSPL(1)[b] - m_case->TargetSPL(0)[b]));
}

// Case 1 also writes the columns all cases share: the targets in 57 and 58 and the base spectrum
// in 59. Every case then takes its own column c + 61 minus column 58, so WriteCaseSpectra has to
// fill that column first.
void CIdentificationEngine::WriteSplBlock(int c, int band) {
  const int r = SplOffset();
  const int first = m_workbook.FindSheet("Calc#1");
  for (int b = 0; b < m_bandCount; ++b) {
    if (band >= 0 && b != band) continue;
    if (c == 1) {
      SetOut(r + 186 + b, 57, FormatRoundTrip(m_case->TargetSPL(0)[b]));
      SetOut(r + 186 + b, 58, FormatRoundTrip(m_case->TargetSPL(1)[b]));
      SetOut(r + 186 + b, 59, m_workbook.GetSheetCell(first, 19 + b, 6));
    }
    SetOut(r + 210 + b, c + 61, FormatRoundTrip(OutValue(r + 186 + b, c + 61) - OutValue(r + 186 + b, 58)));
  }
  if (c == 1 && band < 0) {
    SetOut(r + 183, 56, CString::Formatted("SPL_[%s]", m_upperCavity.GetString()));
    SetOut(28, 3, m_upperCavity);
  }
  SetOut(r + 209, c + 61, CString::Formatted("#%d", c - 1));
}

// The step arrays are sized together so that one index s serves them all. Entries below the old
// size are kept and new ones are cleared; going to 0 and growing again therefore starts each
// iteration with blank steps.
void CIdentificationEngine::SetStepCount(int n) {
  const int old = m_trial.GetSize();
  m_trial.SetSize(n);
  m_lower.SetSize(n);
  m_upper.SetSize(n);
  m_narrowedLower.SetSize(n);
  m_narrowedUpper.SetSize(n);
  m_paramNames.SetSize(n);
  m_databaseKeys.SetSize(n);
  m_materialKeys.SetSize(n);
  m_paramIndices.SetSize(n);
  for (int i = old; i < n; ++i) {
    m_trial[i] = m_lower[i] = m_upper[i] = m_narrowedLower[i] = m_narrowedUpper[i] = 0.0;
    m_paramNames[i].Empty();
    m_databaseKeys[i].Empty();
    m_materialKeys[i].Empty();
    m_paramIndices[i] = 0;
  }
}

// Returns FALSE for a parameter that lacks a bound, before a step is added for it. Otherwise it
// loads the bounds, the start value and the keys into step s and labels the step's block on the
// case sheet.
BOOL CIdentificationEngine::SetUpStep(int c, int m, int p, int s, int fm1) {
  SelectOutput();
  const int r = 160 + 14 * m + p;
  if (OutCell(r, 10).IsEmpty() || OutCell(r, 11).IsEmpty()) return FALSE;
  SetStepCount(s + 1);
  int startColumn;
  // The start value comes from the column the previous iteration filled. With fm1 = 3, iterations
  // 1 to 5 start from columns 9, 12, 13, 14 and 17; the jump leaves room for the narrowed bounds
  // in 15 and 16. CopyParamToCaseColumn uses the same numbers.
  if (c > fm1) {
    m_lower[s] = OutValue(r, m_narrowedLowerColumn);
    m_upper[s] = OutValue(r, m_narrowedUpperColumn);
    startColumn = c == fm1 + 1 ? c + 10 : c + 12;
  } else {
    m_lower[s] = OutValue(r, 11);
    m_upper[s] = OutValue(r, 10);
    startColumn = c == 1 ? 9 : c + 10;
  }
  m_paramNames[s] = OutCell(r, 8);
  m_trial[s] = OutValue(r, startColumn);
  m_paramIndices[s] = p;
  m_databaseKeys[s] = OutCell(160 + 14 * m, 3);
  m_materialKeys[s] = OutCell(160 + 14 * m, 5);
  m_workbook.SelectSheet(m_caseSheet);
  if (s > 0) CopyStepBlock(s);
  const int b = 53 * s;
  // RecordStep later copies columns 8, 9, 10 and 12 of this row into the summary of the latest
  // step.
  SetCaseCell(b + 14, 8, OutCell(160 + 14 * m, 2));
  SetCaseCell(b + 14, 9, OutCell(160 + 14 * m, 6));
  SetCaseCell(b + 14, 10, OutCell(161 + 14 * m, 6));
  SetCaseCell(b + 14, 11, OutCell(160 + 14 * m, 7));
  SetCaseCell(b + 14, 12, m_paramNames[s]);
  return TRUE;
}

// The first step's block serves as the pattern for the later ones, each 53 rows further down: for
// s = 2, cell (16, 2) goes to (122, 2). The copied results in row 65 are those of step 0 until
// RecordStep overwrites them. The band rows from 42 would reach row 63 at a 22nd band.
void CIdentificationEngine::CopyStepBlock(int s) {
  static const int cells[][2] = {{15, 8},  {16, 2}, {16, 5}, {16, 6},  {16, 8},  {16, 9}, {17, 2}, {17, 9},
                                 {18, 3},  {18, 6}, {41, 7}, {41, 8},  {63, 2},  {64, 2}, {64, 3}, {64, 7},
                                 {65, 2},  {65, 3}, {65, 7}, {65, 9},  {65, 10}};
  const int offset = 53 * s;
  for (const auto& cell : cells) SetCaseCell(cell[0] + offset, cell[1], CaseCell(cell[0], cell[1]));
  for (int b = 0; b < m_bandCount; ++b) {
    for (int col : {2, 3, 5, 6, 8, 9, 10}) SetCaseCell(19 + b + offset, col, CaseCell(19 + b, col));
    for (int col : {8, 9, 10}) SetCaseCell(42 + b + offset, col, CaseCell(42 + b, col));
  }
}

// Divides the range into n intervals and evaluates all n + 1 points before choosing. From 10 to 20
// with n = 5 the points are 10, 12, 14, 16, 18 and 20; geometrically from 100 to 10000 with n = 2
// they are 100, 1000 and 10000. The geometric grid takes logarithms, so both bounds must be
// positive.
BOOL CIdentificationEngine::GridSearch(int c, int m, int p, int s, double& bestValue, double& bestObjective,
                                       int band) {
  int n = m_case->GetFm1PS();
  const CMaterialParam param = GetParamValueText(m, p);
  // A band search has its own interval count. Otherwise a step text given for the parameter takes
  // precedence over the case's general count.
  if (band >= 0)
    n = m_case->GetYfPS();
  else if (!param.step.IsEmpty())
    n = TextToInt(param.step);
  if (n < 1) return FALSE;  // refused before the run starts; never a division by zero
  const BOOL geometric = param.logGridFlag == 1;
  const double l = m_lower[s], u = m_upper[s];
  double q, x;
  if (geometric) {
    q = std::exp(std::fabs(std::log(u) - std::log(l)) / n);
    // Starts one step below the lower bound, because the loop moves x before it evaluates.
    x = l / q;
  } else {
    q = std::fabs(u - l) / n;
    x = l - q;
  }
  CArray<double> values, objectives;
  values.SetSize(n + 1);
  objectives.SetSize(n + 1);
  for (int k = 0; k <= n; ++k) {
    x = geometric ? x * q : x + q;
    // The grid runs from the lower bound to the upper bound themselves, not
    // to what the repeated steps make of them.
    if (k == 0) x = l;
    if (k == n) x = u;
    values[k] = x;
    if (!Evaluate(x, objectives[k], c, s, band)) return FALSE;
  }
  bestObjective = 1e20;
  bestValue = values[0];
  // With <= a tie goes to the later point, the one nearer the upper bound.
  for (int k = 0; k <= n; ++k)
    if (objectives[k] <= bestObjective) {
      bestObjective = objectives[k];
      bestValue = values[k];
    }
  // The narrowed range reaches one grid step to either side of the best point and is cut at the
  // bounds. On the grid from 10 to 20, a best value of 14 gives 12 to 16, and a best value of 10
  // gives 10 to 12.
  double lower = geometric ? bestValue / q : bestValue - q;
  double upper = geometric ? q * bestValue : q + bestValue;
  if (lower <= m_lower[s]) lower = m_lower[s];
  if (upper >= m_upper[s]) upper = m_upper[s];
  m_narrowedLower[s] = lower;
  m_narrowedUpper[s] = upper;
  return TRUE;
}

BOOL CIdentificationEngine::BisectionSearch(int c, int s, double& value, double& objective) {
  // The points solved in this step, with their objectives. Within a step the
  // model differs only in the step's parameter, so a point met again has the
  // same objective: an end of the interval, always a point of the pass
  // before, takes the recorded one. A midpoint is solved unless it is the
  // point solved last, so that the case sheet ends as the last midpoint's
  // solve leaves it, as when every point is solved.
  std::vector<std::pair<double, double>> solved;
  const BOOL reuse = g_reuseEvaluations.load();
  auto evaluate = [&](double x, double& f, BOOL midpoint) {
    // From 0 to 8 the first pass solves 0, 8 and 4. If the lower half is kept, the second finds 0
    // and 4 recorded and solves only 2. Comparing with == works because Bisect hands the midpoint
    // on as an end without changing it.
    if (reuse && (!midpoint || (!solved.empty() && solved.back().first == x)))
      for (const auto& [px, pf] : solved)
        if (px == x) {
          f = pf;
          return TRUE;
        }
    if (!Evaluate(x, f, c, s, -1)) return FALSE;
    solved.push_back({x, f});
    return TRUE;
  };
  return Bisect(m_lower[s], m_upper[s], evaluate, value, objective);
}

// Halves the interval up to 29 times, asking for both ends and the midpoint in each pass. It knows
// the objective only through the callback, and a failed evaluation ends the search without setting
// value or objective.
BOOL CIdentificationEngine::Bisect(double lower, double upper, const BisectionObjective& evaluate, double& value,
                                   double& objective) {
  double a = lower, b = upper;
  double history[29] = {};
  double m = a, fm = 0;
  // The best point evaluated: the last midpoint, unless a point was strictly better (the first such).
  double bestX = 0, bestF = 0;
  BOOL haveBest = FALSE;
  auto consider = [&](double x, double f) {
    if (!haveBest || f < bestF) {
      bestX = x;
      bestF = f;
      haveBest = TRUE;
    }
  };
  for (int k = 0; k < 29; ++k) {
    double fa = 0, fb = 0;
    if (!evaluate(a, fa, FALSE) || !evaluate(b, fb, FALSE)) return FALSE;
    consider(a, fa);
    consider(b, fb);
    m = (a + b) * 0.5;
    if (!evaluate(m, fm, TRUE)) return FALSE;
    consider(m, fm);
    history[k] = fm;
    const double d1 = fm - fa, d2 = fb - fm;
    // When the midpoint lies below both ends, the half beside the lower end is kept. Objectives of
    // 5, 1 and 3 give d1 = -4 and d2 = 2, so a moves to the midpoint and the upper half remains.
    // Without such a dip, the ends are compared directly. Equal ends keep the lower half in both
    // branches.
    if (d2 * d1 < 0 && d1 < 0) {
      if (std::fabs(d2) >= std::fabs(d1))
        b = m;
      else
        a = m;
    } else if (fb >= fa) {
      b = m;
    } else {
      a = m;
    }
    if (IsBisectionDone(k, history)) break;
  }
  value = m;
  objective = fm;
  if (bestF < fm) {
    value = bestX;
    objective = bestF;
  }
  return TRUE;
}

// Needs three midpoints, so even a tiny objective takes three passes. It is done when the mean of
// the last three lies within 1% of the last, or when the last is below 0.01. Values 2.03, 2.01 and
// 2.00 have the mean 2.013 and stop; 2.2, 2.1 and 2.0 are 5% off and go on. A last value of zero
// is caught by the second test.
BOOL CIdentificationEngine::IsBisectionDone(int k, const double* history) {
  if (k <= 1) return FALSE;
  const double mean = (history[k - 2] + history[k - 1] + history[k]) * 0.3333333333333333;
  return std::fabs(mean / history[k] - 1) < 0.01 || std::fabs(history[k]) < 0.01;
}

// Stores the result twice: in the step's own block, and in rows 8 to 13 of column 3, which hold
// just the latest step. WriteBestValue and WriteCaseSummary read the latter.
void CIdentificationEngine::RecordStep(int s, double value, double objective) {
  const CString x = FormatRoundTrip(value), f = FormatRoundTrip(objective);
  SetCaseCell(53 * s + 65, 2, x);
  SetCaseCell(12, 3, x);
  SetCaseCell(53 * s + 65, 3, f);
  SetCaseCell(13, 3, f);
  SetCaseCell(8, 3, CaseCell(53 * s + 14, 8));
  SetCaseCell(9, 3, CaseCell(53 * s + 14, 9));
  SetCaseCell(10, 3, CaseCell(53 * s + 14, 10));
  SetCaseCell(11, 3, CaseCell(53 * s + 14, 12));
}

// Carries a parameter from its previous column into the column of iteration c and returns that
// column. Skipped parameters are carried too, so the next iteration finds its whole start column
// filled. With fm1 = 3, iterations 1 to 5 write to columns 12, 13, 14, 17 and 18.
int CIdentificationEngine::CopyParamToCaseColumn(int c, int m, int p, int fm1) {
  int valueColumn, startColumn;
  if (c == 1) {
    valueColumn = 12;
    startColumn = 9;
  } else if (c <= fm1) {
    valueColumn = c + 11;
    startColumn = c + 10;
  } else if (c == fm1 + 1) {
    valueColumn = c + 13;
    startColumn = c + 10;
  } else {
    valueColumn = c + 13;
    startColumn = c + 12;
  }
  SetOut(159, valueColumn, CString::Formatted("Iteration#%d", c));
  const int r = 160 + 14 * m + p;
  SetOut(r, valueColumn, OutCell(r, startColumn));
  return valueColumn;
}

// The latest step on the case sheet must carry this parameter's record and name; otherwise nothing
// is written and the search goes on. FALSE reports an objective below 0.0001.
BOOL CIdentificationEngine::WriteBestValue(int m, int p, double objective, int, int col) {
  const CString record = CaseCell(8, 3), name = CaseCell(11, 3), best = CaseCell(12, 3);
  if (OutCell(160 + 14 * m, 2) != record || OutCell(160 + 14 * m + p, 8) != name) return TRUE;
  const int r = 160 + 14 * m + p;
  SetOut(r, col, best);
  SelectOutput();
  m_workbook.SetRangeColor(r, col, r, col, 38);
  // Row 157 has one cell per iteration, so each step replaces the objective of the one before.
  SetOut(157, col, FormatRoundTrip(objective));
  return objective < 0.0001 ? FALSE : TRUE;
}

void CIdentificationEngine::WriteStepCount(int count) { SetCaseCell(3, 1, CString::Formatted("%d", count)); }

// Iteration c goes to row c + 6 with the objective of its last recorded step. Row 6, written with
// the first iteration, holds the starting entry #0.
void CIdentificationEngine::WriteCaseSummary(int c) {
  SetOut(c + 6, 56, CString::Formatted("#%d", c));
  SetOut(c + 6, 57, CaseCell(13, 3));
  if (c == 1) {
    SetOut(6, 56, "#0");
    SetOut(6, 57, CaseCell(66, 9));
  }
}

// The model is saved before it is copied, so that the copy contains the values committed in this
// iteration. The copy's name begins with the iteration number, such as #3 before the model's file
// name.
BOOL CIdentificationEngine::SaveCaseModel(int c) {
  const CString folder = GetWorkFolder();
  BOOL created = FALSE;
  if (!CreateFolder(folder, &created)) {
    ShowMessage(IDS_FOLDER_NOT_MADE, folder);
    return FALSE;
  }
  // Set only when the folder was made here; one that already existed is not claimed.
  if (created) m_madeWorkFolder = TRUE;
  const CString path = m_zov.GetFilePathName();
  if (!m_zov.Save()) return ModelNotSaved(path, CString::Formatted("to keep iteration #%d", c));
  const CString target = CString::Formatted("%s/#%d%s", folder.GetString(), c, GetFileName(path, TRUE).GetString());
  if (!CopyFile(path, target, FALSE)) {
    ShowMessage(IDS_COPY_FAILED, path, target);
    return FALSE;
  }
  return TRUE;
}

// Looks for the likely cause after the save has failed and always returns FALSE, so a caller can
// return its result directly. The tests run from the path to the folder to the file, and the first
// that applies wins: a folder that is gone would also fail the write test and be reported wrongly
// if that came first.
BOOL CIdentificationEngine::ModelNotSaved(const CString& path, const char* when) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file(path.GetString());
  const char* why = "the modelling program could not write it (is the disk full?)";
  if (path.IsEmpty())
    why = "the modelling program holds it without a file";
  else if (fs::is_directory(file, error))
    why = "a folder of that name stands in its place";
  else if (!fs::is_directory(file.parent_path(), error))
    why = "its folder is gone";
  else if (::access(file.parent_path().c_str(), W_OK) != 0)
    why = "its folder cannot be written";
  else if (fs::exists(file, error) && ::access(file.c_str(), W_OK) != 0)
    why = "the file is read-only";
  AfxMessageBox(CString::Formatted("The model %s of the case [%s] could not be saved %s: %s.", path.GetString(),
                                   m_case->GetOutputName().GetString(), when, why),
                MB_OK | MB_ICONERROR);
  return FALSE;
}
