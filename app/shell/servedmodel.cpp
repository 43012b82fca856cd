/*
 * Serves the project, its case group and its cases to automation clients through dispatch maps
 * that tie each served name to a method. The case's setters share one order: index arguments are
 * tested, CheckServedChange refuses the call during a run or closes the result display holding the
 * case, the value is tested against the velq_rules checks, and the member is written last.
 * Refusals are thrown as dispatch exceptions, which is why no code after a failed check runs. The
 * target spectra depend on the base model, the pre/post project and the calculation method, so
 * changing one of these can also empty them.
 */
#include "app/shell/servedmodel.h"

#include "app/drivers/outsidefiles.h"
#include "app/model/caserules.h"
#include "app/model/paths.h"
#include "app/model/velqdoc.h"
#include "app/run/runsteps.h"
#include "app/shell/materialtuningdlg.h"
#include "datacore/oleutil.h"
#include "datacore/served.h"
#include "lang/textids.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/system/messages.h"

namespace velq_served {
using namespace velq_text;

// The step test does not look at project, so even a null project counts as running while a run
// step is in progress. Otherwise a null project, or one without a case group, counts as not
// running.
BOOL IsProjectRunning(const CVELQProject* project) {
  if (IsRunStepInProgress()) return TRUE;
  const CVELQInputDataGroup* group = project ? project->GetInputDataGroup() : nullptr;
  return group && group->CountInRun() > 0;
}

void RefuseWhileRunning(const CVELQProject* project) {
  if (IsProjectRunning(project)) QfxThrowOleDispatchException(kProjectRunning, IDS_EDIT_REFUSED_DURING_RUN, 0);
}

void CheckChange(const CVELQProject* project, const CMElement* element) {
  // Comes before the display is looked at, so a call refused because of a run leaves the display
  // open.
  RefuseWhileRunning(project);
  CMaterialTuningDlg* display = CMaterialTuningDlg::GetOpen();
  if (!display) return;
  // Climbs from the displayed case through its parents until it meets element. A change to a case
  // therefore matches only when that very case is displayed, while a change to the group or the
  // project matches a displayed case anywhere below it. Reaching the top without a match means the
  // change does not concern the display, which stays open.
  const CMElement* held = display->GetInputData();
  while (held && held != element) held = held->GetParent();
  if (!held) return;
  // Thrown before DestroyWindow, so a display in the middle of a recalculation is not destroyed
  // and the caller never gets as far as its change.
  if (display->IsBusy()) QfxThrowOleDispatchException(kResultDisplayBusy, IDS_RESULT_DISPLAY_BUSY, 0);
  display->DestroyWindow();
}

}  // namespace velq_served

using namespace velq_served;
using qx_served::DispatchOf;
using qx_served::TextOf;
using namespace velq_text;

namespace {

void RefreshViews() {
  if (CVELQDoc* document = CVELQDoc::GetDocument()) document->UpdateAllViews(nullptr);
}

// Callers go straight on to use the index they tested, so this must not return. The position
// counts the arguments from 1, and in a property set the new value follows the indices: for a
// material parameter i, j and k are 1 to 3 and the text is 4.
void OutOfRange(int position) { QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, position); }

// A value the case's rules refuse: the rule's text with the argument's position.
[[noreturn]] void Refuse(WORD code, const CString& text, int position) {
  // The text is passed through %s and not as the format itself, so a percent sign in a path or a
  // rule's text is not read as a format specifier.
  QfxThrowOleDispatchException(code, "%s (argument %d)", 0, text.GetString(), position);
}
[[noreturn]] void Refuse(WORD code, const velq_rules::RuleFailure& failure, int position) {
  Refuse(code, failure.text, position);
}

const CStringList& LabelsOf(const CVELQProject* project) {
  // Static because the function returns a reference: a local list would be gone before the caller
  // could read it.
  static const CStringList none;
  return project ? project->GetFrequencyLabels() : none;
}

// A model or pre/post project that the outside programs will read.
void CheckFileArgument(const char* path, int position) {
  UINT textId = 0;
  CString text;
  if (!CheckOutsideFile(path, &textId, &text)) Refuse(QXDISP_BAD_ARGUMENT, text, position);
}

