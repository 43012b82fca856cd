// The engine object, its set-up and one evaluation.
#include "app/engine/identificationengine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/drivers/comresult.h"
#include "app/drivers/orvelcom.h"
#include "app/drivers/outsidefiles.h"
#include "app/model/caserules.h"
#include "app/model/dbfunc.h"
#include "app/model/paths.h"
#include "app/model/project.h"
#include "app/model/velqdoc.h"
#include "datacore/func.h"
#include "datacore/qxcom.h"
#include "datacore/stringlist.h"
#include "platform/automation/oleexception.h"
#include "platform/classlib/exceptions.h"
#include "platform/system/messages.h"

namespace {

// Runs one case of a material-parameter search against target spectra and scores single trial
// values on the way. Run wraps the steps: Prepare derives the band range and counts, CheckCase
// judges them, then working copies are made, the model is imported and read, and the search and
// final stage follow. Evaluate is the inner step: it stores a trial value, solves the model, and
// ComputeObjective reduces the case sheet's spectra to one number. Solved values pass through
// workbook cells, so the rows and columns of writers and readers must agree. The two counters are
// shared by every engine in the process and are therefore atomic.
std::atomic<long> g_evaluationCount{0};
// Raised by RestartModellingProgram only after the new instance has opened the model again, so a
// restart that throws is not counted.
std::atomic<long> g_restartCount{0};

// Climbs from the case through its parents to the project that holds it. If none is found, the
// current document's project is taken; the result is null when there is no document either, and
// CheckCase then refuses the case.
CVELQProject* FindProject(CVELQInputData* data) {
  for (CMElement* e = data; e; e = e->GetParent())
    if (e->IsKindOf(RUNTIME_CLASS(CVELQProject))) return static_cast<CVELQProject*>(e);
  CVELQDoc* document = CVELQDoc::GetDocument();
  return document ? document->GetProject() : nullptr;
}

// A bound text; one that ends in "%" is relative to the value.
CString BoundText(const CString& bound, const CString& value) {
  // An empty or absolute bound is returned as its own text, without reformatting. A bound of
  // "120%" on a value of "50" gives 120 * 50 * 0.01, the text "60".
  if (bound.IsEmpty() || bound.Right(1) != "%") return bound;
  return FormatRoundTrip(TextToDouble(bound) * TextToDouble(value) * 0.01);
}

// The match is exact text, and the first of equal labels wins. The -1 for a missing label flows
// into Prepare's arithmetic, which is why CheckCase tests both ends before the range.
int IndexOfLabel(const CStringList& labels, const CString& text) {
  for (int i = 0; i < labels.GetCount(); ++i)
    if (labels.GetAt(i) == text) return i;
  return -1;
}

}  // namespace

CString FormatRoundTrip(double value) {
  // Tries 15 and then 16 digits and keeps the first text that parses back to the same value. 0.1
  // stays "0.1", while the sum 0.1 + 0.2 fails both tries and comes out as 0.30000000000000004.
  for (int digits = 15; digits < 17; ++digits) {
    CString text = CString::Formatted("%.*g", digits, value);
    if (TextToDouble(text) == value) return text;
  }
  // 17 significant digits identify any finite double, so no check is needed here. A NaN also ends
  // up here, because it never compares equal to itself.
  return CString::Formatted("%.17g", value);
}

// ---- construction ----------------------------------------------------------------

CIdentificationEngine::CIdentificationEngine(CVELQInputData* data) : m_case(data), m_project(FindProject(data)) {}

// Each program is quit in its own try block, so a failure of the first does not keep the second
// running, and neither exception leaves the destructor, which would end the process.
CIdentificationEngine::~CIdentificationEngine() {
  try {
    m_zov.ForceQuit();
  } catch (const CException&) {
  }
  try {
    m_orvel.Quit();
  } catch (const CException&) {
  }
  m_workbook.Close();
  FreeCurves();
}

long CIdentificationEngine::GetEvaluationCount() { return g_evaluationCount.load(); }
void CIdentificationEngine::SetEvaluationCount(long count) { g_evaluationCount.store(count); }
long CIdentificationEngine::GetRestartCount() { return g_restartCount.load(); }

// ---- small helpers ---------------------------------------------------------------

