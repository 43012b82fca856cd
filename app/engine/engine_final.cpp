// The final stage: the best iteration, its model restored, the summary, the
// per-band fit of Young's modulus, the chart data and the write-back of the
// fitted materials into the pre/post program.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/drivers/orvelcom.h"
#include "app/engine/identificationengine.h"
#include "app/model/paths.h"
#include "app/model/project.h"
#include "platform/system/messages.h"

namespace layout = outputlayout;

namespace {
// The pre/post program's layer-material item of each parameter.
constexpr int kWriteBackItem[14] = {4, 10, 5, 6, 7, 8, 9, 17, 11, 12, 13, 14, 15, 16};

// The tolerance is relative: the allowed gap grows with the larger of the two magnitudes, so one
// constant suits a porosity below 1 as well as a modulus in the thousands. When value and bound
// are both 0 the test reads 0 <= 0 and counts as at the bound.
BOOL IsAtBound(double value, double bound) {
  return std::fabs(value - bound) <=
         CIdentificationEngine::kAtBoundTolerance * std::max(std::fabs(value), std::fabs(bound));
}

// Works on its own copy, so the caller's text stays as it was; blanks inside the text go too, not
// just those at the ends.
CString WithoutBlanks(CString text) {
  text.Remove(' ');
  text.Remove('\t');
  return text;
}
}  // namespace

// The order matters: the model is evaluated before the best column is picked, and the per-band fit
// may then replace k. A FALSE from a step leaves at once, before the save and before the work
// folder is removed, so the iteration files are still there after a failed run.
BOOL CIdentificationEngine::Finish() {
  const int fm1 = m_case->GetFm1Cyc(), fm2 = m_case->GetFm2Cyc();
  const int n = fm1 + fm2;
  // The working model still holds the last iteration's values. Passing n + 1 puts its spectrum in
  // column n + 62 under the label "Mod_#n", the place that belongs to case n.
  if (!EvaluateCurrentModel(n + 1, -1)) return FALSE;
  CString name;
  int k = PickBestIteration(n, name);
  // k0 keeps the choice made before the per-band fit. Comparing it with k later tells whether a
  // per-band case won, which decides how the model is rebuilt and which write-back runs.
  const int k0 = k;
  if (!RestoreChosenModel(name)) return FALSE;
  WriteSummary();
  CopyChosenSpectrum(k, fm1);
  if (NeedsPerBandFit()) {
    // The per-band fit searches inside the bisection's bound columns. Without
    // a bisection they get the last grid iteration's bounds, and when the run
    // converged before its bisection the narrowed bounds it would have had;
    // either way where the bisection's would stand, which no iteration's
    // values use.
    if (m_narrowedUpperColumn == 0) WriteNarrowedBounds(fm1 + 1, fm2 > 0);
    // k goes in by reference and comes back as the best column over all cases, the per-band ones
    // included.
    if (!FitPerBand(k)) return FALSE;
    if (k != k0) {
      if (!ResolveAfterBandFit(n + m_case->GetYfCyc(), TRUE)) return FALSE;
    } else if (!RestoreChosenModel(name)) {
      // The fit left the model with the last band's values: the chosen iteration's comes back.
      return FALSE;
    }
  }
  WriteDeltaRows(n);
  MarkResultColumn(k);
  WriteChartData(k);
  // When a per-band case won, ResolveAfterBandFit has already written the materials back, with
  // their spectra. Writing again here with FALSE would clear the frequency-dependent modulus.
  if (k == k0 && !WriteBackMaterials(k, FALSE, -1)) return FALSE;
  if (!ReadResultSpectra()) return FALSE;
  m_zov.Save();
  DeleteWorkFolder();
  return TRUE;
}

// ResetTrimFace comes first because it zeroes the trim quantity chosen by the calculation method
// and updates the model data; the spectrum is computed from that state.
BOOL CIdentificationEngine::EvaluateCurrentModel(int c, int band) {
  const int i = LastModelIndex();
  if (!ResetTrimFace(i, m_upperCavity, m_plateName, m_bandCount, m_case->GetCalcMethod())) return FALSE;
  return WriteCalSpectrum(i, c, band);
}

