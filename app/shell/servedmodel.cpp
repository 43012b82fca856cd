#include "app/shell/servedmodel.h"

#include "app/model/velqdoc.h"
#include "app/run/runsteps.h"
#include "datacore/oleutil.h"
#include "datacore/served.h"
#include "lang/textids.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace velq_served {
using namespace velq_text;

BOOL IsProjectRunning(const CVELQProject* project) {
  if (IsRunStepInProgress()) return TRUE;
  const CVELQInputDataGroup* group = project ? project->GetInputDataGroup() : nullptr;
  return group && group->CountInRun() > 0;
}

void RefuseWhileRunning(const CVELQProject* project) {
  if (IsProjectRunning(project)) QfxThrowOleDispatchException(kProjectRunning, IDS_EDIT_REFUSED_DURING_RUN, 0);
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

void OutOfRange(int position) { QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, position); }

const CVELQProject* ProjectOf(const CMElement* element) {
  if (const CMElement* project = element->FindParent(RUNTIME_CLASS(CVELQProject)))
    return static_cast<const CVELQProject*>(project);
  CVELQDoc* document = CVELQDoc::GetDocument();
  return document ? document->GetProject() : nullptr;
}

// A new one-dimensional array of doubles, lower bound 0.
VARIANT ArrayOf(const CArray<double>& values) {
  VARIANT result;
  VariantInit(&result);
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
  if (source->vt == (VT_BYREF | VT_VARIANT) && source->pvarVal) source = source->pvarVal;
  SAFEARRAY* array = nullptr;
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

void CVELQInputData::CheckServedChange() { RefuseWhileRunning(OwningProject()); }
void CVELQInputData::ServedRename(const char* name) { OleSetOutputName(name); }

BSTR CVELQInputData::OleGetOutputName() { return TextOf(m_outputName); }

// The name follows the model's rule (one safe file-name component, unique
// among the cases without regard to case); a refused name changes nothing,
// so that the element's name and the output name never differ.
void CVELQInputData::OleSetOutputName(const char* name) {
  if (!name || !*name) QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, 1);
  RefuseWhileRunning(OwningProject());
  if (!IsSafeOutputName(name)) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, IDS_OUTPUT_NAME_INVALID, 0, name);
  if (IsOutputNameTaken(name)) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, IDS_OUTPUT_NAME_TAKEN, 0, name);
  if (!SetOutputName(name)) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, IDS_OUTPUT_NAME_INVALID, 0, name);
  SetName(name);
}

#define VELQ_SERVED_COUNT(Member, field)                         \
  LONG CVELQInputData::OleGet##Member() { return field; }         \
  void CVELQInputData::OleSet##Member(LONG value) {               \
    RefuseWhileRunning(OwningProject());                          \
    field = value;                                                \
  }
VELQ_SERVED_COUNT(Fm1Cyc, m_fm1Cyc)
VELQ_SERVED_COUNT(Fm1PS, m_fm1PS)
VELQ_SERVED_COUNT(Fm2Cyc, m_fm2Cyc)
VELQ_SERVED_COUNT(YfCyc, m_yfCyc)
VELQ_SERVED_COUNT(YfPS, m_yfPS)
#undef VELQ_SERVED_COUNT

BSTR CVELQInputData::OleGetZOVFilePath() { return TextOf(m_zovFilePath); }

void CVELQInputData::OleSetZOVFilePath(const char* path) {
  if (!path || !*path) OutOfRange(1);
  RefuseWhileRunning(OwningProject());
  m_zovFilePath = path;
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
}

double CVELQInputData::OleGetStartFreq() { return TextToDouble(m_startFreq); }
double CVELQInputData::OleGetEndFreq() { return TextToDouble(m_endFreq); }

void CVELQInputData::OleSetStartFreq(double value) {
  // A value not below the end (also when the end is no number) is refused.
  if (!(value < TextToDouble(m_endFreq))) OutOfRange(1);
  const CVELQProject* project = OwningProject();
  const CString label = project ? FindFrequencyLabel(project->GetFrequencyLabels(), value) : CString();
  if (label.IsEmpty()) OutOfRange(1);
  RefuseWhileRunning(project);
  m_startFreq = label;
}

void CVELQInputData::OleSetEndFreq(double value) {
  if (!(value > TextToDouble(m_startFreq))) OutOfRange(1);
  const CVELQProject* project = OwningProject();
  const CString label = project ? FindFrequencyLabel(project->GetFrequencyLabels(), value) : CString();
  if (label.IsEmpty()) OutOfRange(1);
  RefuseWhileRunning(project);
  m_endFreq = label;
}

LONG CVELQInputData::OleGetCalcMethod() { return m_calcMethod; }

void CVELQInputData::OleSetCalcMethod(LONG method) {
  if (method < 0 || method > 2) OutOfRange(1);
  RefuseWhileRunning(OwningProject());
  if (method == m_calcMethod || m_orvelFilePath.IsEmpty()) {
    m_calcMethod = method;
    return;
  }
  m_calcMethod = method;
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
  CalcSplFromAlphaIL(m_zovFilePath, m_orvelFilePath, m_calcMethod);
}