void CIdentificationEngine::SelectOutput() { m_workbook.SelectSheet(m_outputSheet); }
CString CIdentificationEngine::OutCell(int row, int col) { return m_workbook.GetSheetCell(m_outputSheet, row, col); }
void CIdentificationEngine::SetOut(int row, int col, const char* text) {
  m_workbook.SetSheetCell(m_outputSheet, row, col, text);
}
CString CIdentificationEngine::CaseCell(int row, int col) { return m_workbook.GetSheetCell(m_caseSheet, row, col); }
void CIdentificationEngine::SetCaseCell(int row, int col, const char* text) {
  m_workbook.SetSheetCell(m_caseSheet, row, col, text);
}
double CIdentificationEngine::OutValue(int row, int col) { return TextToDouble(OutCell(row, col)); }

// Builds a message from the text table. It is scanned by hand instead of being passed to a
// printf-style call, so a stored text with more placeholders than arguments cannot read past the
// two given.
CString CIdentificationEngine::FormatText(UINT id, const char* arg1, const char* arg2) {
  const char* args[2] = {arg1, arg2};
  CString format;
  if (!CTextTable::Find(id, format)) {
    // Without the language library: the id and the arguments, visibly.
    format.Format("#%u", id);
    for (const char* arg : args)
      if (arg) format += CString(" ") + arg;
    return format;
  }
  // The text's %s and %d take the arguments in order, as texts; nothing in
  // an argument is read as a format.
  CString text;
  int next = 0;
  const char* p = format.GetString();
  for (; *p; ++p) {
    // A doubled percent sign becomes one and uses up no argument. It is tested first, so "%%s"
    // gives "%s" as plain text.
    if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < 2) {
      // A null argument fills its placeholder with nothing but still counts, so the second
      // argument stays with the second placeholder.
      text += args[next] ? args[next] : "";
      ++next;
      ++p;
    } else {
      // Everything else is copied as it is, including a lone "%" and a third placeholder once both
      // arguments are used.
      text += *p;
    }
  }
  return text;
}

void CIdentificationEngine::ShowMessage(UINT id, const char* arg1, const char* arg2) {
  AfxMessageBox(FormatText(id, arg1, arg2), MB_OK | MB_ICONERROR);
}

CString CIdentificationEngine::BandLabel(int i) const {
  if (!m_project) return CString();
  const CStringList& labels = m_project->GetFrequencyLabels();
  return i >= 0 && i < labels.GetCount() ? labels.GetAt(i) : CString();
}

// Gives -1 when the program holds no model project.
int CIdentificationEngine::LastModelIndex() { return static_cast<int>(m_zov.GetModelProjectCount()) - 1; }

// Takes the furthest row and column that the sheet's blocks can reach for this case, plus one.
// With one material r is 0 and the rows are 235 + bands; the 2r + 231 term takes over once r
// exceeds bands + 3. It reads the counts set by Prepare, so it must run after it. A change to the
// sheet layout has to be followed here.
void CIdentificationEngine::RequiredOutputSize(int& rows, int& columns) const {
  const int m = std::max(m_materialCount, 1);
  const int r = 14 * (m - 1);
  const int n = m_case->GetFm1Cyc() + m_case->GetFm2Cyc() + std::max(m_case->GetYfCyc(), 0);
  const int bands = std::max(m_bandCount, kMaxBands);
  rows = std::max({r + 234 + bands, 2 * r + 231, 160 + 14 * m}) + 1;
  columns = std::max({n + 66, 76 + m, 67 + 6 * m}) + 1;
}

// ---- run -------------------------------------------------------------------------

BOOL CIdentificationEngine::Run() {
  BOOL done = FALSE;
  try {
    done = RunSteps();
  } catch (...) {
    DiscardWorkingFiles();
    throw;
  }
  if (!done) DiscardWorkingFiles();
  return done;
}

// The order matters: Prepare sets the members that CheckCase tests, the copies must exist before
// the working model is opened, and ReadSubsystemNames must settle the cavity name before
// InitCavityIDlf looks it up. The first step to return FALSE ends the run.
BOOL CIdentificationEngine::RunSteps() {
  // The run is its instance's only user: what only its own calls change is read once.
  m_zov.SetKeepObjects(m_keepModelObjects);
  return TellingCallFailures([this] {
    Prepare();
    if (!CheckCase()) return FALSE;
    if (!CopyModelFiles()) return FALSE;
    // Path index 1 is the working copy and index 0 the source, as CopyModelFiles pairs them. From
    // here on the run opens the copy, so the user's own model is not the one being changed.
    const CString modelPath = m_case->GetZOVPath(1);
    if (m_project && m_project->GetRunOption() != 0 && !ImportModel(modelPath, m_case->GetORVELPath(1), FALSE))
      return FALSE;
    ReadSubsystemNames(modelPath);
    // Only a case still marked as taken moves on to running; any other state set meanwhile is left
    // alone.
    if (m_case->GetRunState() == CVELQInputData::kTaken) m_case->SetRunState(CVELQInputData::kRunning);
    if (!InitCavityIDlf()) return FALSE;
    if (!RunCases()) return FALSE;
    return Finish();
  });
}