// With band < 0 the whole spectrum is written; otherwise just the row of that band, so successive
// calls for the bands of one case fill a single column.
BOOL CIdentificationEngine::WriteCalSpectrum(int i, int c, int band) {
  CArray<double> spl;
  if (!ComputeSpl(i, m_workLoadCase, spl, band)) return FALSE;
  const int r = SplOffset();
  // Both forms put label L in column L + 62. For c = 5 a full spectrum goes to column 66 as #4,
  // since the caller passes the case number plus one, while a per-band call goes to column 67 as
  // #5.
  const int col = band < 0 ? c + 61 : c + 62;
  const int label = band < 0 ? c - 1 : c;
  for (int b = 0; b < m_bandCount; ++b) {
    if (band >= 0 && b != band) continue;
    const double t = OutValue(r + 186 + b, 58);
    SetOut(r + 186 + b, col, FormatRoundTrip(spl[b]));
    SetOut(r + 210 + b, col, FormatRoundTrip(spl[b] - t));
  }
  SetOut(r + 184, col, "Cal");
  SetOut(r + 185, col, CString::Formatted("Mod_#%d", label));
  SetOut(r + 209, col, CString::Formatted("#%d", label));
  return TRUE;
}

// Returns k such that the chosen values stand in column k + 11, and gives the name from row 159
// without the word "Iteration". On equal objectives the earlier column wins, because the
// comparison is strict.
int CIdentificationEngine::PickBestIteration(int n, CString& name) {
  SelectOutput();
  double best = OutValue(157, 12);
  int k = 1;
  // The columns run to n + 13 because two bound columns stand between the grid cases and the later
  // ones. Case c is k = c up to the last grid case and k = c + 2 after it. Columns with an empty
  // objective are passed over.
  for (int j = 2; j <= n + 2; ++j) {
    const CString cell = OutCell(157, j + 11);
    if (!cell.IsEmpty() && TextToDouble(cell) < best) {
      best = TextToDouble(cell);
      k = j;
    }
  }
  MarkValuesAtBounds(k);
  name = OutCell(159, k + 11);
  name.Replace("Iteration", "");
  return k;
}

// Colours the chosen values that ended on a bound of their search, a sign that the optimum may lie
// outside the range.
void CIdentificationEngine::MarkValuesAtBounds(int k) {
  SelectOutput();
  // The bounds the search used: the bisection's bound columns once they
  // were written (the per-band fit's too), else the case's bounds.
  const BOOL narrowed = m_narrowedUpperColumn > 0;
  const int upperColumn = narrowed ? m_narrowedUpperColumn : 10;
  const int lowerColumn = narrowed ? m_narrowedLowerColumn : 11;
  for (int m = 0; m < m_materialCount; ++m)
    for (int p = 0; p < kParamsPerMaterial; ++p) {
      // Each material takes 14 rows from row 160, so parameter 2 of material 1 is in row 176.
      const int r = 160 + 14 * m + p;
      // A parameter without both case bounds was not searched between limits, so its row is left
      // alone even when narrowed columns exist.
      if (OutCell(r, 10).IsEmpty() || OutCell(r, 11).IsEmpty()) continue;
      const double v = OutValue(r, k + 11);
      if (IsAtBound(v, OutValue(r, upperColumn)) || IsAtBound(v, OutValue(r, lowerColumn)))
        m_workbook.SetRangeColor(r, k + 11, r, k + 11, 6);
    }
}

// Puts the chosen iteration's saved file over the working project file and opens it again, so that
// later steps and the final save work on that iteration.
BOOL CIdentificationEngine::RestoreChosenModel(const CString& name) {
  // Without a recorded iteration the working model is already the one to keep.
  if (name.IsEmpty()) return TRUE;
  const CString folder = GetWorkFolder();
  const CString path = m_zov.GetFilePathName();
  const CString source = folder + "/" + name + GetFileName(path, TRUE);
  // The project is closed before the copy because the copy replaces the very file it has open. The
  // FALSE passed to CopyFile allows the existing file to be overwritten.
  m_zov.CloseProjectFile();
  if (!CopyFile(source, path, FALSE)) {
    ShowMessage(IDS_COPY_FAILED, source, path);
    return FALSE;
  }
  if (!m_zov.OpenProjectFile(path)) {
    ShowMessage(IDS_ORVEL_OPEN_FAILED, path);
    return FALSE;
  }
  return TRUE;
}