const CVELQProject* ProjectOf(const CMElement* element) {
  if (const CMElement* project = element->FindParent(RUNTIME_CLASS(CVELQProject)))
    return static_cast<const CVELQProject*>(project);
  // An element with no project above it is judged by the open document's project, so the run check
  // and the band labels still have something to work on. The result is null when there is no open
  // document either, and callers have to allow for that.
  CVELQDoc* document = CVELQDoc::GetDocument();
  return document ? document->GetProject() : nullptr;
}

// A new one-dimensional array of doubles, lower bound 0.
VARIANT ArrayOf(const CArray<double>& values) {
  VARIANT result;
  VariantInit(&result);
  // An empty spectrum becomes an array with no elements, not an empty VARIANT, so a client can ask
  // for its bounds in either case. The returned VARIANT owns the array, and whoever receives it
  // has to clear it.
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.GetSize()));
  if (!array) AfxThrowOleException(E_OUTOFMEMORY);
  for (LONG m = 0; m < values.GetSize(); ++m) SafeArrayPutElement(array, &m, &values[m]);
  result.vt = VT_ARRAY | VT_R8;
  result.parray = array;
  return result;
}

// The values of a one-dimensional array of numbers, element L + m at m.
// Anything else (no array, more dimensions, elements that are no numbers)
// fails the call with a type mismatch and leaves the target as it was.
void ReadArray(const VARIANT& value, CArray<double>& target) {
  const VARIANT* source = &value;
  // An automation client may pass a variable by reference, which arrives as a VARIANT pointing to
  // the VARIANT with the array. One such level is unwrapped here.
  if (source->vt == (VT_BYREF | VT_VARIANT) && source->pvarVal) source = source->pvarVal;
  SAFEARRAY* array = nullptr;
  // An array passed by reference is held one pointer further away, in pparray. The pointer found
  // here serves only the test for exactly one dimension; the conversion below works from source
  // itself.
  if ((source->vt & VT_ARRAY) && (source->vt & VT_BYREF))
    array = source->pparray ? *source->pparray : nullptr;
  else if (source->vt & VT_ARRAY)
    array = source->parray;
  if (!array || SafeArrayGetDim(array) != 1) AfxThrowOleException(DISP_E_TYPEMISMATCH);
  CArray<double, double> values;
  if (FAILED(::VariantToXXXArray(source, &values, 1))) AfxThrowOleException(DISP_E_TYPEMISMATCH);
  target.SetSize(values.GetSize());
  for (int m = 0; m < values.GetSize(); ++m) target[m] = values[m];
}

// A spectrum as ReadArray reads it, then by the case's rule: empty, or one
// finite value per band of the project.
void ReadSpectrum(const VARIANT& value, const CVELQProject* project, CArray<double>& target) {
  CArray<double> values;
  ReadArray(value, values);
  velq_rules::RuleFailure failure;
  // The position is 2 because both callers, Exp and TargetSPL, take the index first and the
  // spectrum second. The values are still in the local array here, so a refused spectrum does not
  // reach the target.
  if (!velq_rules::CheckSpectrum(values, LabelsOf(project), &failure)) Refuse(QXDISP_BAD_ARGUMENT, failure, 2);
  target = std::move(values);
}

}  // namespace