void CIdentificationEngine::Prepare() {
  m_weight = 1.0;
  const CStringList empty;
  const CStringList& labels = m_project ? m_project->GetFrequencyLabels() : empty;
  m_firstBand = IndexOfLabel(labels, m_case->GetStartFreq());
  // Both ends count: a start label at index 2 and an end label at index 10 give 9 bands. A missing
  // label enters as -1 and makes the number meaningless, so it may be used only after CheckCase
  // has passed.
  m_rangeCount = IndexOfLabel(labels, m_case->GetEndFreq()) - m_firstBand + 1;
  m_bandCount = labels.GetCount();
  m_materialCount = m_case->GetMaterialCount();
  m_paramsPerMaterial = kParamsPerMaterial;
}

// Tests run from the general to the particular, and later ones rely on earlier ones: the project
// pointer before its labels, the labels before the range, the material count before the loops over
// materials. The first failing test shows its message and ends the check, so the user sees one
// reason at a time.
BOOL CIdentificationEngine::CheckCase() {
  const CString name = m_case->GetOutputName();
  // Returns FALSE so that each test can show its reason and leave in one statement.
  auto refuse = [&](const CString& why) {
    AfxMessageBox(CString::Formatted("The case [%s] cannot be run: %s", name.GetString(), why.GetString()),
                  MB_OK | MB_ICONERROR);
    return FALSE;
  };
  if (!m_project) return refuse("it belongs to no project.");
  const CStringList& labels = m_project->GetFrequencyLabels();
  const int end = IndexOfLabel(labels, m_case->GetEndFreq());
  if (m_firstBand < 0)
    return refuse(CString::Formatted("its start frequency \"%s\" is not one of the project's band labels.",
                                     m_case->GetStartFreq().GetString()));
  if (end < 0)
    return refuse(CString::Formatted("its end frequency \"%s\" is not one of the project's band labels.",
                                     m_case->GetEndFreq().GetString()));
  if (m_rangeCount < 1)
    return refuse(CString::Formatted("its band range \"%s\" to \"%s\" is empty.", m_case->GetStartFreq().GetString(),
                                     m_case->GetEndFreq().GetString()));
  if (m_bandCount > kMaxBands)
    return refuse(CString::Formatted("the project has %d bands; the calculation sheets hold %d.", m_bandCount,
                                     kMaxBands));
  if (m_materialCount < 1) return refuse("it has no materials.");
  const int fm1 = m_case->GetFm1Cyc(), fm2 = m_case->GetFm2Cyc();
  if (fm1 < 0 || fm2 < 0 || m_case->GetYfCyc() < 0)
    return refuse(CString::Formatted("its iteration counts %d, %d and %d must not be negative.", fm1, fm2,
                                     m_case->GetYfCyc()));
  // A project file may hold any count: the limits keep the case's tables within memory.
  const int counts[velq_rules::kCountFieldCount] = {fm1, m_case->GetFm1PS(), fm2, m_case->GetYfCyc(),
                                                    m_case->GetYfPS()};
  // These names and the counts above are both indexed by the CountField value, so all three must
  // keep the same order, or a count is held against another field's limit.
  static const char* const kCountNames[velq_rules::kCountFieldCount] = {"Fm1Cyc", "Fm1PS", "Fm2Cyc", "YfCyc",
                                                                         "YfPS"};
  for (int f = 0; f < velq_rules::kCountFieldCount; ++f)
    if (counts[f] > velq_rules::CountMaximum(static_cast<velq_rules::CountField>(f)))
      return refuse(CString::Formatted("its count %s of %d is above the limit of %d.", kCountNames[f], counts[f],
                                       velq_rules::CountMaximum(static_cast<velq_rules::CountField>(f))));
  if (fm1 == 0 && fm2 > 0)
    return refuse(CString::Formatted("it has %d bisection iterations but no grid-search iteration before them.", fm2));
  if (fm1 > 0) {
    if (m_case->GetFm1PS() < 1)
      return refuse(CString::Formatted("its grid point count %d is below 1.", m_case->GetFm1PS()));
    for (int m = 0; m < m_materialCount; ++m)
      for (int p = 0; p < kParamsPerMaterial; ++p) {
        const CMaterialParam& param = m_case->GetMaterial(m).param[p];
        // An empty point count stands for one point, so a fitted parameter without an entry
        // passes. Parameters that are not fitted are not held to the limits.
        const int steps = param.step.IsEmpty() ? 1 : TextToInt(param.step);
        if (param.IsFitted() && (steps < 1 || steps > velq_rules::kMaxPoints))
          return refuse(CString::Formatted("the point count \"%s\" of parameter %d of material %s is not from 1 "
                                           "to %d.",
                                           param.step.GetString(), p + 1, m_case->GetMaterial(m).text[2].GetString(),
                                           velq_rules::kMaxPoints));
      }
  }
  if (NeedsPerBandFit() && m_case->GetYfPS() < 1)
    return refuse(CString::Formatted("its per-band point count %d is below 1.", m_case->GetYfPS()));
  // The grids run from the lower bound up: reversed bounds would search
  // outside them, and a geometric grid cannot start at 0 or below.
  const BOOL perBandFit = NeedsPerBandFit();
  for (int m = 0; m < m_materialCount; ++m)
    for (int p = 0; p < kParamsPerMaterial; ++p) {
      const CMaterialParam& param = m_case->GetMaterial(m).param[p];
      // Searched: by the iterations, or by the per-band fit (Young's modulus of a flagged material).
      const BOOL searched = fm1 > 0 || (perBandFit && p == 2 && param.perBandFlag == 1);
      if (!searched || !param.IsFitted()) continue;
      // Bounds are resolved by the same BoundText that WriteParamRow uses for the sheet, so the
      // check judges the numbers that are written there, percentages included.
      const CString upper = BoundText(param.upperBound, param.value);
      const CString lower = BoundText(param.lowerBound, param.value);
      const CString& material = m_case->GetMaterial(m).text[2];
      // Equal bounds pass; only a lower bound strictly above the upper one is refused.
      if (TextToDouble(lower) > TextToDouble(upper))
        return refuse(CString::Formatted("the lower bound \"%s\" of parameter %d of material %s is above its upper "
                                         "bound \"%s\".",
                                         lower.GetString(), p + 1, material.GetString(), upper.GetString()));
      // Testing the lower bound is enough, because the test before has already established that
      // the upper one is not below it.
      if (param.logGridFlag == 1 && TextToDouble(lower) <= 0)
        return refuse(CString::Formatted("the geometric grid of parameter %d of material %s needs bounds above 0; "
                                         "its lower bound is \"%s\".",
                                         p + 1, material.GetString(), lower.GetString()));
    }
  // A spectrum longer than the band list is accepted; only a shorter one would leave bands without
  // a target.
  for (int i = 0; i < 2; ++i)
    if (m_case->TargetSPL(i).GetSize() < m_bandCount)
      return refuse(CString::Formatted("its target SPL spectrum %d holds %d values for %d bands.", i,
                                       m_case->TargetSPL(i).GetSize(), m_bandCount));
  // One infinite or NaN value would spread through the sums into the mean, and comparisons with a
  // NaN objective are always false, so no best value could be chosen. Every value held is tested,
  // also outside the case's band range.
  for (int i = 0; i < 2; ++i)
    for (const CArray<double>* spectrum : {&m_case->TargetSPL(i), &m_case->Exp(i)})
      for (int b = 0; b < spectrum->GetSize(); ++b)
        if (!std::isfinite((*spectrum)[b]))
          return refuse(CString::Formatted("its %s spectrum %d holds no number in band %d.",
                                           spectrum == &m_case->Exp(i) ? "measured" : "target SPL", i, b + 1));
  return TRUE;
}