void CIdentificationEngine::WriteSummary() {
  SelectOutput();
  const int s = layout::SummaryRow(m_materialCount);
  SetOut(s, 2, m_case->GetOutputName());
  SetOut(s + 4, 4, CString::Formatted("%d", m_case->GetFm1Cyc()));
  SetOut(s + 4, 5, CString::Formatted("%d", m_case->GetFm1PS()));
  SetOut(s + 5, 4, CString::Formatted("%d", m_case->GetFm2Cyc()));
  SetOut(s + 6, 4, CString::Formatted("%d", m_case->GetYfCyc()));
  SetOut(s + 6, 5, CString::Formatted("%d", m_case->GetYfPS()));
  SetOut(s + 10, 4, m_case->GetStartFreq());
  SetOut(s + 11, 4, m_case->GetEndFreq());
  for (int b = 0; b < m_bandCount; ++b) {
    SetOut(s + 1 + b, layout::kTargetColumn0, CString::Formatted("%f", m_case->TargetSPL(0)[b]));
    SetOut(s + 1 + b, layout::kTargetColumn1, CString::Formatted("%f", m_case->TargetSPL(1)[b]));
  }
  SetOut(s + 27, 3, GetFileName(m_case->GetORVELPath(0), TRUE));
  for (int j = 0; j < m_materialCount; ++j) {
    const int q = layout::SummaryBlockRow(m_materialCount, j);
    // The block of the previous material, already filled, serves as the template for the next one.
    // WriteSummaryMaterialBlock then overwrites its values, so the copy has to come first.
    if (j > 0) m_workbook.CopyRange(q - 14, layout::kSummaryFirstColumn, q - 1, layout::kSummaryLastColumn, q,
                                    layout::kSummaryFirstColumn);
    WriteSummaryMaterialBlock(q, 2, m_case->GetMaterial(j));
  }
}

void CIdentificationEngine::WriteSummaryMaterialBlock(int row, int, const CMaterialRecord& record) {
  WriteMaterialTexts(row, record);
  for (int p = 0; p < kParamsPerMaterial; ++p) WriteSummaryParamRow(row + p, 9, record.param[p]);
}

// Writes empty text for missing bounds and flags as well, which clears what the copied block
// carried over from the previous material.
void CIdentificationEngine::WriteSummaryParamRow(int row, int, const CMaterialParam& param) {
  auto bound = [&](const CString& text) {
    if (text.IsEmpty() || text.Right(1) != "%") return text;
    // A percentage is taken of the initial value: "120%" with a value of 50 becomes 120 * 50 *
    // 0.01 = 60.000000. Bounds without a percent sign pass through as text.
    return CString::Formatted("%f", TextToDouble(text) * TextToDouble(param.value) * 0.01);
  };
  // Three states: above 0 is yes, exactly 0 is no, and a negative flag leaves the cell empty.
  auto flag = [](int value) { return value > 0 ? LoadText(IDS_FLAG_YES) : value == 0 ? LoadText(IDS_FLAG_NO) : CString(); };
  SetOut(row, 9, param.value);
  SetOut(row, 10, bound(param.upperBound));
  SetOut(row, 11, bound(param.lowerBound));
  SetOut(row, 13, flag(param.perBandFlag));
  SetOut(row, 14, flag(param.logGridFlag));
}

void CIdentificationEngine::CopyChosenSpectrum(int k, int fm1) {
  SelectOutput();
  const int r = SplOffset();
  // Turns the value column index into the spectrum column, undoing the gap of two bound columns.
  // With fm1 = 3, k = 3 is case 3 in column 65, and k = 6 is case 4 in column 66.
  const int col = k <= fm1 ? k + 62 : k + 60;
  m_workbook.CopyRange(r + 184, col, r + 230, col, r + 184, 60);
}

// Both per-band settings must be non-zero and at least one parameter must carry the flag value 1
// exactly.
BOOL CIdentificationEngine::NeedsPerBandFit() const {
  if (m_case->GetYfCyc() == 0 || m_case->GetYfPS() == 0) return FALSE;
  for (int m = 0; m < m_case->GetMaterialCount(); ++m)
    for (int p = 0; p < kParamsPerMaterial; ++p)
      if (m_case->GetMaterial(m).param[p].perBandFlag == 1) return TRUE;
  return FALSE;
}