// ---- the case --------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CVELQInputData, CMElement)
  DISP_PROPERTY_EX(CVELQInputData, "OutputName", OleGetOutputName, OleSetOutputName, VT_BSTR)
  DISP_PROPERTY_EX(CVELQInputData, "Fm1Cyc", OleGetFm1Cyc, OleSetFm1Cyc, VT_I4)
  DISP_PROPERTY_EX(CVELQInputData, "Fm1PS", OleGetFm1PS, OleSetFm1PS, VT_I4)
  DISP_PROPERTY_EX(CVELQInputData, "Fm2Cyc", OleGetFm2Cyc, OleSetFm2Cyc, VT_I4)
  DISP_PROPERTY_EX(CVELQInputData, "YfCyc", OleGetYfCyc, OleSetYfCyc, VT_I4)
  DISP_PROPERTY_EX(CVELQInputData, "YfPS", OleGetYfPS, OleSetYfPS, VT_I4)
  DISP_PROPERTY_EX(CVELQInputData, "ZOVFilePath", OleGetZOVFilePath, OleSetZOVFilePath, VT_BSTR)
  DISP_PROPERTY_EX(CVELQInputData, "StartFreq", OleGetStartFreq, OleSetStartFreq, VT_R8)
  DISP_PROPERTY_EX(CVELQInputData, "EndFreq", OleGetEndFreq, OleSetEndFreq, VT_R8)
  DISP_PROPERTY_EX(CVELQInputData, "CalcMethod", OleGetCalcMethod, OleSetCalcMethod, VT_I4)
  DISP_PROPERTY_EX(CVELQInputData, "ORVELFilePath", OleGetORVELFilePath, OleSetORVELFilePath, VT_BSTR)
  DISP_PROPERTY_EX(CVELQInputData, "MaterialCount", OleGetMaterialCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CVELQInputData, "Material", OleGetMaterial, SetNotSupported, VT_BSTR, VTS_I4 VTS_I4)
  DISP_PROPERTY_PARAM(CVELQInputData, "MaterialParamater", OleGetMaterialParamater, OleSetMaterialParamater, VT_BSTR,
                      VTS_I4 VTS_I4 VTS_I4)
  DISP_PROPERTY_PARAM(CVELQInputData, "Exp", OleGetExp, OleSetExp, VT_VARIANT, VTS_I4)
  DISP_PROPERTY_PARAM(CVELQInputData, "TargetSPL", OleGetTargetSPL, OleSetTargetSPL, VT_VARIANT, VTS_I4)
  DISP_FUNCTION(CVELQInputData, "CalcSplFromAlphaIL", OleCalcSplFromAlphaIL, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()

CVELQProject* CVELQInputData::OwningProject() const { return const_cast<CVELQProject*>(ProjectOf(this)); }

// Passes the case itself as the element, so a result display showing another case stays open.
void CVELQInputData::CheckServedChange() { CheckChange(OwningProject(), this); }
// Uses the output name's setter, so a rename by this way meets the same rule and run check and
// changes both names together.
void CVELQInputData::ServedRename(const char* name) { OleSetOutputName(name); }

BSTR CVELQInputData::OleGetOutputName() { return TextOf(m_outputName); }

// The name follows the model's rule (one safe file-name component, unique
// among the cases without regard to case); a refused name changes nothing,
// so that the element's name and the output name never differ.
void CVELQInputData::OleSetOutputName(const char* name) {
  // Tested before CheckServedChange, so a call without a name does not close the result display.
  if (!name || !*name) QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, 1);
  CheckServedChange();
  velq_rules::RuleFailure failure;
  if (!velq_rules::CheckOutputName(*this, name, &failure) || !SetOutputName(name))
    Refuse(QXDISP_BAD_ARGUMENT, failure, 1);
  SetName(name);
}

