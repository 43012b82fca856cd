/*
 * Gives the modelling program's COM objects typed accessors, most of them a single remote call by
 * member name. Members that yield another object go through two templates, which attach the result
 * to a wrapper supplied by the caller. A caller thus walks down from the project to its trim
 * database, a subsystem's trims, a face, a trim and its layers, and each wrapper must be attached
 * before the next is asked for. A few methods also work on what they fetch, such as splitting a
 * text or searching the faces.
 */
#include "app/drivers/zovcom.h"

#include <algorithm>

#include "app/drivers/comcalls.h"
#include "datacore/func.h"

using comcall::Bool;

namespace {

// Object operation: out NULL sends nothing; no object leaves out as it was.
template <typename... A>
BOOL GetObjectInto(CQxCOMObject& self, const char* member, CQxCOMObject* out, A... args) {
  // The arguments are passed on unchecked, so it is the program that answers an index out of
  // range.
  return out ? AttachObjectResult(comcall::GetObject(self, member, args...), *out) : FALSE;
}

// The same contract for members sent through CallObject, such as Solve and GetResultData.
template <typename... A>
BOOL CallObjectInto(CQxCOMObject& self, const char* member, CQxCOMObject* out, A... args) {
  return out ? AttachObjectResult(comcall::CallObject(self, member, args...), *out) : FALSE;
}

}  // namespace

// ---- CZovCOM_LayerMaterial ---------------------------------------------------------

CString CZovCOM_LayerMaterial::GetTypeString() { return comcall::GetText(*this, "TypeString"); }

// Lines 1 to 5 end at a line feed, line 6 at the end of the text. A line
// holds at most 255 characters; a longer one is cut there and ends the
// split, as a fixed line buffer would.
void CZovCOM_LayerMaterial::SplitTypeString(CString& line1, CString& line2, CString& line3, CString& line4,
                                            CString& line5, CString& line6) {
  constexpr size_t kMaxLine = 255;
  CString* lines[] = {&line1, &line2, &line3, &line4, &line5, &line6};
  // Emptied before the text is fetched, so lines the text does not reach, or all six after a
  // remote error, come back empty rather than with old contents.
  for (CString* line : lines) line->Empty();
  const CString text = GetTypeString();
  const std::string_view all(text.GetString(), static_cast<size_t>(text.GetLength()));
  size_t pos = 0;
  // "ab\ncd" has size 5: the first line ends at 2 and pos becomes 3, the second ends at 5 and pos
  // becomes 6, which ends the loop. A pos equal to the size is still allowed and gives an empty
  // line after a final line feed; beyond it substr would throw.
  for (int i = 0; i < 6 && pos <= all.size(); ++i) {
    // Without a further line feed find gives npos, which min brings down to the end of the text.
    // The sixth line takes all the rest, including any line feeds in it.
    const size_t end = i < 5 ? std::min(all.find('\n', pos), all.size()) : all.size();
    const std::string_view line = all.substr(pos, end - pos);
    *lines[i] = CString(line.data(), static_cast<int>(std::min(line.size(), kMaxLine)));
    if (line.size() > kMaxLine) return;
    pos = end + 1;
  }
}

