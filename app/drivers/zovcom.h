#pragma once
// Client mirrors of the modelling program's objects: model projects, their
// data sets, trim databases, trim faces, trims, layer materials and solve
// results. Each operation is one late-bound call by the member name the
// program uses, with the argument and result types of the contract.
//
// A model project is reached through CZovApplication::GetModelProject; from
// there: model project -> "ASEAData" / "TrimDatabase" -> "Trims" (by
// subsystem) -> "TrimFace" (0 or 1) -> "Trim" -> "Layer" / "DampingLayer";
// and model project -> "Solve" / "GetResultData" -> "CalcSPL" (by cavity).
//
// Object operations take the caller's wrapper as out: NULL gives FALSE and
// sends nothing; no object from the program gives FALSE and leaves out as
// it was. Every call of an empty wrapper raises "QX_COM:Null Dispatch".
#include "datacore/qxcom.h"
#include "platform/classlib/strlist.h"

class CQxFunc;

class CZovCOM_LayerMaterial : public CQxCOMObject {
 public:
  // Six lines separated by line feeds.
  CString GetTypeString();
  // The six lines of the type text; missing lines give empty texts, a line
  // longer than 255 characters its first 255 and empty texts after it.
  void SplitTypeString(CString& line1, CString& line2, CString& line3, CString& line4, CString& line5,
                       CString& line6);
  double GetThickness();
  double GetDensity();
  void SetDensity(double value);
  void SetFlowResistivity(double value);
  void SetTortuosity(double value);
  void SetPorosity(double value);
  void SetTCL(double value);  // thermal characteristic length
  void SetVCL(double value);  // viscous characteristic length
  double GetYoungsModulus();
  void SetYoungsModulus(double value);
  void SetShearModulus(double value);
  double GetPoissonRatio();
  void SetPoissonRatio(double value);
  void SetLossFactor(double value);
  void SetLossFactorMass(double value);
  // Young's modulus given per frequency.
  void SetEDependsOnFreq(BOOL value);
  void SetYoungsFreqCount(LONG count);
  void SetYoungsFreq(LONG i, double hz);
  void SetYoungsFreqValue(LONG i, double value);
};

class CZovCOM_Trim : public CQxCOMObject {
 public:
  LONG GetLayerCount();
  BOOL GetLayer(LONG i, CZovCOM_LayerMaterial* out);
  void DeleteLayer(LONG i);
  double GetAppliedArea();
  void SetUserDefinedFlag(BOOL value);
  void SetIL(LONG band, double value);
  void SetAc(LONG band, double value);
  LONG GetDampingLayerCount();
  BOOL GetDampingLayer(LONG i, CZovCOM_LayerMaterial* out);
  void SetDR(double value);
};

// The trims of one subsystem on the side of one cavity.
class CZovCOM_TrimFace : public CQxCOM_MElement {
 public:
  void SetModifiedFlag(BOOL value);
  // The cavity subsystem on this side.
  CString GetCavity();
  LONG GetTrimCount();
  BOOL GetTrim(LONG i, CZovCOM_Trim* out);
};

// The trim faces of one subsystem.
class CZovCOM_SubsystemTrims : public CQxCOM_MElement {
 public:
  BOOL GetTrimFace(LONG i, CZovCOM_TrimFace* out);
  // 0 or 1, the face whose cavity is named cavity (exact comparison); -1
  // when neither face 0 nor face 1 is.
  int FindFaceByCavity(const char* cavity);
};

class CZovCOM_TrimDatabase : public CQxCOM_MElement {
 public:
  BOOL GetTrims(const char* subsystem, CZovCOM_SubsystemTrims* out);
};

class CZovCOM_ASEAData;
class CZovCOM_ResultData;

class CZovCOM_ModelProject : public CQxCOM_MElement {
 public:
  BOOL GetASEAData(CZovCOM_ASEAData* out);
  BOOL GetTrimDatabase(CZovCOM_TrimDatabase* out);
  double GetCavityVolume(const char* cavity);
  double GetCavitySurfaceArea(const char* cavity);
  // out is not sent; the program gets the load case, the number and the three flags.
  BOOL Solve(const char* loadCase, CZovCOM_ResultData* out, LONG number, BOOL flag1, BOOL flag2, BOOL flag3);
  BOOL GetResultData(const char* loadCase, CZovCOM_ResultData* out, LONG number);
  // Vector functions over band and subsystem.
  BOOL GetCavityACData(const char* cavity, CQxCOM_VecFunc* out, short kind);
  BOOL GetCavityILData(const char* cavity, CQxCOM_VecFunc* out, short kind);
};

class CZovCOM_Data : public CQxCOM_Data {
 public:
  // Appends one label per band, the band centre as FormatFrequencyLabel
  // gives it; the band count.
  int GetFrequencyLabels(CStringList& labels);
  // The label of a band centre: "%4.0f" of the frequency in Hz, four
  // characters wide like the band range a new case starts with (" 100",
  // "5000"); wider for 10 kHz and up. The project's band list is made of them.
  static CString FormatFrequencyLabel(double hz);
};

class CZovCOM_ASEAData : public CZovCOM_Data {
 public:
  BOOL GetTrimDatabase(CZovCOM_TrimDatabase* out);
  LONG AddTrim(const char* name, double value);
};

class CZovCOM_ResultData : public CQxCOM_Data {
 public:
  // The cavity's SPL spectrum, one reference for the caller; NULL when the
  // program gives none.
  IDispatch* CalcSPL(const char* cavity);
  // Fills spectrum from the cavity's SPL spectrum; FALSE, spectrum
  // unchanged, when spectrum is NULL or the program gives none.
  BOOL CalcSPL(const char* cavity, CQxFunc* spectrum);
};