BOOL CIdentificationEngine::CopyModelFiles() {
  if (!OpenWorkbook(0)) return FALSE;
  const CString pairs[2][2] = {{m_case->GetZOVPath(0), m_case->GetZOVPath(1)},
                               {m_case->GetORVELPath(0), m_case->GetORVELPath(1)}};
  for (const auto& pair : pairs) {
    if (!CheckOutsideFileTold(pair[0])) return FALSE;
    // FALSE as the last argument lets the copy replace a file left at the target path by an
    // earlier run.
    if (!CopyFile(pair[0], pair[1], FALSE)) {
      ShowMessage(IDS_COPY_FAILED, pair[0], pair[1]);
      return FALSE;
    }
    // A path is recorded only once its copy has succeeded, so a failed run deletes only files that
    // this run wrote.
    m_workingCopies.push_back(pair[1]);
  }
  return TRUE;
}

// The list is emptied after the files are removed, so a second call does not touch files made at
// the same paths later. A file that cannot be removed is passed over without a message.
void CIdentificationEngine::DiscardWorkingFiles() {
  for (const CString& path : m_workingCopies) std::remove(path.GetString());
  m_workingCopies.clear();
  DeleteWorkFolder();
}

// The case and the minimum size are handed over before Open, and the OUTPUT sheet is looked up
// before the parameter blocks are written, since SetOut addresses it through m_outputSheet.
BOOL CIdentificationEngine::OpenWorkbook(int mode) {
  m_workbook.SetCase(m_case);
  int rows = 0, columns = 0;
  RequiredOutputSize(rows, columns);
  m_workbook.SetMinimumOutputSize(rows, columns);
  if (!m_workbook.Open(mode)) return FALSE;
  m_workbook.SetDisplayAlerts(FALSE);
  m_workbook.SetScreenUpdating(FALSE);
  m_outputSheet = m_workbook.FindSheet("OUTPUT");
  m_workbook.SelectSheet(m_outputSheet);
  WriteParamBlocks();
  return TRUE;
}