// Defines the getter and setter of one count. Member also selects the rule, through the constant
// k##Member, so another count served this way needs a velq_rules constant of the same name. The
// field is assigned only after the check has passed.
#define VELQ_SERVED_COUNT(Member, field)                                                            \
  LONG CVELQInputData::OleGet##Member() { return field; }                                            \
  void CVELQInputData::OleSet##Member(LONG value) {                                                  \
    CheckServedChange();                                                                             \
    velq_rules::RuleFailure failure;                                                                 \
    if (!velq_rules::CheckCount(velq_rules::k##Member, value, &failure)) Refuse(QXDISP_OUT_OF_RANGE, failure, 1); \
    field = value;                                                                                   \
  }
VELQ_SERVED_COUNT(Fm1Cyc, m_fm1Cyc)
VELQ_SERVED_COUNT(Fm1PS, m_fm1PS)
VELQ_SERVED_COUNT(Fm2Cyc, m_fm2Cyc)
VELQ_SERVED_COUNT(YfCyc, m_yfCyc)
VELQ_SERVED_COUNT(YfPS, m_yfPS)
#undef VELQ_SERVED_COUNT

BSTR CVELQInputData::OleGetZOVFilePath() { return TextOf(m_zovFilePath); }

// As the base-model choice of the setup: an existing model file.
void CVELQInputData::OleSetZOVFilePath(const char* path) {
  if (!path || !*path) OutOfRange(1);
  CheckServedChange();
  if (!FileExists(path)) Refuse(QXDISP_BAD_ARGUMENT, CString::Formatted(LoadText(IDS_BASE_MODEL_MISSING).GetString(), path), 1);
  CheckFileArgument(path, 1);
  m_zovFilePath = path;
  // The target spectra are calculated from the base model, so the old ones do not fit the new
  // path. This setter calculates no new ones: the client calls CalcSplFromAlphaIL or sets
  // TargetSPL afterwards.
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
}

double CVELQInputData::OleGetStartFreq() { return TextToDouble(m_startFreq); }
double CVELQInputData::OleGetEndFreq() { return TextToDouble(m_endFreq); }

// The value must be a band of the project, and the range stay whole: the
// start not above the end (a range of one band is whole).
void CVELQInputData::OleSetStartFreq(double value) {
  const CVELQProject* project = OwningProject();
  CheckServedChange();
  // The number is turned into the project's own label for that band, and the label is what the
  // case stores. An empty label means that the project has no such band.
  const CString label = FindFrequencyLabel(LabelsOf(project), value);
  if (label.IsEmpty()) OutOfRange(1);
  velq_rules::RuleFailure failure;
  // Tested against the end as it stands now, so the order of two calls matters when the range
  // moves. To go from 100-200 to 400-800, the end must be set first: a start of 400 would lie
  // above the old end of 200 and be refused. Moving down, the start goes first.
  if (!velq_rules::CheckBandRange(LabelsOf(project), label, m_endFreq, &failure)) Refuse(QXDISP_OUT_OF_RANGE, failure, 1);
  m_startFreq = label;
}

void CVELQInputData::OleSetEndFreq(double value) {
  const CVELQProject* project = OwningProject();
  CheckServedChange();
  const CString label = FindFrequencyLabel(LabelsOf(project), value);
  if (label.IsEmpty()) OutOfRange(1);
  velq_rules::RuleFailure failure;
  if (!velq_rules::CheckBandRange(LabelsOf(project), m_startFreq, label, &failure)) Refuse(QXDISP_OUT_OF_RANGE, failure, 1);
  m_endFreq = label;
}

LONG CVELQInputData::OleGetCalcMethod() { return m_calcMethod; }

void CVELQInputData::OleSetCalcMethod(LONG method) {
  if (method < 0 || method > 2) OutOfRange(1);
  CheckServedChange();
  // With the same method there is nothing new to calculate, and without a pre/post project there
  // is nothing to calculate from. The target spectra are left alone in both cases, including
  // values a client has set itself.
  if (method == m_calcMethod || m_orvelFilePath.IsEmpty()) {
    m_calcMethod = method;
    return;
  }
  m_calcMethod = method;
  // Emptied before the new calculation, so that values of the old method cannot be taken for
  // results of the new one.
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
  CalcSplFromAlphaIL(m_zovFilePath, m_orvelFilePath, m_calcMethod);
}

BSTR CVELQInputData::OleGetORVELFilePath() { return TextOf(m_orvelFilePath); }

// As the setup's choice of the pre/post project: the material list is read
// from it first, and a project it cannot be read from changes nothing.
void CVELQInputData::OleSetORVELFilePath(const char* path) {
  if (!path || !*path) OutOfRange(1);
  CVELQProject* project = OwningProject();
  CheckServedChange();
  CheckFileArgument(path, 1);
  if (!LoadMaterialList(path))
    Refuse(QXDISP_BAD_ARGUMENT, CString::Formatted(LoadText(IDS_MATERIAL_LIST_FAILED).GetString(), path), 1);
  m_orvelFilePath = path;
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
  // The project is null when the case has none above it and no document is open; the case has
  // taken the new path all the same.
  if (project) project->SetProgress(CVELQProject::kProgressMadeFromBaseModel);
  RefreshViews();
}

LONG CVELQInputData::OleGetMaterialCount() { return m_materials.GetSize(); }

BSTR CVELQInputData::OleGetMaterial(LONG i, LONG j) {
  if (i < 0 || i >= m_materials.GetSize()) OutOfRange(1);
  if (j < 0 || j > 20) OutOfRange(2);
  const CMaterialRecord& record = m_materials[i];
  if (j == 0) return TextOf(CString::Formatted("%d", record.number));
  // Column 0 is the record's number, columns 1 to 6 are its texts and 7 to 20 its parameters. So j
  // = 6 reads text[5], and j = 7 reads the value (k = 0) of the first parameter.
  if (j <= 6) return TextOf(record.text[j - 1]);
  return TextOf(GetMaterialParamText(record, j, 0));
}

BSTR CVELQInputData::OleGetMaterialParamater(LONG i, LONG j, LONG k) {
  if (i < 0 || i >= m_materials.GetSize()) OutOfRange(1);
  if (j < 7 || j > 20) OutOfRange(2);
  // k selects one part of a parameter: 0 the value, 1 and 2 the bounds, 3 the step, 4 and 5 the
  // flags. The setter below accepts 1 to 5 only.
  if (k < 0 || k > 5) OutOfRange(3);
  return TextOf(GetMaterialParamText(m_materials[i], j, k));
}

// The parameter grid's rules: a bound is a number or a percentage of the
// value, and with both set they enclose the value; a step is a whole number
// within the point limit; a flag is 0 or 1.
void CVELQInputData::OleSetMaterialParamater(LONG i, LONG j, LONG k, const char* text) {
  if (i < 0 || i >= m_materials.GetSize()) OutOfRange(1);
  if (j < 7 || j > 20) OutOfRange(2);
  // The value itself cannot be set here, nor a flag that does not apply.
  if (k < 1 || k > 5 || GetMaterialParamText(m_materials[i], j, k) == "-1") OutOfRange(3);
  CheckServedChange();
  const CString value = text ? text : "";
  // The new text goes into a copy because the bounds rule judges the record as a whole, value and
  // both bounds together. The copy replaces the stored record only after the check for its k has
  // passed; a refusal before that drops it.
  CMaterialRecord record = m_materials[i];
  SetMaterialParamText(record, j, k, value);
  velq_rules::RuleFailure failure;
  if (k >= 4 && !velq_rules::CheckFlagText(value)) QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 4);
  if (k == 3 && !velq_rules::CheckStepText(value, &failure)) Refuse(QXDISP_BAD_ARGUMENT, failure, 4);
  // The rule counts parameters from 0 while j starts at 7, so j = 7 is parameter 0 and j = 20 is
  // parameter 13.
  if (k <= 2 && !velq_rules::CheckParamBounds(record, j - 7, &failure)) Refuse(QXDISP_BAD_ARGUMENT, failure, 4);
  m_materials[i] = record;
}