// Fits parameter 2 separately for each band, then averages the results into one column per case so
// that these cases compete with the earlier ones in PickBestIteration.
BOOL CIdentificationEngine::FitPerBand(int& k) {
  const int fm1 = m_case->GetFm1Cyc();
  const int n = fm1 + m_case->GetFm2Cyc();
  const int yf = m_case->GetYfCyc();
  const int iterations = n + yf + 1;
  const size_t cells = static_cast<size_t>(m_bandCount) * iterations * m_materialCount;
  std::vector<double> values(cells, 0.0), objectives(cells, 0.0);
  // Flattens band, case and material into one index. With 6 iterations and 2 materials, band 1,
  // case 5, material 1 is (1 * 6 + 5) * 2 + 1 = 23. Cases are indexed by their real number, hence
  // the extra one in iterations.
  auto at = [&](int b, int c, int m) { return (static_cast<size_t>(b) * iterations + c) * m_materialCount + m; };
  for (int b = 0; b < m_bandCount; ++b)
    for (int c = n + 1; c <= n + yf; ++c) {
      if (!SetUpCase(c, b)) return FALSE;
      WriteMeasuredDifference(b);
      WriteSplBlock(c, b);
      // s counts the fitted steps, not the materials: it stands still for a material that is not
      // fitted per band. Sheet columns and the key lists are addressed by it, so it can lag behind
      // m.
      int s = 0;
      SetStepCount(0);
      for (int m = 0; m < m_materialCount; ++m) {
        LoadMaterialTexts(m);
        const BOOL perBand = m_case->GetMaterial(m).param[2].perBandFlag == 1;
        for (int p = 0; p < kParamsPerMaterial; ++p) {
          if (p == 2 && perBand) {
            if (!SetUpStep(c, m, 2, s, fm1)) continue;
            double x = 0, f = 0;
            if (!GridSearch(c, m, 2, s, x, f, b)) return FALSE;
            RecordStep(s, x, f);
            WriteBandValue(b, s, x, f);
            const int col = CopyParamToCaseColumn(c, m, 2, fm1);
            // A band fitted to below 0.0001 dB is done; the fit goes on with the next.
            WriteBestValue(m, 2, f, n, col);
            values[at(b, c, m)] = x;
            objectives[at(b, c, m)] = f;
            // The fitted value stays in the model, so the materials that follow in this band are
            // searched with it in place.
            if (!CommitStepValue(s, x)) return FALSE;
            ++s;
            WriteStepCount(s);
          } else {
            CopyParamToCaseColumn(c, m, p, fm1);
          }
        }
      }
      // Runs once all materials of the band are fitted and fills this band's row in the spectrum
      // column of case c.
      if (!EvaluateCurrentModel(c, b)) return FALSE;
    }
  for (int c = n + 1; c <= n + yf; ++c) {
    BOOL any = FALSE;
    double meanObjective = 0;
    for (int m = 0; m < m_materialCount; ++m) {
      double sumValues = 0, sumObjectives = 0;
      // Every band is fitted, but the mean covers just the m_rangeCount bands of the evaluated
      // range.
      for (int b = m_firstBand; b < m_firstBand + m_rangeCount; ++b) {
        sumValues += values[at(b, c, m)];
        sumObjectives += objectives[at(b, c, m)];
      }
      // The arrays start at 0, so zero sums mean that nothing was fitted for this material. The
      // test also keeps an empty range away from the divisions.
      if (sumValues != 0 && sumObjectives != 0) {
        WriteMeanBandValue(c, m, 2, sumValues / m_rangeCount);
        // Assigned, not added up: the objective of the case is that of the last material with
        // results.
        meanObjective = sumObjectives / m_rangeCount;
        any = TRUE;
      }
    }
    if (any) WritePerBandCaseSummary(c, meanObjective);
  }
  CString name;
  k = PickBestIteration(n + yf, name);
  CopyChosenSpectrumAfterBandFit(k);
  return TRUE;
}

void CIdentificationEngine::WriteBandValue(int b, int s, double value, double objective) {
  // The heading joins two cells of the step's block on the case sheet; blocks are 53 rows apart,
  // so step 1 reads row 67. SetYoungsFreqFromSpectrum and the model code find the column again by
  // this text.
  SetOut(6, 74 + s, m_workbook.GetSheetCell(m_caseSheet, 53 * s + 14, 9) + m_workbook.GetSheetCell(m_caseSheet, 53 * s + 14, 10));
  SetOut(b + 7, 74 + s, FormatRoundTrip(value));
  SetOut(6, 75 + m_materialCount, "Diff");
  SetOut(b + 7, 75 + m_materialCount, CString::Formatted("%f", objective));
}