void CIdentificationEngine::WriteParamBlocks() {
  // Blocks are 14 rows apart: material 0 starts at row 160, material 1 at 174. SplOffset uses the
  // same spacing to place what follows.
  for (int m = 0; m < m_materialCount; ++m) WriteMaterialBlock(160 + 14 * m, 2, m_case->GetMaterial(m));
}

void CIdentificationEngine::WriteMaterialTexts(int row, const CMaterialRecord& record) {
  SetOut(row, 2, CString::Formatted("%d", record.number));
  SetOut(row, 3, record.text[0]);
  SetOut(row, 4, record.text[1]);
  SetOut(row, 5, record.text[2]);
  SetOut(row, 6, record.text[3]);
  // This text sits one row lower, beneath text[3] in the same column; the others share the block's
  // first row.
  SetOut(row + 1, 6, record.text[4]);
  SetOut(row, 7, record.text[5]);
}

void CIdentificationEngine::WriteMaterialBlock(int row, int, const CMaterialRecord& record) {
  WriteMaterialTexts(row, record);
  for (int p = 0; p < kParamsPerMaterial; ++p) WriteParamRow(row + p, 9, record.param[p]);
}

// The bounds go out as absolute numbers: a value of "50" with bounds "120%" and "80%" fills the
// row with 50, 60 and 40.
void CIdentificationEngine::WriteParamRow(int row, int, const CMaterialParam& param) {
  SetOut(row, 9, param.value);
  SetOut(row, 10, BoundText(param.upperBound, param.value));
  SetOut(row, 11, BoundText(param.lowerBound, param.value));
}

// Both programs must be running at once, because the modelling program pulls the data straight
// from the pre/post program's application object. Quit therefore comes only after the import. When
// an import step fails, the pre/post program stays up until the destructor quits it.
BOOL CIdentificationEngine::ImportModel(const CString& modelPath, const CString& orvelPath, BOOL copy) {
  OpenOrvelProject(orvelPath, FALSE);
  COrvelCOM_Worksheet worksheet;
  if (!m_orvel.GetWorksheet(0, worksheet)) return FALSE;
  worksheet.BareAllSubsystems(TRUE);
  OpenZovModel(modelPath, FALSE);
  if (!m_orvel.HasApplication()) AfxThrowOleDispatchException(1, "QX_COM:Application not available", 0);
  CArray<int> worksheets;
  worksheets.Add(0);
  if (!m_zov.ImportORVELFromIDispatch(0, m_orvel.GetApplicationDispatch(), worksheets)) return FALSE;
  m_orvel.Quit();
  if (copy) {
    // Removal runs from the end so that the remaining indices do not shift: with 3 projects, 2
    // goes first and then 1. Project 0 is left as the source of the copy.
    for (LONG i = m_zov.GetModelProjectCount() - 1; i >= 1; --i) m_zov.RemoveModelProject(i);
    if (!m_zov.CopyModelProject(0, "ZV", TRUE)) return FALSE;
  }
  return TRUE;
}

