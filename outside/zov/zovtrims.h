#pragma once
// The trims of a model project, as the stand-in serves them: the trim
// database holds one entry per plate (CZsSubsystemTrims), each with its two
// faces (CZsTrimFace, one per adjoining cavity); a face holds its trims
// (CZsTrim), a trim its layers and bonded damping layers (CZsLayerMaterial).
//
// A trim keeps two pairs of spectra: the stored absorption and insertion
// loss, which the solve uses and clients read and write, and the spectra
// last computed from its layers. An update copies the computed spectra into
// the stored ones of every trim whose user-defined flag is off, computing
// them anew only when a layer, a damping layer or the DR changed since.
#include <memory>
#include <vector>

#include "datacore/element.h"
#include "outside/zov/physics/trim.h"
#include "platform/classlib/cstring.h"

class CZsTrim;

// Writes a member name that no map of the object holds to the standard
// error stream, so that a misspelt member shows instead of quietly giving 0.
void ZsLogUnknownMember(const CObject& object, const char* name);

// An element of the stand-in's tree. Its children are its structure, which
// clients may read but not take apart: removing, moving, sorting or
// duplicating through the served element members is refused.
class CZsElement : public CMElement {
  DECLARE_DYNAMIC(CZsElement)
 public:
  CZsElement(CString name, CMElement* parent) : CMElement(std::move(name), parent, -1) {}

  BOOL DeleteChild(int i, int bDelete) override { return FALSE; }
  BOOL DeleteChild(CMElement* element, int bDelete) override { return FALSE; }
  void RemoveAll(int bDelete) override {}
  BOOL MoveChild(CMElement* element) override { return FALSE; }
  CMElement* Duplicate(CMElement* parent) override { return nullptr; }
  void SortByID() override {}
  void SortByName() override {}
  void OnUnknownDispatchName(const char* name) override { ZsLogUnknownMember(*this, name); }

 protected:
  // Appends a child owned by this element.
  void Adopt(CMElement* child);
  // Deletes child i.
  void DeleteOwnChild(int i) { CMElement::DeleteChild(i, TRUE); }
};

// The most Young's modulus points a layer takes.
constexpr long kZsMaxYoungsPoints = 1024;

// The frequency points of a Young's modulus given per frequency.
struct ZsYoungsPoints {
  std::vector<double> frequencies;  // Hz
  std::vector<double> values;       // Pa
};

// One material layer of a trim, or one damping layer. Values are SI: m,
// kg/m^3, Pa s/m^2, Pa.
class CZsLayerMaterial : public CCmdTarget {
  DECLARE_DYNAMIC(CZsLayerMaterial)
  DECLARE_DISPATCH_MAP()
 public:
  explicit CZsLayerMaterial(CZsTrim* owner);
  ~CZsLayerMaterial() override = default;

  CZsLayerMaterial* Clone(CZsTrim* owner) const;
  void OnUnknownDispatchName(const char* name) override { ZsLogUnknownMember(*this, name); }
  // The layer as the physics sees it (the Young's modulus points when given
  // per frequency).
  zov::LayerParams Physics() const;

  CString m_typeString;  // six lines: database, -, material, -, -, kind
  zov::LayerParams m_params;
  double m_shearModulus = 0.0;
  BOOL m_eDependsOnFreq = FALSE;
  ZsYoungsPoints m_youngs;

 protected:
  BSTR GetTypeString();
  double GetThickness();
  double GetDensity();
  void SetDensity(double value);
  double GetFlowResistivity();
  void SetFlowResistivity(double value);
  double GetTortuosity();
  void SetTortuosity(double value);
  double GetPorosity();
  void SetPorosity(double value);
  double GetTCL();
  void SetTCL(double value);
  double GetVCL();
  void SetVCL(double value);
  double GetYoungsModulus();
  void SetYoungsModulus(double value);
  double GetShearModulus();
  void SetShearModulus(double value);
  double GetPoissonRatio();
  void SetPoissonRatio(double value);
  double GetLossFactor();
  void SetLossFactor(double value);
  double GetLossFactorMass();
  void SetLossFactorMass(double value);
  BOOL GetEDependsOnFreq();
  void SetEDependsOnFreq(BOOL value);
  LONG GetYoungsFreqCount();
  void SetYoungsFreqCount(LONG count);
  double GetYoungsFreq(LONG i);
  void SetYoungsFreq(LONG i, double value);
  double GetYoungsFreqValue(LONG i);
  void SetYoungsFreqValue(LONG i, double value);

 private:
  // Stores a finite value; a changed value makes the owner recompute.
  void Store(double& field, double value);
  size_t PointIndex(LONG i) const;

  CZsTrim* m_owner;
};

// A layered treatment on a share of one face of a plate.
class CZsTrim : public CCmdTarget {
  DECLARE_DYNAMIC(CZsTrim)
  DECLARE_DISPATCH_MAP()
 public:
  // Stored spectra of bandCount zeros, user-defined flag off.
  CZsTrim(double appliedArea, unsigned bandCount);
  ~CZsTrim() override = default;