VARIANT CVELQInputData::OleGetExp(LONG i) {
  if (i < 0 || i > 1) OutOfRange(1);
  return ArrayOf(m_exp[i]);
}

void CVELQInputData::OleSetExp(LONG i, const VARIANT& value) {
  if (i < 0 || i > 1) OutOfRange(1);
  CheckServedChange();
  ReadSpectrum(value, OwningProject(), m_exp[i]);
}

VARIANT CVELQInputData::OleGetTargetSPL(LONG i) {
  if (i < 0 || i > 1) OutOfRange(1);
  return ArrayOf(m_targetSPL[i]);
}

void CVELQInputData::OleSetTargetSPL(LONG i, const VARIANT& value) {
  if (i < 0 || i > 1) OutOfRange(1);
  CheckServedChange();
  // Values set here last until the next replacement: a new base model, pre/post project or
  // calculation, or a different method while a pre/post project is set, empties them.
  ReadSpectrum(value, OwningProject(), m_targetSPL[i]);
  RefreshViews();
}

BOOL CVELQInputData::OleCalcSplFromAlphaIL() {
  // Without a pre/post project the call ends before CheckServedChange, so it gives FALSE even
  // during a run and does not close the display.
  if (m_orvelFilePath.IsEmpty()) return FALSE;
  CheckServedChange();
  // Both spectra are emptied before the calculation, so a client that gets FALSE from it does not
  // find the earlier values still in place.
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
  if (!CalcSplFromAlphaIL(m_zovFilePath, m_orvelFilePath, m_calcMethod)) return FALSE;
  RefreshViews();
  return TRUE;
}

// ---- the case group ----------------------------------------------------------------

BEGIN_DISPATCH_MAP(CVELQInputDataGroup, CMElement)
  DISP_PROPERTY_EX(CVELQInputDataGroup, "InputDataCount", OleGetInputDataCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CVELQInputDataGroup, "InputData", OleGetInputData, SetNotSupported, VT_DISPATCH, VTS_I4)
  DISP_PROPERTY_PARAM(CVELQInputDataGroup, "FindInputData", OleFindInputData, SetNotSupported, VT_I4, VTS_BSTR)
  DISP_FUNCTION(CVELQInputDataGroup, "AddInputData", OleAddInputData, VT_DISPATCH, VTS_NONE)