// Replaces the default plate and cavity names by names the model really has. A step that fails
// returns quietly and keeps the names held so far; a wrong upper cavity is then reported by
// InitCavityIDlf.
void CIdentificationEngine::ReadSubsystemNames(const CString& modelPath) {
  OpenZovModel(modelPath, FALSE);
  CZovCOM_ModelProject model;
  CZovCOM_TrimDatabase database;
  if (!m_zov.GetModelProject(0, model) || !model.GetTrimDatabase(&database)) return;
  CZovCOM_SubsystemTrims trims;
  if (!database.GetTrims(m_plateName, &trims)) {
    // When the expected plate is missing, the first entry of the database is used and its name
    // adopted, so later lookups by name find the same plate.
    if (database.GetChildCount() <= 0 || !database.GetChild(0, &trims)) return;
    m_plateName = trims.GetName();
  }
  CZovCOM_TrimFace face;
  // Each cavity name is replaced only if no face borders it: the upper one from face 0, the lower
  // one from face 1.
  if (trims.FindFaceByCavity(m_upperCavity) == -1 && trims.GetTrimFace(0, &face)) m_upperCavity = face.GetCavity();
  if (trims.FindFaceByCavity(m_lowerCavity) == -1 && trims.GetTrimFace(1, &face)) m_lowerCavity = face.GetCavity();
}

// Gives the upper cavity a starting value in every band before the first solve. The band count is
// that of the program's own data, not m_bandCount, because the whole function is filled.
BOOL CIdentificationEngine::InitCavityIDlf() {
  CQxCOM_VecFunc idlf;
  if (!m_zov.GetInitialCavityIDlfData(idlf)) {
    AfxMessageBox("Failed to obtain the initial cavity IDLF data.", MB_OK | MB_ICONERROR);
    return FALSE;
  }
  const int cavity = idlf.GetSubsystemIndex(m_upperCavity);
  if (cavity < 0) {
    AfxMessageBox(CString::Formatted("ERR_InitTargetCavityIDlf\nThe Cavity [%s] is not found.", m_upperCavity.GetString()),
                  MB_OK | MB_ICONERROR);
    return FALSE;
  }
  const int bands = idlf.GetDataCount();
  if (m_case->GetCalcMethod() == 1) {
    CZovCOM_ModelProject model;
    if (!m_zov.GetModelProject(0, model)) return FALSE;
    const double s = model.GetCavitySurfaceArea(m_upperCavity);
    const double v = model.GetCavityVolume(m_upperCavity);
    for (int i = 0; i < bands; ++i) {
      const double f = idlf.GetDataIndex(i);
      // The value is 343 * S / 4 divided by 2 * pi * f * V, so it falls as the frequency rises. S
      // = 4, V = 1 and f = 1000 give 343 / 6283.19, about 0.0546. The band's frequency and the
      // cavity's volume must not be 0.
      idlf.SetValue(i, cavity, 343 * s * 0.25 / (f * 6.28318530717959) / v);
    }
  } else {
    for (int i = 0; i < bands; ++i) idlf.SetValue(i, cavity, 1e-5);
  }
  m_zov.UpdateASEAData(0);
  m_zov.UpdateSelfAdjustingParams();
  return TRUE;
}

// Starts the program if needed and makes path its open project. A null path stops after the start
// and the visibility. Failures are shown here first and then thrown as a user exception, so
// callers need not test the result.
CZovApplication& CIdentificationEngine::OpenZovModel(const char* path, BOOL visible) {
  if (!m_zov.HasApplication() && !m_zov.Create()) {
    ShowMessage(IDS_ZOV_START_FAILED);
    AfxThrowUserException();
  }
  m_zov.SetVisible(visible);
  if (!path) return m_zov;
  // The project already open under exactly this path is kept as it is, with any changes not yet
  // saved; it is not read from disk again.
  if (m_zov.HasProject() && m_zov.GetFilePathName() == path) return m_zov;
  if (!m_zov.OpenProjectFile(path)) {
    ShowMessage(IDS_ZOV_OPEN_FAILED, path);
    AfxThrowUserException();
  }
  return m_zov;
}

// Follows the same steps as OpenZovModel for the pre/post program: start, visibility, then open
// unless the path is already open.
COrvelApplication& CIdentificationEngine::OpenOrvelProject(const char* path, BOOL visible) {
  if (!m_orvel.HasApplication() && !m_orvel.Create()) {
    ShowMessage(IDS_ORVEL_START_FAILED);
    AfxThrowUserException();
  }
  m_orvel.SetVisible(visible);
  if (!path) return m_orvel;
  if (m_orvel.HasProject() && m_orvel.GetFilePathName() == path) return m_orvel;
  if (!m_orvel.OpenProjectFile(path)) {
    ShowMessage(IDS_ORVEL_OPEN_FAILED, path);
    AfxThrowUserException();
  }
  return m_orvel;
}