double CZovCOM_LayerMaterial::GetThickness() { return comcall::GetR8(*this, "Thickness"); }
double CZovCOM_LayerMaterial::GetDensity() { return comcall::GetR8(*this, "Density"); }
void CZovCOM_LayerMaterial::SetDensity(double value) { comcall::Put(*this, "Density", value); }
void CZovCOM_LayerMaterial::SetFlowResistivity(double value) { comcall::Put(*this, "FlowResistivity", value); }
void CZovCOM_LayerMaterial::SetTortuosity(double value) { comcall::Put(*this, "Tortuosity", value); }
void CZovCOM_LayerMaterial::SetPorosity(double value) { comcall::Put(*this, "Porosity", value); }
void CZovCOM_LayerMaterial::SetTCL(double value) { comcall::Put(*this, "TCL", value); }
void CZovCOM_LayerMaterial::SetVCL(double value) { comcall::Put(*this, "VCL", value); }
double CZovCOM_LayerMaterial::GetYoungsModulus() { return comcall::GetR8(*this, "YoungsModulus"); }
void CZovCOM_LayerMaterial::SetYoungsModulus(double value) { comcall::Put(*this, "YoungsModulus", value); }
void CZovCOM_LayerMaterial::SetShearModulus(double value) { comcall::Put(*this, "ShearModulus", value); }
double CZovCOM_LayerMaterial::GetPoissonRatio() { return comcall::GetR8(*this, "PoissonRatio"); }
void CZovCOM_LayerMaterial::SetPoissonRatio(double value) { comcall::Put(*this, "PoissonRatio", value); }
void CZovCOM_LayerMaterial::SetLossFactor(double value) { comcall::Put(*this, "LossFactor", value); }
void CZovCOM_LayerMaterial::SetLossFactorMass(double value) { comcall::Put(*this, "LossFactorMass", value); }
// BOOL is only another name for int, so the Bool wrapper is what tells a flag from a number by its
// type.
void CZovCOM_LayerMaterial::SetEDependsOnFreq(BOOL value) { comcall::Put(*this, "EDependsOnFreq", Bool{value}); }
void CZovCOM_LayerMaterial::SetYoungsFreqCount(LONG count) { comcall::Put(*this, "YoungsFreqCount", count); }
void CZovCOM_LayerMaterial::SetYoungsFreq(LONG i, double hz) { comcall::Put(*this, "YoungsFreq", i, hz); }
void CZovCOM_LayerMaterial::SetYoungsFreqValue(LONG i, double value) {
  comcall::Put(*this, "YoungsFreqValue", i, value);
}

// ---- CZovCOM_Trim --------------------------------------------------------------------

LONG CZovCOM_Trim::GetLayerCount() { return comcall::GetI4(*this, "LayerCount"); }
BOOL CZovCOM_Trim::GetLayer(LONG i, CZovCOM_LayerMaterial* out) { return GetObjectInto(*this, "Layer", out, i); }
void CZovCOM_Trim::DeleteLayer(LONG i) { comcall::Call(*this, "DeleteLayer", i); }
double CZovCOM_Trim::GetAppliedArea() { return comcall::GetR8(*this, "AppliedArea"); }
void CZovCOM_Trim::SetUserDefinedFlag(BOOL value) { comcall::Put(*this, "UserDefinedFlag", Bool{value}); }
void CZovCOM_Trim::SetIL(LONG band, double value) { comcall::Put(*this, "IL", band, value); }
void CZovCOM_Trim::SetAc(LONG band, double value) { comcall::Put(*this, "Ac", band, value); }
LONG CZovCOM_Trim::GetDampingLayerCount() { return comcall::GetI4(*this, "DampingLayerCount"); }
BOOL CZovCOM_Trim::GetDampingLayer(LONG i, CZovCOM_LayerMaterial* out) {
  return GetObjectInto(*this, "DampingLayer", out, i);
}
void CZovCOM_Trim::SetDR(double value) { comcall::Put(*this, "DR", value); }

// ---- CZovCOM_TrimFace ----------------------------------------------------------------

void CZovCOM_TrimFace::SetModifiedFlag(BOOL value) { comcall::Put(*this, "ModifiedFlag", Bool{value}); }
CString CZovCOM_TrimFace::GetCavity() { return comcall::GetText(*this, "Cavity"); }
LONG CZovCOM_TrimFace::GetTrimCount() { return comcall::GetI4(*this, "TrimCount"); }
BOOL CZovCOM_TrimFace::GetTrim(LONG i, CZovCOM_Trim* out) { return GetObjectInto(*this, "Trim", out, i); }

// ---- CZovCOM_SubsystemTrims ----------------------------------------------------------

BOOL CZovCOM_SubsystemTrims::GetTrimFace(LONG i, CZovCOM_TrimFace* out) {
  return GetObjectInto(*this, "TrimFace", out, i);
}