  CZsTrim* Clone() const;
  void OnUnknownDispatchName(const char* name) override { ZsLogUnknownMember(*this, name); }
  // What the trim's damping layers and DR add to the base plate under it,
  // per band.
  struct PlateIncrement {
    double massPerArea;  // kg/m^2
    double bendingStiffness;  // N m
    double lossFactor;
  };

  // The layers, damping layers or DR changed: the next update recomputes.
  void MarkChanged() { m_changed = m_plateChanged = true; }
  bool IsChanged() const { return m_changed; }
  // The increments per band, computed anew when stale.
  const std::vector<PlateIncrement>& PlateIncrements(const zov::LayerParams& basePlate,
                                                     const std::vector<double>& bandCentres);
  zov::Trim Physics() const;
  // The stored spectra follow the computed ones (user-defined flag off),
  // after computing those when the layers changed or the bands differ.
  void Update(const zov::LayerParams& basePlate, const std::vector<double>& bandCentres,
              const zov::TrimOptions& options);
  // Brings the stored spectra to the band count (new bands 0).
  void ResizeSpectra(unsigned bandCount);

  std::vector<std::unique_ptr<CZsLayerMaterial>> m_layers;  // from the plate to the cavity
  std::vector<std::unique_ptr<CZsLayerMaterial>> m_dampingLayers;
  double m_appliedArea;  // share of the plate's area, 0..1
  BOOL m_userDefined = FALSE;
  double m_dr = 0.0;
  std::vector<double> m_absorption;     // stored, per band
  std::vector<double> m_insertionLoss;  // stored, per band, dB

 protected:
  LONG GetLayerCount();
  IDispatch* GetLayer(LONG i);
  void DeleteLayer(LONG i);
  double GetAppliedArea();
  BOOL GetUserDefinedFlag();
  void SetUserDefinedFlag(BOOL value);
  double GetIL(LONG band);
  void SetIL(LONG band, double value);
  double GetAc(LONG band);
  void SetAc(LONG band, double value);
  LONG GetDampingLayerCount();
  IDispatch* GetDampingLayer(LONG i);
  double GetDR();
  void SetDR(double value);

 private:
  size_t BandIndex(LONG band) const;

  bool m_changed = true;
  std::vector<double> m_computedBands;  // the band centres of the computed spectra
  std::vector<double> m_computedAbsorption;
  std::vector<double> m_computedInsertionLoss;
  bool m_plateChanged = true;
  std::vector<double> m_incrementBands;
  std::vector<PlateIncrement> m_increments;
};

// The trims of one plate on the side of one cavity.
class CZsTrimFace : public CZsElement {
  DECLARE_DYNAMIC(CZsTrimFace)
  DECLARE_DISPATCH_MAP()
 public:
  CZsTrimFace(CString cavity, CMElement* parent);
  ~CZsTrimFace() override = default;

  void CopyFrom(const CZsTrimFace& other);
  // The trims' combined share of the face, at least 1: shares are divided
  // by it, so that trims never cover more than the face.
  double CoverageDivisor() const;

  CString m_cavity;
  BOOL m_modified = FALSE;
  std::vector<std::unique_ptr<CZsTrim>> m_trims;

 protected:
  BOOL GetModifiedFlag();
  void SetModifiedFlag(BOOL value);
  BSTR GetCavity();
  LONG GetTrimCount();
  IDispatch* GetTrim(LONG i);
};

// The two faces of one plate; named by the plate.
class CZsSubsystemTrims : public CZsElement {
  DECLARE_DYNAMIC(CZsSubsystemTrims)
  DECLARE_DISPATCH_MAP()
 public:
  CZsSubsystemTrims(CString plate, CString cavity0, CString cavity1, CMElement* parent);
  ~CZsSubsystemTrims() override = default;

  CZsTrimFace* Face(int i) const;
  // The face toward the cavity (exact name), NULL when neither is.
  CZsTrimFace* FaceToward(const CString& cavity) const;

 protected:
  IDispatch* GetTrimFace(LONG i);
};

// The trims of a model project, one entry per plate.
class CZsTrimDatabase : public CZsElement {
  DECLARE_DYNAMIC(CZsTrimDatabase)
  DECLARE_DISPATCH_MAP()
 public:
  explicit CZsTrimDatabase(CMElement* parent);
  ~CZsTrimDatabase() override = default;

  CZsSubsystemTrims* AddPlate(const CString& plate, const CString& cavity0, const CString& cavity1);
  int GetPlateCount() const { return static_cast<int>(m_plates.size()); }
  CZsSubsystemTrims* Plate(int i) const { return m_plates[static_cast<size_t>(i)]; }
  // The entry of the plate (exact name), NULL when none.
  CZsSubsystemTrims* Find(const CString& plate) const;

 protected:
  IDispatch* GetTrims(const char* subsystem);

 private:
  std::vector<CZsSubsystemTrims*> m_plates;  // the children, in order
};