CString CIdentificationEngine::GetWorkFolder() const {
  const CString index = CString::Formatted("%d", m_case->GetRunIndex());
  CString pattern;
  // The run index keeps the folders of different runs apart: without a text for the name, run 3
  // uses "VELQ_WORK3". The folder lies beside the source pre/post project, and the name is
  // appended directly, so the folder part must end in a separator.
  const CString name =
      CTextTable::Find(IDS_WORK_FOLDER_NAME, pattern) ? FormatText(IDS_WORK_FOLDER_NAME, index) : "VELQ_WORK" + index;
  return GetFolderOfPath(m_case->GetORVELPath(0)) + name;
}

// ---- evaluation ------------------------------------------------------------------

BOOL CIdentificationEngine::CountEvaluation() {
  long count = g_evaluationCount.load();
  for (;;) {
    // With the limit of 2000 the count still rises from 2000 to 2001, and the next call sets it to
    // 0 and returns TRUE.
    const long next = count > kEvaluationsPerInstance ? 0 : count + 1;
    // The exchange succeeds only if no other engine has changed the count since it was read;
    // otherwise count is reloaded and the step worked out again. So each wrap to 0 is seen by
    // exactly one caller, and only that engine restarts.
    if (g_evaluationCount.compare_exchange_weak(count, next)) return next == 0 ? TRUE : FALSE;
  }
}

// The path is read while the program still runs, since it is needed to open the model again.
// Saving comes before ForceQuit because parameters already applied to the model would otherwise be
// lost; if it fails, the program is left running and the evaluation fails.
BOOL CIdentificationEngine::RestartModellingProgram() {
  const CString path = m_zov.GetFilePathName();
  if (!m_zov.Save()) return ModelNotSaved(path, "before the modelling program is started again");
  m_zov.ForceQuit();
  OpenZovModel(path, FALSE);
  ++g_restartCount;
  return TRUE;
}

// The restart comes before the trial value is applied, so a trial is never split between two
// instances. On FALSE the objective keeps whatever the caller had in it.
BOOL CIdentificationEngine::Evaluate(double value, double& objective, int, int step, int band) {
  if (CountEvaluation() && !RestartModellingProgram()) return FALSE;
  SetTrialValue(value, step);
  if (!ApplyTrialAndSolve(step, band)) return FALSE;
  ComputeObjective(objective, step, band);
  return TRUE;
}

BOOL CIdentificationEngine::Spl(CZovCOM_ModelProject& model, const CString& loadCase, CArray<double>& spl,
                                int band) {
  CZovCOM_ResultData result;
  if (!model.Solve(loadCase, &result, 1, TRUE, FALSE, TRUE)) return FALSE;
  // Holding the latest result with the kept objects extends its life beyond this call, until the
  // next solve replaces it.
  if (m_zov.KeepsObjects()) m_zov.Kept().lastResult = result;
  return ReadSpl(result, spl, band);
}

// Reads only as many bands as the case has. A spectrum with more is accepted, one with fewer is a
// failure, as is any exception of the class library during the reading.
BOOL CIdentificationEngine::ReadSpl(CZovCOM_ResultData& result, CArray<double>& spl, int band) {
  IDispatch* object = result.CalcSPL(m_upperCavity);
  if (!object) return FALSE;
  // The spectrum's band values, and only those the sheets take: its band
  // centres are the model's, which the engine does not read, and a fit of
  // one band takes that band's value alone.
  CDispatch spectrum(object, TRUE);
  try {
    const DISPID count = SpectrumMember(spectrum, "DataCount"), value = SpectrumMember(spectrum, "Value");
    if (count == DISPID_UNKNOWN || value == DISPID_UNKNOWN) return FALSE;
    LONG bands = 0;
    spectrum.GetProperty(count, nullptr, VT_I4, &bands);
    if (bands < m_bandCount) return FALSE;
    // The array always has one entry per band, even when a single band is read, so callers can
    // index it by band number.
    spl.SetSize(m_bandCount);
    for (int b = 0; b < m_bandCount; ++b) spl[b] = 0.0;
    // The bands' values in one go: across processes they travel together.
    const int first = band >= 0 ? band : 0, wanted = band >= 0 ? 1 : m_bandCount;
    std::vector<std::unique_ptr<CDispParams>> indices;
    // Holds plain pointers into the objects owned by indices, so indices must outlive the call
    // that reads the properties.
    std::vector<DISPPARAMS*> params;
    for (int b = first; b < first + wanted; ++b) {
      indices.push_back(std::make_unique<CDispParams>(1));
      indices.back()->SetLong(0, b);
      params.push_back(indices.back().get());
    }
    spectrum.GetDoubleProperties(value, params.data(), wanted, spl.GetData() + first);
    return TRUE;
  } catch (const CException&) {
    // As a copy of the spectrum fails: no SPL.
    return FALSE;
  }
}

