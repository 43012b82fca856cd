// The result interface the chart and tuning windows call, and the target
// spectra of a case.
#include <cmath>

#include "app/drivers/comresult.h"
#include "app/engine/identificationengine.h"
#include "app/model/dbfunc.h"
#include "app/model/project.h"
#include "datacore/qxcom.h"
#include "datacore/stringlist.h"
#include "platform/automation/oleexception.h"
#include "platform/classlib/exceptions.h"
#include "platform/system/messages.h"
#include "platform/ui/waitcursor.h"

// Deleting a null pointer does nothing, so this may run before any curves exist. The pointers must
// end up null because ReadResultSpectra tests them before it writes into the curves.
void CIdentificationEngine::FreeCurves() {
  delete m_absorptionCurve;
  delete m_ilCurve;
  m_absorptionCurve = m_ilCurve = nullptr;
  m_curveTable = nullptr;  // the curves held the references
}

// Without a result group this stops before FreeCurves, so curves from an earlier call stay in
// place. The curves must exist before ReadResultSpectra runs, since it fills them only when both
// are there.
BOOL CIdentificationEngine::ShowResults() {
  Prepare();
  m_workbook.SetCase(m_case);
  // The result display keeps an invisible spreadsheet of its own.
  if (!m_workbook.Start(FALSE)) {
    ShowMessage(IDS_EXCEL_START_FAILED);
    return FALSE;
  }
  m_workbook.SetDisplayAlerts(FALSE);
  m_workbook.SetScreenUpdating(FALSE);
  m_outputSheet = m_workbook.FindSheet("OUTPUT");
  m_workbook.SelectSheet(m_outputSheet);
  if (!m_case->GetResultGroup()) return FALSE;
  OpenZovModel(m_case->GetZOVPath(1), FALSE);
  ApplyColumnToModel(GetBorderColumn(TRUE));
  FreeCurves();
  m_curveTable = new CQxSubsystemTable;
  for (const char* name : {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"}) m_curveTable->Add(name);
  // Each curve takes one reference on the shared table.
  m_curveTable->InternalAddRef();
  m_absorptionCurve = new CMultiDBFunc("A", m_curveTable, m_bandCount, nullptr, -1);
  m_ilCurve = new CMultiDBFunc("IL", m_curveTable, m_bandCount, nullptr, -1);
  for (int b = 0; b < m_bandCount; ++b)
    m_absorptionCurve->DataIndex(b) = m_ilCurve->DataIndex(b) = TextToDouble(BandLabel(b));
  if (!ReadResultSpectra()) return FALSE;
  // ReadResultSpectra puts the calculated value in series 2 and its difference in series 4. Both
  // belong to the first border column here, so they move to 1 and 3. With 0.35 calculated and 0.30
  // measured, series 1 becomes 0.35 and series 3 0.05, while 2 and 4 stay zero until
  // ApplyTunedValues reads the spectra again.
  for (CMultiDBFunc* curve : {m_absorptionCurve, m_ilCurve})
    for (int b = 0; b < m_bandCount; ++b) {
      curve->DataValue(b, 1) = curve->DataValue(b, 2);
      curve->DataValue(b, 2) = 0;
      curve->DataValue(b, 3) = curve->DataValue(b, 4);
      curve->DataValue(b, 4) = 0;
    }
  if (m_charts) {
    m_charts->SetData(m_ilCurve, 0);
    m_charts->SetData(m_absorptionCurve, 1);
  }
  return TRUE;
}

// Returns -1 without a result group. The second border column is given only when the caller did
// not ask for the first and the group is recalculated.
int CIdentificationEngine::GetBorderColumn(BOOL first) {
  const CVELQResultDataGroup* group = m_case->GetResultGroup();
  if (!group) return -1;
  return first || !group->IsRecalculated() ? group->GetFirstBorderColumn() : group->GetSecondBorderColumn();
}

// Gives the first column free for a result. With 3 grid and 2 bisection iterations, n is 5 and the
// answer is column 19; with 3 and 0 it is column 15. These follow the columns
// CopyParamToCaseColumn fills, so the two must change together.
int CIdentificationEngine::GetResultColumn() const {
  const int fm1 = m_case->GetFm1Cyc(), fm2 = m_case->GetFm2Cyc();
  const int n = fm1 + fm2;
  // After a per-band fit, the column after its iterations' columns (from
  // N + 14), clear of them and of the bound columns it searched in.
  const CVELQResultDataGroup* group = m_case->GetResultGroup();
  // Steps past further iterations by their headers in row 159. For n = 5, "Iteration#6" in column
  // 19 and "Iteration#7" in column 20 raise last to 7, which gives column 21.
  int last = n;
  while (group && group->GetTable().GetCell(159, last + 14) == CString::Formatted("Iteration#%d", last + 1)) ++last;
  if (last > n) return last + 14;
  return fm2 > 0 ? n + 14 : fm1 + 12;
}

// The values come out material by material, kParamsPerMaterial for each, empty cells included.
// ApplyTunedValues expects its array in this same order.
void CIdentificationEngine::GetColumnValues(CArray<CString>& out) {
  out.RemoveAll();
  const int col = GetBorderColumn(TRUE);
  for (int m = 0; m < m_materialCount; ++m)
    for (int p = 0; p < kParamsPerMaterial; ++p) out.Add(OutCell(160 + 14 * m + p, col));
}

// Works on one material block of 14 rows at a time and stops at the first that cannot be applied;
// the blocks before it stay applied. The key arrays are rebuilt with one entry per material,
// whereas SetUpStep fills them with one entry per search step.
BOOL CIdentificationEngine::ApplyColumnToModel(int col) {
  SelectOutput();
  m_databaseKeys.RemoveAll();
  m_materialKeys.RemoveAll();
  for (int m = 0; m < m_materialCount; ++m) {
    const int r = 160 + 14 * m;
    m_databaseKeys.Add(OutCell(r, 3));
    m_materialKeys.Add(OutCell(r, 5));
    for (int p = 0; p < kParamsPerMaterial; ++p) {
      m_paramText[p] = OutCell(r + p, col);
      // An empty cell marks the parameter as not changed.
      m_changed[p] = m_paramText[p].IsEmpty() ? 0 : 1;
    }
    const CString eName = OutCell(r, 6) + OutCell(r + 1, 6);
    if (ApplyParamsToModel(m, m_upperCavity, m_plateName, eName, TRUE) < 0) return FALSE;
  }
  return TRUE;
}

// Writes the values into the column, applies that column to the model and reads the spectra back.
// The curves get new values in series 0, 2 and 4 only, so the result ShowResults moved to 1 and 3
// remains for comparison.
void CIdentificationEngine::ApplyTunedValues(int col, CArray<CString> values) {
  SelectOutput();
  m_workbook.CopyRange(160, col - 1, 159 + 14 * m_materialCount, col - 1, 160, col);
  int k = 0;
  for (int m = 0; m < m_materialCount; ++m)
    for (int p = 0; p < kParamsPerMaterial; ++p, ++k) {
      const int r = 160 + 14 * m + p;
      // An array that is too short leaves the remaining cells empty, and ApplyColumnToModel then
      // takes those parameters as unchanged.
      SetOut(r, col, k < values.GetSize() ? values[k] : CString());
      // Only parameters with both an upper and a lower bound, the ones a search may vary, are
      // coloured.
      if (!OutCell(r, 10).IsEmpty() && !OutCell(r, 11).IsEmpty()) m_workbook.SetRangeColor(r, col, r, col, 38);
    }
  ApplyColumnToModel(col);
  if (ReadResultSpectra() && m_charts) {
    m_charts->SetData(m_ilCurve, 0);
    m_charts->SetData(m_absorptionCurve, 1);
  }
}

// Runs as case n + 1, one past the configured iterations. With n = 5 it works on sheet Calc#6 and
// its spectrum goes to output column 67 under the header Mod_#5. The case must have a result
// group.
BOOL CIdentificationEngine::Recalculate() {
  const int n = m_case->GetFm1Cyc() + m_case->GetFm2Cyc();
  const int rc = GetResultColumn();
  m_case->GetResultGroup()->DropProvisionalSheet();
  // Without its sheet or its solve nothing is recalculated.
  if (!SetUpCase(n + 1, -1)) return FALSE;
  // These writers depend on SetUpCase: it selects the case sheet and fills the spectrum column
  // from which WriteSplBlock takes its differences.
  WriteMeasuredDifference(-1);
  WriteSplBlock(n + 1, -1);
  WriteSummary();
  CopyChosenSpectrum(n + 2, m_case->GetFm1Cyc());
  WriteDeltaRows(n + 1);
  MarkResultColumn(rc - 11);
  WriteChartData(rc - 11);
  if (!ReadResultSpectra()) return FALSE;
  m_zov.Save();
  return TRUE;
}

// Everything that can fail is checked before the first cell is written, so a FALSE return leaves
// the sheet and the curves as they were.
BOOL CIdentificationEngine::ReadResultSpectra() {
  CZovCOM_ModelProject base, model;
  CQxCOM_VecFunc ac, il;
  const int last = LastModelIndex();
  if (!m_zov.GetModelProject(0, base) || !m_zov.GetModelProject(last, model) ||
      !model.GetCavityACData(m_upperCavity, &ac, 1) || !model.GetCavityILData(m_upperCavity, &il, 1))
    return FALSE;
  // Works on a copy padded with zeros to the band count, so that the loop below can index every
  // band.
  auto measured = [this](int i) {
    CArray<double> values = m_case->Exp(i);
    const int size = values.GetSize();
    if (size < m_bandCount) {
      values.SetSize(m_bandCount);
      for (int b = size; b < m_bandCount; ++b) values[b] = 0.0;
    }
    return values;
  };
  const CArray<double> expA = measured(0), expL = measured(1);
  if (ac.GetDataCount() < m_bandCount || il.GetDataCount() < m_bandCount) return FALSE;
  // Against a missing measured value there is no difference: it is missing too.
  auto difference = [](double calculated, double measured) {
    // The sign is calculated minus measured: 0.35 against 0.30 gives +0.05.
    return IsMissingDBValue(measured) ? kMissingDBValue : calculated - measured;
  };
  for (int b = 0; b < m_bandCount; ++b) {
    const double a = ac.GetValue(b, 0), l = il.GetValue(b, 0);
    const double da = difference(a, expA[b]), dl = difference(l, expL[b]);
    SetOut(7 + b, 63, CString::Formatted("%f", a));
    SetOut(7 + b, 69, CString::Formatted("%f", l));
    SetOut(7 + b, 62, CString::Formatted("%f", expA[b]));
    SetOut(7 + b, 68, CString::Formatted("%f", expL[b]));
    SetOut(7 + b, 65, CString::Formatted("%f", da));
    SetOut(7 + b, 71, CString::Formatted("%f", dl));
    // The curves exist only after ShowResults; without them just the sheet is filled.
    if (m_absorptionCurve && m_ilCurve) {
      m_absorptionCurve->DataValue(b, 2) = a;
      m_absorptionCurve->DataValue(b, 0) = expA[b];
      m_absorptionCurve->DataValue(b, 4) = da;
      m_ilCurve->DataValue(b, 2) = l;
      m_ilCurve->DataValue(b, 0) = expL[b];
      m_ilCurve->DataValue(b, 4) = dl;
    }
  }
  // The mean differences over the band range, of the bands that have one.
  auto meanDifference = [&](int column) {
    // Averages absolute values, so opposite signs do not cancel: 0.1, -0.3 and a missing band give
    // 0.4 / 2 = 0.2. With no usable band the mean is itself marked missing.
    double sum = 0;
    int count = 0;
    for (int b = m_firstBand; b < m_firstBand + m_rangeCount && b < m_bandCount; ++b) {
      const double d = OutValue(7 + b, column);
      if (IsMissingDBValue(d)) continue;
      sum += std::fabs(d);
      ++count;
    }
    return count > 0 ? sum / count : kMissingDBValue;
  };
  if (m_rangeCount > 0) {
    SetOut(29, 15, CString::Formatted("%f", meanDifference(65)));
    SetOut(29, 10, CString::Formatted("%f", meanDifference(71)));
  }
  return TRUE;
}

namespace {
// Searches the headers of row 6 from column 74 for an exact match. The first empty header ends the
// search, so the spectrum columns must stand without a gap.
int SpectrumColumn(CCalcWorkbook& workbook, const char* name) {
  for (int col = 74;; ++col) {
    const CString header = workbook.GetCell(6, col);
    if (header.IsEmpty()) return -1;
    if (header == name) return col;
  }
}
}  // namespace

BOOL CIdentificationEngine::HasSpectrumColumn(const char* name) { return SpectrumColumn(m_workbook, name) >= 0; }

// When the column is not found, values keeps its old content. Without a project there are no
// bands, and the result is an empty array with TRUE.
BOOL CIdentificationEngine::GetSpectrumColumn(const char* name, CArray<double>& values) {
  const int col = SpectrumColumn(m_workbook, name);
  if (col < 0) return FALSE;
  values.RemoveAll();
  const int bands = m_project ? m_project->GetFrequencyLabels().GetCount() : 0;
  for (int b = 0; b < bands; ++b) values.Add(TextToDouble(m_workbook.GetCell(7 + b, col)));
  return TRUE;
}

// Writes no further than the shorter of the band list and the array; cells beyond that keep their
// content.
BOOL CIdentificationEngine::SetSpectrumColumn(const char* name, const CArray<double>& values) {
  const int col = SpectrumColumn(m_workbook, name);
  if (col < 0) return FALSE;
  const int bands = m_project ? m_project->GetFrequencyLabels().GetCount() : 0;
  for (int b = 0; b < bands && b < values.GetSize(); ++b) m_workbook.SetCell(7 + b, col, FormatRoundTrip(values[b]));
  return TRUE;
}

// ---- the target spectra of a case ------------------------------------------------------

BOOL CVELQInputData::CalcSplFromAlphaIL(const CString& modelPath, const CString& orvelPath, int calcMethod) {
  // The outside programs take a while: the wait cursor shows it, to whichever
  // caller (the set-up dialog, a served call).
  CWaitCursor wait;
  CIdentificationEngine engine(this);
  return TellingCallFailures([&] {
    engine.Prepare();
    if (!engine.ImportModel(modelPath, orvelPath, TRUE)) return FALSE;
    engine.ReadSubsystemNames(modelPath);
    const CString plate = engine.GetPlateName(), cavity = engine.GetUpperCavityName();
    CZovCOM_ASEAData data;
    if (!engine.GetASEAData(1, data)) return FALSE;
    data.AddTrim(plate, 1.0);
    // The method is stored in the case before the remaining steps, so it stays set even if one of
    // them fails.
    SetCalcMethod(calcMethod);
    if (!engine.InitCavityIDlf()) return FALSE;
    CZovCOM_TrimFace faceA, faceB;
    if (!engine.GetTrimFaces(1, plate, cavity, faceA, faceB)) return FALSE;
    const int bands = engine.GetBandCount();
    // The measured spectra go onto the face first, then the model is updated and the face reset,
    // and only then are the target spectra solved for. TargetSPL(0) and TargetSPL(1) are what the
    // search later compares its results with.
    if (!engine.SetFaceUserSpectra(faceA, Exp(0), Exp(1), bands)) return FALSE;
    engine.UpdateModelData(1);
    if (!engine.ResetTrimFace(1, cavity, plate, bands, calcMethod)) return FALSE;
    return engine.SolveTargetSpectra(1, cavity, "1W Input Power Data", TargetSPL(0), TargetSPL(1), bands);
  });
}