// Gives 0 or 1, the first face whose cavity name matches exactly. -1 means no match, or a face
// that could not be read, which ends the search at once.
int CZovCOM_SubsystemTrims::FindFaceByCavity(const char* cavity) {
  for (LONG i = 0; i < 2; ++i) {
    CZovCOM_TrimFace face;
    if (!GetTrimFace(i, &face)) return -1;
    if (face.GetCavity() == cavity) return static_cast<int>(i);
  }
  return -1;
}

// ---- CZovCOM_TrimDatabase ------------------------------------------------------------

BOOL CZovCOM_TrimDatabase::GetTrims(const char* subsystem, CZovCOM_SubsystemTrims* out) {
  return GetObjectInto(*this, "Trims", out, subsystem);
}

// ---- CZovCOM_ModelProject ------------------------------------------------------------

BOOL CZovCOM_ModelProject::GetASEAData(CZovCOM_ASEAData* out) { return GetObjectInto(*this, "ASEAData", out); }
BOOL CZovCOM_ModelProject::GetTrimDatabase(CZovCOM_TrimDatabase* out) {
  return GetObjectInto(*this, "TrimDatabase", out);
}
double CZovCOM_ModelProject::GetCavityVolume(const char* cavity) {
  return comcall::CallR8(*this, "GetCavityVolume", cavity);
}
double CZovCOM_ModelProject::GetCavitySurfaceArea(const char* cavity) {
  return comcall::CallR8(*this, "GetCavitySurfaceArea", cavity);
}

BOOL CZovCOM_ModelProject::Solve(const char* loadCase, CZovCOM_ResultData* out, LONG number, BOOL flag1,
                                 BOOL flag2, BOOL flag3) {
  // With out NULL nothing is sent and so nothing is solved; a caller that does not need the result
  // must still supply a wrapper.
  return CallObjectInto(*this, "Solve", out, loadCase, number, Bool{flag1}, Bool{flag2}, Bool{flag3});
}

BOOL CZovCOM_ModelProject::GetResultData(const char* loadCase, CZovCOM_ResultData* out, LONG number) {
  return CallObjectInto(*this, "GetResultData", out, loadCase, number);
}

BOOL CZovCOM_ModelProject::GetCavityACData(const char* cavity, CQxCOM_VecFunc* out, short kind) {
  return CallObjectInto(*this, "GetCavityACData", out, cavity, kind);
}

BOOL CZovCOM_ModelProject::GetCavityILData(const char* cavity, CQxCOM_VecFunc* out, short kind) {
  return CallObjectInto(*this, "GetCavityILData", out, cavity, kind);
}

// ---- CZovCOM_Data --------------------------------------------------------------------

CString CZovCOM_Data::FormatFrequencyLabel(double hz) { return CString::Formatted("%4.0f", hz); }

int CZovCOM_Data::GetFrequencyLabels(CStringList& labels) {
  const int count = GetFreqCount();
  // Labels are appended to what the list already holds, while the result counts only the
  // frequencies: two old entries and three frequencies give 3 and a list of five.
  for (int i = 0; i < count; ++i) labels.AddTail(FormatFrequencyLabel(GetFreq(i)));
  return count;
}

BOOL CZovCOM_ASEAData::GetTrimDatabase(CZovCOM_TrimDatabase* out) {
  return GetObjectInto(*this, "TrimDatabase", out);
}

LONG CZovCOM_ASEAData::AddTrim(const char* name, double value) {
  return comcall::CallI4(*this, "AddTrim", name, value);
}

// ---- CZovCOM_ResultData --------------------------------------------------------------

IDispatch* CZovCOM_ResultData::CalcSPL(const char* cavity) { return comcall::CallObject(*this, "CalcSPL", cavity); }

BOOL CZovCOM_ResultData::CalcSPL(const char* cavity, CQxFunc* spectrum) {
  if (!spectrum) return FALSE;
  // No object gives FALSE and leaves the spectrum as it was. The reference must not be released
  // here as well, or it would be given back twice.
  IDispatch* object = CalcSPL(cavity);
  // The copy takes over the reference.
  return object ? spectrum->CopyDataFromIDispatch(object) : FALSE;
}