DISPID CIdentificationEngine::SpectrumMember(CDispatch& spectrum, const char* member) {
  if (!m_zov.KeepsObjects()) return spectrum.GetDispID(member);
  // Every spectrum is a new object of the same kind: its members are where
  // the first one's were.
  auto& members = m_zov.Kept().spectrumMembers;
  const auto kept = members.find(member);
  if (kept != members.end()) return kept->second;
  const DISPID id = spectrum.GetDispID(member);
  // An unknown member is not kept, so the next spectrum is asked again.
  if (id != DISPID_UNKNOWN) members[member] = id;
  return id;
}

// Fetching the model, solving it and reading the spectrum share one failure message, shown once
// here rather than by each helper.
BOOL CIdentificationEngine::ComputeSpl(int modelIndex, const CString& loadCase, CArray<double>& spl, int band) {
  CZovCOM_ModelProject model;
  if (m_zov.GetModelProject(modelIndex, model) && Spl(model, loadCase, spl, band)) return TRUE;
  return SolveFailed();
}

BOOL CIdentificationEngine::SolveFailed() {
  AfxMessageBox(CString::Formatted("The modelling program gave no SPL of the cavity [%s] for the case [%s].",
                                   m_upperCavity.GetString(), m_case->GetOutputName().GetString()),
                MB_OK | MB_ICONERROR);
  return FALSE;
}

BOOL CIdentificationEngine::SolveTrial(int modelIndex, int step, int band) {
  CArray<double> spl;
  if (!ComputeSpl(modelIndex, m_workLoadCase, spl, band)) return FALSE;
  // Fills column 10, from which ComputeObjective takes the trial's spectrum. With a single band
  // only that row is written, so the zeros ReadSpl leaves for the others do not overwrite the
  // sheet. Step 1, band 2 goes to row 53 + 19 + 2 = 74.
  for (int b = 0; b < m_bandCount; ++b)
    if (band < 0 || b == band) SetCaseCell(53 * step + 19 + b, 10, FormatRoundTrip(spl[b]));
  return TRUE;
}

// Scores a step from the cells of its own block, so the trial's spectrum must have been written
// first. The result is the mean absolute deviation over the case's band range, or one band's
// deviation, times the weight.
void CIdentificationEngine::ComputeObjective(double& objective, int step, int band) {
  double sumA = 0, sumB = 0;
  for (int i = 0; i < m_bandCount; ++i) {
    if (band >= 0 && i != band) continue;
    const int r = 53 * step + 19 + i;
    const double bs = TextToDouble(CaseCell(r, 6));
    // Columns 9 and 10 are compared as differences from column 6. With 30 in column 6, 72 in
    // column 10 and 40 in column 3, w is 42 and the deviation 2.
    const double w = TextToDouble(CaseCell(r, 10)) - bs;
    const double k = TextToDouble(CaseCell(r, 9)) - bs;
    const double d = TextToDouble(CaseCell(r, 3));
    const double devA = std::fabs(w - d), devB = std::fabs(k - d);
    // Deviations stand 23 rows below their band: band 0 of step 1 is read at row 72 and written at
    // row 95.
    SetCaseCell(r + 23, 10, FormatRoundTrip(devA));
    SetCaseCell(r + 23, 9, FormatRoundTrip(devB));
    // A single band returns its own deviation, even outside the case's range, and leaves the
    // block's mean rows as they were.
    if (band >= 0) {
      objective = devA * m_weight;
      return;
    }
    // Every band gets its deviations written, but only bands in the case's range enter the sums.
    if (i >= m_firstBand && i < m_firstBand + m_rangeCount) {
      sumA += devA;
      sumB += devB;
    }
  }
  // CheckCase has refused a range count below 1, so within a run this does not divide by 0.
  const double meanA = sumA / m_rangeCount, meanB = sumB / m_rangeCount;
  SetCaseCell(53 * step + 65, 9, FormatRoundTrip(meanB));
  SetCaseCell(53 * step + 65, 10, FormatRoundTrip(meanA));
  // The caller gets the trial's mean at full precision; the weighted mean written below belongs to
  // column 9 and is cut to seven decimals.
  objective = meanA * m_weight;
  SetCaseCell(53 * step + 66, 9, CString::Formatted("%.7f", meanB * m_weight));
}