void CIdentificationEngine::WriteMeanBandValue(int c, int m, int p, double mean) {
  SetOut(160 + 14 * m + p, c + 13, FormatRoundTrip(mean));
}

void CIdentificationEngine::WritePerBandCaseSummary(int c, double objective) {
  SetOut(157, c + 13, FormatRoundTrip(objective));
  SetOut(c + 6, 57, FormatRoundTrip(objective));
  SetOut(c + 6, 56, CString::Formatted("#%d", c));
}

void CIdentificationEngine::CopyChosenSpectrumAfterBandFit(int k) { CopyChosenSpectrum(k, m_case->GetFm1Cyc()); }

// The fitted materials go into the pre/post file first, because BuildWorkingModel imports the
// model from that same file. The empty name makes it reuse the last model instead of copying the
// base again.
BOOL CIdentificationEngine::ResolveAfterBandFit(int c, BOOL eOfF) {
  if (!WriteBackMaterials(c, eOfF, -1)) return FALSE;
  if (BuildWorkingModel(m_case->GetORVELPath(1), CString()) < 0) return FALSE;
  return EvaluateCurrentModel(c, -1);
}

// Needs the chosen spectrum in column 60, so it follows CopyChosenSpectrum. The last column read
// is that of the final per-band case.
void CIdentificationEngine::WriteDeltaRows(int n) {
  SelectOutput();
  const int r = SplOffset();
  const int last = 62 + n + m_case->GetYfCyc();
  for (int b = 0; b < m_bandCount; ++b) {
    const double e = OutValue(r + 186 + b, 58) - OutValue(r + 186 + b, 57);
    SetOut(r + 234 + b, 57, CString::Formatted("%f", e));
    SetOut(r + 234 + b, 58, CString::Formatted("%f", OutValue(r + 186 + b, 60) - OutValue(r + 186 + b, 59)));
    // The calculated change against column 59, less the measured change e. If e is -3 and the
    // calculation drops from 61 to 57.5, the cell shows -3.5 - (-3) = -0.5.
    for (int j = 62; j <= last; ++j)
      SetOut(r + 234 + b, j, CString::Formatted("%f", (OutValue(r + 186 + b, j) - OutValue(r + 186 + b, 59)) - e));
  }
  SetOut(r + 232, 57, "\u0394SPL [Mod - Base]");
  SetOut(r + 233, 57, "Exp");
  SetOut(r + 233, 58, "Cal");
  SetOut(r + 232, 62, "\u0394SPL [Cal- Exp]");
  for (int j = 62; j <= last; ++j) SetOut(r + 233, j, OutCell(r + 185, j));
}

void CIdentificationEngine::MarkResultColumn(int k) {
  SelectOutput();
  const int col = k + 11;
  for (int edge : {7, 8, 9, 10}) m_workbook.SetRangeBorder(160, col, 159 + 14 * m_materialCount, col, edge, 1, -4138, 3);
}

void CIdentificationEngine::WriteChartData(int k) {
  SelectOutput();
  for (int m = 0; m < m_materialCount; ++m) {
    SetOut(layout::kChartRecordRow, layout::ChartDataColumn(m), OutCell(layout::ParamRow(m), 2));
    for (int i = 0; i < 13; ++i) WriteChartRow(i, layout::kChartParams[i], k, m);
  }
}

void CIdentificationEngine::WriteChartRow(int i, int p, int k, int m) {
  const int r = layout::ParamRow(m, p);
  // Parameters without an upper bound are skipped, and their chart row keeps its place and its old
  // content, so the other rows do not shift.
  if (OutCell(r, 10).IsEmpty()) return;
  const int row = layout::kChartRecordRow + i, column = layout::ChartDataColumn(m);
  // The order on the chart sheet is upper bound, initial value, fitted value, lower bound, which
  // differs from the order of the source columns.
  SetOut(row, column + 2, OutCell(r, 10));
  SetOut(row, column + 3, OutCell(r, 9));
  SetOut(row, column + 4, OutCell(r, k + 11));
  SetOut(row, column + 5, OutCell(r, 11));
}