END_DISPATCH_MAP()

void CVELQInputDataGroup::CheckServedChange() { CheckChange(ProjectOf(this), this); }

LONG CVELQInputDataGroup::OleGetInputDataCount() { return GetItemCount(); }

IDispatch* CVELQInputDataGroup::OleGetInputData(LONG i) {
  if (i < 0 || i >= GetItemCount()) OutOfRange(1);
  return DispatchOf(GetItem(i));
}

LONG CVELQInputDataGroup::OleFindInputData(const char* name) { return FindInputData(name); }

IDispatch* CVELQInputDataGroup::OleAddInputData() {
  const CVELQProject* project = ProjectOf(this);
  // Only the run is checked, not the result display: a new case cannot be the one displayed, so
  // the display may stay open.
  RefuseWhileRunning(project);  // the other cases stay as they are
  const CString modelPath = project ? project->GetModelPath(0) : CString();
  CVELQInputData* data = AddInputData(modelPath);
  // The client gets a null object here, not an exception, and has to test for it.
  if (!data) return nullptr;
  const int bands = project ? project->GetFrequencyLabels().GetCount() : 0;
  for (int i = 0; i < 2; ++i) {
    // Both measured spectra start with one 0.0 per band, so reading Exp before setting it gives an
    // array of the project's length. With 20 bands that is two arrays of 20 zeros; without a
    // project both are empty.
    data->Exp(i).SetSize(bands);
    for (int m = 0; m < bands; ++m) data->Exp(i)[m] = 0.0;
  }
  return DispatchOf(data);
}

// ---- the project -------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CVELQProject, CMElement)
  DISP_PROPERTY_EX(CVELQProject, "ZOVFilePath", OleGetZOVFilePath, OleSetZOVFilePath, VT_BSTR)
  DISP_PROPERTY_EX(CVELQProject, "FreqCount", OleGetFreqCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CVELQProject, "Freq", OleGetFreq, SetNotSupported, VT_R8, VTS_I4)
  DISP_PROPERTY_EX(CVELQProject, "InputDataGroup", OleGetInputDataGroup, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CVELQProject, "VELQRun", OleVELQRun, VT_BOOL, VTS_VARIANT)
END_DISPATCH_MAP()

void CVELQProject::CheckServedChange() { CheckChange(this, this); }

BSTR CVELQProject::OleGetZOVFilePath() { return TextOf(m_baseModelPath); }
void CVELQProject::OleSetZOVFilePath(const char* path) { m_baseModelPath = path; }
LONG CVELQProject::OleGetFreqCount() { return m_frequencyLabels.GetCount(); }

double CVELQProject::OleGetFreq(LONG i) {
  if (i < 0 || i >= m_frequencyLabels.GetCount()) OutOfRange(1);
  return TextToDouble(m_frequencyLabels.GetAt(i));
}

IDispatch* CVELQProject::OleGetInputDataGroup() { return DispatchOf(m_inputDataGroup); }

BOOL CVELQProject::OleVELQRun(const VARIANT& flag) {
  bool run = true;
  // The argument is optional. An omitted one is recognised first and leaves run at true, because
  // the marker that automation passes in its place is not a value to convert.
  if (!qx_served::IsMissing(flag) && FAILED(VariantToXXX(&flag, &run, 1)))
    QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 1);
  // One run at a time: a second one would take the cases of the first; the
  // run replaces the results and working models the result display holds.
  CheckServedChange();
  // Asked beforehand because GetRunSteps would otherwise supply its fallback, which only writes to
  // stderr and returns FALSE. The client could not tell that from a run that failed.
  if (!HasRunSteps())
    QfxThrowOleDispatchException(kNotAvailable, "Running the outputs is not available: no run controller is installed.", 0);
  CVELQDoc* document = CVELQDoc::GetDocument();
  // RunAll works on the document and not on this object, so a project that is not the open one
  // would start the cases of another project.
  if (!document || document->GetProject() != this)
    QfxThrowOleDispatchException(kNotAvailable, "The project is not the open project of the program.", 0);
  // Stored in the project before RunAll, which is given only the document and has no parameter for
  // the flag.
  SetRunOption(run ? 1 : 0);
  long elapsed = 0;
  if (!GetRunSteps().RunAll(*document, elapsed)) return FALSE;
  RefreshViews();
  return TRUE;
}