BSTR CVELQInputData::OleGetORVELFilePath() { return TextOf(m_orvelFilePath); }

void CVELQInputData::OleSetORVELFilePath(const char* path) {
  if (!path || !*path) OutOfRange(1);
  CVELQProject* project = OwningProject();
  RefuseWhileRunning(project);
  m_orvelFilePath = path;
  LoadMaterialList(m_orvelFilePath);
  m_targetSPL[0].SetSize(0);
  m_targetSPL[1].SetSize(0);
  if (project) project->SetProgress(CVELQProject::kProgressMadeFromBaseModel);
  RefreshViews();
}

LONG CVELQInputData::OleGetMaterialCount() { return m_materials.GetSize(); }

BSTR CVELQInputData::OleGetMaterial(LONG i, LONG j) {
  if (i < 0 || i >= m_materials.GetSize()) OutOfRange(1);
  if (j < 0 || j > 20) OutOfRange(2);
  const CMaterialRecord& record = m_materials[i];
  if (j == 0) return TextOf(CString::Formatted("%d", record.number));
  if (j <= 6) return TextOf(record.text[j - 1]);
  return TextOf(GetMaterialParamText(record, j, 0));
}

BSTR CVELQInputData::OleGetMaterialParamater(LONG i, LONG j, LONG k) {
  if (i < 0 || i >= m_materials.GetSize()) OutOfRange(1);
  if (j < 7 || j > 20) OutOfRange(2);
  if (k < 0 || k > 5) OutOfRange(3);
  return TextOf(GetMaterialParamText(m_materials[i], j, k));
}

void CVELQInputData::OleSetMaterialParamater(LONG i, LONG j, LONG k, const char* text) {
  if (i < 0 || i >= m_materials.GetSize()) OutOfRange(1);
  if (j < 7 || j > 20) OutOfRange(2);
  // The value itself cannot be set here, nor a flag that does not apply.
  if (k < 1 || k > 5 || GetMaterialParamText(m_materials[i], j, k) == "-1") OutOfRange(3);
  RefuseWhileRunning(OwningProject());
  CMaterialRecord record = m_materials[i];
  SetMaterialParamText(record, j, k, text ? text : "");
  m_materials[i] = record;
}

VARIANT CVELQInputData::OleGetExp(LONG i) {
  if (i < 0 || i > 1) OutOfRange(1);
  return ArrayOf(m_exp[i]);
}

void CVELQInputData::OleSetExp(LONG i, const VARIANT& value) {
  if (i < 0 || i > 1) OutOfRange(1);
  RefuseWhileRunning(OwningProject());
  ReadArray(value, m_exp[i]);
}

VARIANT CVELQInputData::OleGetTargetSPL(LONG i) {
  if (i < 0 || i > 1) OutOfRange(1);
  return ArrayOf(m_targetSPL[i]);
}

void CVELQInputData::OleSetTargetSPL(LONG i, const VARIANT& value) {
  if (i < 0 || i > 1) OutOfRange(1);
  RefuseWhileRunning(OwningProject());
  ReadArray(value, m_targetSPL[i]);
  RefreshViews();
}

BOOL CVELQInputData::OleCalcSplFromAlphaIL() {
  if (m_orvelFilePath.IsEmpty()) return FALSE;
  RefuseWhileRunning(OwningProject());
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

void CVELQInputDataGroup::CheckServedChange() { RefuseWhileRunning(ProjectOf(this)); }

LONG CVELQInputDataGroup::OleGetInputDataCount() { return GetItemCount(); }

IDispatch* CVELQInputDataGroup::OleGetInputData(LONG i) {
  if (i < 0 || i >= GetItemCount()) OutOfRange(1);
  return DispatchOf(GetItem(i));
}

LONG CVELQInputDataGroup::OleFindInputData(const char* name) { return FindInputData(name); }

IDispatch* CVELQInputDataGroup::OleAddInputData() {
  const CVELQProject* project = ProjectOf(this);
  RefuseWhileRunning(project);
  const CString modelPath = project ? project->GetModelPath(0) : CString();
  CVELQInputData* data = AddInputData(modelPath);
  if (!data) return nullptr;
  const int bands = project ? project->GetFrequencyLabels().GetCount() : 0;
  for (int i = 0; i < 2; ++i) {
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

void CVELQProject::CheckServedChange() { RefuseWhileRunning(this); }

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
  if (!qx_served::IsMissing(flag) && FAILED(VariantToXXX(&flag, &run, 1)))
    QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 1);
  // One run at a time: a second one would take the cases of the first.
  RefuseWhileRunning(this);
  if (!HasRunSteps())
    QfxThrowOleDispatchException(kNotAvailable, "Running the outputs is not available: no run controller is installed.", 0);
  CVELQDoc* document = CVELQDoc::GetDocument();
  if (!document || document->GetProject() != this)
    QfxThrowOleDispatchException(kNotAvailable, "The project is not the open project of the program.", 0);
  SetRunOption(run ? 1 : 0);
  long elapsed = 0;
  if (!GetRunSteps().RunAll(*document, elapsed)) return FALSE;
  RefreshViews();
  return TRUE;
}