BOOL CIdentificationEngine::WriteBackMaterials(int k, BOOL eOfF, int col) {
  SelectOutput();
  OpenOrvelProject(m_case->GetORVELPath(1), FALSE);
  // With eOfF, k is a case number after the grid cases and its values stand two columns further
  // on; without it, k is the index from PickBestIteration. Case 7 thus reads column 20, and index
  // 9 reads the same column.
  if (col < 1) col = eOfF ? k + 13 : k + 11;
  for (int m = 0; m < m_materialCount; ++m) {
    const int r = 160 + 14 * m;
    CLayerMaterialRecord record;
    const CString database = OutCell(r, 3), material = OutCell(r, 5);
    if (!m_orvel.GetLayerMaterial(database, material, &record)) return FALSE;
    BOOL changed[kParamsPerMaterial] = {};
    for (int p = 0; p < kParamsPerMaterial; ++p) {
      const CString now = OutCell(r + p, col), initial = OutCell(r + p, 9);
      // The texts are compared, not the numbers, and an empty cell on either side counts as
      // unchanged. Items that were not fitted keep what the program's own record holds.
      changed[p] = !now.IsEmpty() && !initial.IsEmpty() && now != initial;
      if (changed[p]) record.item[kWriteBackItem[p]] = now;
    }
    // Has to follow the loop, since it derives the partner items from the new values in the
    // record.
    KeepPartnersInStep(record, changed);
    // Cleared first, so a material without a per-band column is written with its single modulus.
    record.isYoungsFreq = FALSE;
    if (eOfF && m_project) SetYoungsFreqFromSpectrum(record, m_project->GetFrequencyLabels());
    if (!m_orvel.PutLayerMaterial(database, material, record)) return FALSE;
  }
  m_orvel.Save();
  m_orvel.Quit();
  return TRUE;
}

// The pre/post program reads a layer's density before its area density, and
// its flow resistivity before the law A x density^B x 1000: a fitted area
// density or law would be lost behind the partner items written before the
// fit. The partners take the values the model was given.
void CIdentificationEngine::KeepPartnersInStep(CLayerMaterialRecord& record, const BOOL* changed) {
  const double thickness = TextToDouble(record.item[3]);
  // An area density of 1.2 on a thickness of 0.02 gives a density of 60. A density that was itself
  // fitted takes precedence, and a thickness of 0 is kept out of the division.
  if (changed[1] && !changed[0] && thickness > 0 && !record.item[4].IsEmpty())
    record.item[4] = FormatRoundTrip(TextToDouble(record.item[10]) / thickness);
  // The law depends on density, so a change of either density item counts as well. It uses item 4
  // after the step above; with A = 0.5, density 60 and B = 1 the result is 30000. A directly
  // fitted resistivity is not replaced.
  const BOOL lawInput = changed[0] || changed[1] || changed[9] || changed[10];
  if (lawInput && !changed[11] && !record.item[12].IsEmpty() && !record.item[14].IsEmpty())
    record.item[14] = FormatRoundTrip(TextToDouble(record.item[12]) *
                                      std::pow(TextToDouble(record.item[4]), TextToDouble(record.item[13])) * 1000);
}

BOOL CIdentificationEngine::SetYoungsFreqFromSpectrum(CLayerMaterialRecord& record, const CStringList& labels) {
  const CString name = record.item[1] + record.item[2];
  int j = -1;
  // The columns follow the fitted steps, not the materials, so the column is found by its heading.
  // The first match ends the search; without one the record stays as it was.
  for (int i = 0; i < m_materialCount && j < 0; ++i)
    if (OutCell(6, 74 + i) == name) j = i;
  if (j < 0) return FALSE;
  CStringList list;
  ReadSpectrumColumn(j, list);
  record.SetYoungsFreqCount(m_bandCount);
  record.isYoungsFreq = TRUE;
  for (int b = 0; b < m_bandCount; ++b) {
    // Bands beyond the end of the label list get an empty frequency text instead of a read past
    // the list.
    record.youngsFreq[b] = WithoutBlanks(b < labels.GetCount() ? labels.GetAt(b) : CString());
    record.youngsValue[b] = list.GetAt(b);
  }
  return TRUE;
}

void CIdentificationEngine::ReadSpectrumColumn(int j, CStringList& out) {
  for (int b = 0; b < m_bandCount; ++b) out.AddTail(OutCell(7 + b, 74 + j));
}

void CIdentificationEngine::DeleteWorkFolder() {
  // Only a folder that this run made is removed.
  if (!m_madeWorkFolder) return;
  const CString folder = GetWorkFolder();
  if (!DeleteFolderTree(folder)) ShowMessage(IDS_FOLDER_NOT_DELETED, folder);
  // Cleared even when the deletion failed: the user has been told, and a second call does nothing.
  m_madeWorkFolder = FALSE;
}
