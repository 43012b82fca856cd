/*
 * Holds the trims on both faces of each plate and serves them, with their layers, to automation
 * clients. An edit to a layer marks its owning trim as changed, and the next update recomputes the
 * trim's absorption and insertion loss, while the increments it adds to the plate have a cache of
 * their own. Spectra marked as user defined are kept through an update instead of being
 * overwritten. From the top, the database finds a plate's entry by name, the entry holds two
 * faces, and a face holds its trims. Most setters refuse bad indices and non-finite numbers by
 * raising an automation error, whereas getters that return objects answer a bad index with null.
 */
#include "outside/zov/zovtrims.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datacore/oleutil.h"
#include "platform/automation/bstr.h"
#include "platform/automation/instance.h"

namespace {

// The highest valid index is count - 1, so a list of three reports "0 to 2" and an empty one "0 to
// -1".
[[noreturn]] void ThrowIndexError(const char* what, LONG index, size_t count) {
  QfxThrowOleDispatchException(QXDISP_OUT_OF_RANGE, "%s %d is out of range (0 to %d).", 0, what,
                               static_cast<int>(index), static_cast<int>(count) - 1);
}

// The sign is tested before the cast, since -1 as size_t would be a huge number. Either way out of
// range ends in an exception, so callers can use the result directly.
size_t CheckedIndex(const char* what, LONG index, size_t count) {
  if (index < 0 || static_cast<size_t>(index) >= count) ThrowIndexError(what, index, count);
  return static_cast<size_t>(index);
}

// Keeps NaN and infinities out of the physics. A NaN would also defeat the setters' test for an
// unchanged value, as it equals nothing, itself included.
void RequireFinite(double value) {
  if (!std::isfinite(value)) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "The value must be a finite number.", 0);
}

// TRUE adds a reference that the automation caller then owns and releases. A null object is passed
// on as a null dispatch pointer.
IDispatch* Served(CCmdTarget* object) { return object ? object->GetIDispatch(TRUE) : nullptr; }

template <typename T>
IDispatch* ServedAt(const std::vector<std::unique_ptr<T>>& list, LONG i) {
  // A bad index yields null here instead of the error CheckedIndex raises, so a client can probe
  // for an item.
  return i < 0 || static_cast<size_t>(i) >= list.size() ? nullptr : Served(list[static_cast<size_t>(i)].get());
}

}  // namespace

// Writes the instance, the member name and the object's runtime class to stderr.
void ZsLogUnknownMember(const CObject& object, const char* name) {
  std::fprintf(stderr, "*** ZOV.Application (instance %lu): unknown member \"%s\" asked of %s ***\n",
               static_cast<unsigned long>(AfxGetInstanceId()), AfxLoggableName(name).c_str(),
               object.GetRuntimeClass()->m_lpszClassName);
  // Flushed at once so that the line is not lost if the process is ended from outside.
  std::fflush(stderr);
}

// ---- CZsElement ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsElement, CMElement)

void CZsElement::Adopt(CMElement* child) {
  child->SetParent(this);
  AddChild(child);
}

// ---- CZsLayerMaterial ------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsLayerMaterial, CCmdTarget)

BEGIN_DISPATCH_MAP(CZsLayerMaterial, CCmdTarget)
  DISP_PROPERTY_EX(CZsLayerMaterial, "TypeString", GetTypeString, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CZsLayerMaterial, "Thickness", GetThickness, SetNotSupported, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "Density", GetDensity, SetDensity, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "FlowResistivity", GetFlowResistivity, SetFlowResistivity, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "Tortuosity", GetTortuosity, SetTortuosity, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "Porosity", GetPorosity, SetPorosity, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "TCL", GetTCL, SetTCL, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "VCL", GetVCL, SetVCL, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "YoungsModulus", GetYoungsModulus, SetYoungsModulus, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "ShearModulus", GetShearModulus, SetShearModulus, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "PoissonRatio", GetPoissonRatio, SetPoissonRatio, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "LossFactor", GetLossFactor, SetLossFactor, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "LossFactorMass", GetLossFactorMass, SetLossFactorMass, VT_R8)
  DISP_PROPERTY_EX(CZsLayerMaterial, "EDependsOnFreq", GetEDependsOnFreq, SetEDependsOnFreq, VT_BOOL)
  DISP_PROPERTY_EX(CZsLayerMaterial, "YoungsFreqCount", GetYoungsFreqCount, SetYoungsFreqCount, VT_I4)
  DISP_PROPERTY_PARAM(CZsLayerMaterial, "YoungsFreq", GetYoungsFreq, SetYoungsFreq, VT_R8, VTS_I4)
  DISP_PROPERTY_PARAM(CZsLayerMaterial, "YoungsFreqValue", GetYoungsFreqValue, SetYoungsFreqValue, VT_R8, VTS_I4)
END_DISPATCH_MAP()

CZsLayerMaterial::CZsLayerMaterial(CZsTrim* owner) : m_owner(owner) { EnableAutomation(); }

// The copy reports its edits to the new owner, not to the trim it was taken from, so changing a
// cloned layer leaves the source trim's caches valid.
CZsLayerMaterial* CZsLayerMaterial::Clone(CZsTrim* owner) const {
  auto* copy = new CZsLayerMaterial(owner);
  copy->m_typeString = m_typeString;
  copy->m_params = m_params;
  copy->m_shearModulus = m_shearModulus;
  copy->m_eDependsOnFreq = m_eDependsOnFreq;
  copy->m_youngs = m_youngs;
  return copy;
}

// Builds the input of the physics from the plain parameters. The Young's modulus points are passed
// on only while EDependsOnFreq is set, so a client can switch them off and on again without losing
// them. The separately kept shear modulus is not part of it.
zov::LayerParams CZsLayerMaterial::Physics() const {
  zov::LayerParams layer = m_params;
  layer.youngsModulusPoints.clear();
  if (m_eDependsOnFreq)
    for (size_t i = 0; i < m_youngs.frequencies.size(); ++i)
      layer.youngsModulusPoints.push_back({m_youngs.frequencies[i], m_youngs.values[i]});
  return layer;
}

// Common path of the numeric setters whose value feeds the physics. Writing the value already
// held, say a density of 30 over 30, returns early and spares the trim a recomputation.
void CZsLayerMaterial::Store(double& field, double value) {
  RequireFinite(value);
  if (field == value) return;
  field = value;
  if (m_owner) m_owner->MarkChanged();
}

// One check serves both lists, because SetYoungsFreqCount resizes frequencies and values together.
size_t CZsLayerMaterial::PointIndex(LONG i) const {
  return CheckedIndex("Young's modulus point", i, m_youngs.frequencies.size());
}

BSTR CZsLayerMaterial::GetTypeString() { return SysAllocString(m_typeString); }
double CZsLayerMaterial::GetThickness() { return m_params.thickness; }
double CZsLayerMaterial::GetDensity() { return m_params.density; }
// Like the setters after it, this writes through Store, so the trim learns of the change;
// assigning the field directly would leave old spectra in use.
void CZsLayerMaterial::SetDensity(double value) { Store(m_params.density, value); }
double CZsLayerMaterial::GetFlowResistivity() { return m_params.flowResistivity; }
void CZsLayerMaterial::SetFlowResistivity(double value) { Store(m_params.flowResistivity, value); }
double CZsLayerMaterial::GetTortuosity() { return m_params.tortuosity; }
void CZsLayerMaterial::SetTortuosity(double value) { Store(m_params.tortuosity, value); }
double CZsLayerMaterial::GetPorosity() { return m_params.porosity; }
void CZsLayerMaterial::SetPorosity(double value) { Store(m_params.porosity, value); }
double CZsLayerMaterial::GetTCL() { return m_params.thermalLength; }
void CZsLayerMaterial::SetTCL(double value) { Store(m_params.thermalLength, value); }
double CZsLayerMaterial::GetVCL() { return m_params.viscousLength; }
void CZsLayerMaterial::SetVCL(double value) { Store(m_params.viscousLength, value); }
double CZsLayerMaterial::GetYoungsModulus() { return m_params.youngsModulus; }
void CZsLayerMaterial::SetYoungsModulus(double value) { Store(m_params.youngsModulus, value); }
double CZsLayerMaterial::GetPoissonRatio() { return m_params.poissonRatio; }
void CZsLayerMaterial::SetPoissonRatio(double value) { Store(m_params.poissonRatio, value); }
double CZsLayerMaterial::GetLossFactor() { return m_params.lossFactor; }
void CZsLayerMaterial::SetLossFactor(double value) { Store(m_params.lossFactor, value); }
double CZsLayerMaterial::GetLossFactorMass() { return m_params.massLossFactor; }
void CZsLayerMaterial::SetLossFactorMass(double value) { Store(m_params.massLossFactor, value); }

// The shear modulus is kept as given; the physics derives it from E and the
// Poisson ratio.
double CZsLayerMaterial::GetShearModulus() { return m_shearModulus; }

// The trim is not marked as changed, since no computed result depends on this value.
void CZsLayerMaterial::SetShearModulus(double value) {
  RequireFinite(value);
  m_shearModulus = value;
}

BOOL CZsLayerMaterial::GetEDependsOnFreq() { return m_eDependsOnFreq; }

void CZsLayerMaterial::SetEDependsOnFreq(BOOL value) {
  // Any non-zero value becomes TRUE; otherwise a client's -1 would compare as different from a
  // stored 1 and cause a needless recomputation.
  value = value ? TRUE : FALSE;
  if (value == m_eDependsOnFreq) return;
  m_eDependsOnFreq = value;
  if (m_owner) m_owner->MarkChanged();
}

LONG CZsLayerMaterial::GetYoungsFreqCount() { return static_cast<LONG>(m_youngs.frequencies.size()); }

// Growing appends points of 0 Hz and value 0 for the client to fill in; shrinking drops points
// from the end. Going from 2 to 4 keeps points 0 and 1 and adds 2 and 3.
void CZsLayerMaterial::SetYoungsFreqCount(LONG count) {
  // The limit is tested before the resize, so a negative or huge count cannot turn into a giant
  // allocation.
  if (count < 0 || count > kZsMaxYoungsPoints)
    QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "The Young's modulus point count must lie between 0 and %d.",
                                 0, static_cast<int>(kZsMaxYoungsPoints));
  if (static_cast<size_t>(count) == m_youngs.frequencies.size()) return;
  m_youngs.frequencies.resize(static_cast<size_t>(count), 0.0);
  m_youngs.values.resize(static_cast<size_t>(count), 0.0);
  if (m_owner) m_owner->MarkChanged();
}

double CZsLayerMaterial::GetYoungsFreq(LONG i) { return m_youngs.frequencies[PointIndex(i)]; }
// The index is checked before Store runs, so a bad index raises its error without changing
// anything.
void CZsLayerMaterial::SetYoungsFreq(LONG i, double value) { Store(m_youngs.frequencies[PointIndex(i)], value); }
double CZsLayerMaterial::GetYoungsFreqValue(LONG i) { return m_youngs.values[PointIndex(i)]; }
void CZsLayerMaterial::SetYoungsFreqValue(LONG i, double value) { Store(m_youngs.values[PointIndex(i)], value); }

// ---- CZsTrim ---------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsTrim, CCmdTarget)

BEGIN_DISPATCH_MAP(CZsTrim, CCmdTarget)
  DISP_PROPERTY_EX(CZsTrim, "LayerCount", GetLayerCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CZsTrim, "Layer", GetLayer, SetNotSupported, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CZsTrim, "DeleteLayer", DeleteLayer, VT_EMPTY, VTS_I4)
  DISP_PROPERTY_EX(CZsTrim, "AppliedArea", GetAppliedArea, SetNotSupported, VT_R8)
  DISP_PROPERTY_EX(CZsTrim, "UserDefinedFlag", GetUserDefinedFlag, SetUserDefinedFlag, VT_BOOL)
  DISP_PROPERTY_PARAM(CZsTrim, "IL", GetIL, SetIL, VT_R8, VTS_I4)
  DISP_PROPERTY_PARAM(CZsTrim, "Ac", GetAc, SetAc, VT_R8, VTS_I4)
  DISP_PROPERTY_EX(CZsTrim, "DampingLayerCount", GetDampingLayerCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CZsTrim, "DampingLayer", GetDampingLayer, SetNotSupported, VT_DISPATCH, VTS_I4)
  DISP_PROPERTY_EX(CZsTrim, "DR", GetDR, SetDR, VT_R8)
END_DISPATCH_MAP()

CZsTrim::CZsTrim(double appliedArea, unsigned bandCount)
    : m_appliedArea(appliedArea), m_absorption(bandCount, 0.0), m_insertionLoss(bandCount, 0.0) {
  // Needed before the object can be handed out through GetIDispatch.
  EnableAutomation();
}

// Makes a deep copy, including the caches and their flags, so a clone of an up-to-date trim needs
// no new computation for the same bands. It starts with 0 bands because both spectra are replaced
// by copies further down.
CZsTrim* CZsTrim::Clone() const {
  auto* copy = new CZsTrim(m_appliedArea, 0);
  // Layers are cloned with the copy as owner; sharing them would let an edit to one trim alter the
  // other.
  for (const auto& layer : m_layers) copy->m_layers.emplace_back(layer->Clone(copy));
  for (const auto& layer : m_dampingLayers) copy->m_dampingLayers.emplace_back(layer->Clone(copy));
  copy->m_userDefined = m_userDefined;
  copy->m_dr = m_dr;
  copy->m_absorption = m_absorption;
  copy->m_insertionLoss = m_insertionLoss;
  copy->m_changed = m_changed;
  copy->m_computedBands = m_computedBands;
  copy->m_computedAbsorption = m_computedAbsorption;
  copy->m_computedInsertionLoss = m_computedInsertionLoss;
  copy->m_plateChanged = m_plateChanged;
  copy->m_incrementBands = m_incrementBands;
  copy->m_increments = m_increments;
  return copy;
}

// Collects both layer lists and DR in their current state; the served spectra are results and are
// not part of the input.
zov::Trim CZsTrim::Physics() const {
  zov::Trim trim;
  for (const auto& layer : m_layers) trim.layers.push_back(layer->Physics());
  for (const auto& layer : m_dampingLayers) trim.dampingLayers.push_back(layer->Physics());
  trim.dampingRatio = m_dr;
  return trim;
}

// Values of bands that remain are kept and new bands start at 0; both spectra keep the same
// length, on which BandIndex relies.
void CZsTrim::ResizeSpectra(unsigned bandCount) {
  m_absorption.resize(bandCount, 0.0);
  m_insertionLoss.resize(bandCount, 0.0);
}

void CZsTrim::Update(const zov::LayerParams& basePlate, const std::vector<double>& bandCentres,
                     const zov::TrimOptions& options) {
  // Runs for user defined trims too, because their damping layers still load the plate. The result
  // is not needed here, but the call fills the cache and throws on an invalid damping layer.
  PlateIncrements(basePlate, bandCentres);
  // The client's spectra stay as they are apart from their length: going from 17 to 20 bands keeps
  // 17 values and adds three zeros.
  if (m_userDefined) {
    ResizeSpectra(static_cast<unsigned>(bandCentres.size()));
    return;
  }
  // The costly computation is skipped while the trim is unchanged and the bands are exactly equal,
  // value by value.
  if (m_changed || m_computedBands != bandCentres) {
    zov::TrimSpectra spectra = zov::computeTrimSpectra(basePlate, Physics(), bandCentres, options);
    m_computedAbsorption = std::move(spectra.absorption);
    m_computedInsertionLoss = std::move(spectra.insertionLoss);
    m_computedBands = bandCentres;
    // Cleared after the computation has succeeded; if it throws, the trim stays marked and the
    // next update tries again.
    m_changed = false;
  }
  // Copied on every update, even without a computation. This restores the computed spectra once
  // the user defined flag is off, and replaces values set by hand in the meantime.
  m_absorption = m_computedAbsorption;
  m_insertionLoss = m_computedInsertionLoss;
}

// For each band, computes the plate with and without the damping layers and DR and keeps the
// difference: a loss factor of 0.05 against 0.01 bare gives 0.04. The returned reference is to the
// cache, so its contents change when the increments are next recomputed.
const std::vector<CZsTrim::PlateIncrement>& CZsTrim::PlateIncrements(const zov::LayerParams& basePlate,
                                                                 const std::vector<double>& bandCentres) {
  if (!m_plateChanged && m_incrementBands == bandCentres) return m_increments;
  std::vector<zov::LayerParams> damping;
  for (const auto& layer : m_dampingLayers) {
    damping.push_back(layer->Physics());
    // Validation comes before the old increments are cleared, so an invalid layer throws with the
    // previous cache still whole.
    zov::validateLayer(damping.back());
  }
  m_increments.clear();
  for (double f : bandCentres) {
    // The bare plate goes through the same function with no layers and a ratio of 0, so a trim
    // that adds nothing gives increments of 0.
    const zov::CompositePlate bare = zov::compositePlate(basePlate, {}, 0.0, f);
    const zov::CompositePlate trimmed = zov::compositePlate(basePlate, damping, m_dr, f);
    m_increments.push_back({trimmed.massPerArea.real() - bare.massPerArea.real(),
                            trimmed.bendingStiffness.real() - bare.bendingStiffness.real(),
                            trimmed.lossFactor() - bare.lossFactor()});
  }
  // The bands and the flag are set last, so a throw halfway through cannot make a partial list
  // count as valid.
  m_incrementBands = bandCentres;
  m_plateChanged = false;
  return m_increments;
}

// The absorption's length also bounds the insertion loss, as the two are resized and replaced in
// pairs.
size_t CZsTrim::BandIndex(LONG band) const { return CheckedIndex("Band", band, m_absorption.size()); }

LONG CZsTrim::GetLayerCount() { return static_cast<LONG>(m_layers.size()); }
IDispatch* CZsTrim::GetLayer(LONG i) { return ServedAt(m_layers, i); }

// A bad index raises an error here, unlike in GetLayer. Later layers move down by one, so after
// deleting layer 0 the former layer 1 is at 0; to delete them all, a client can repeat index 0.
void CZsTrim::DeleteLayer(LONG i) {
  m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(CheckedIndex("Layer", i, m_layers.size())));
  MarkChanged();
}

double CZsTrim::GetAppliedArea() { return m_appliedArea; }
BOOL CZsTrim::GetUserDefinedFlag() { return m_userDefined; }
// Takes effect at the next update and needs no change mark, as the flag alters which spectra are
// served and not what is computed.
void CZsTrim::SetUserDefinedFlag(BOOL value) { m_userDefined = value ? TRUE : FALSE; }
double CZsTrim::GetIL(LONG band) { return m_insertionLoss[BandIndex(band)]; }

// Writes the served spectrum directly. The value lasts through an update only if the user defined
// flag is set by then; otherwise the computed one replaces it.
void CZsTrim::SetIL(LONG band, double value) {
  const size_t i = BandIndex(band);
  RequireFinite(value);
  m_insertionLoss[i] = value;
}

double CZsTrim::GetAc(LONG band) { return m_absorption[BandIndex(band)]; }

// Follows the same rule as SetIL; index and value are both checked before anything is written.
void CZsTrim::SetAc(LONG band, double value) {
  const size_t i = BandIndex(band);
  RequireFinite(value);
  m_absorption[i] = value;
}

LONG CZsTrim::GetDampingLayerCount() { return static_cast<LONG>(m_dampingLayers.size()); }
IDispatch* CZsTrim::GetDampingLayer(LONG i) { return ServedAt(m_dampingLayers, i); }
double CZsTrim::GetDR() { return m_dr; }

// DR enters the computed spectra as well as the plate increments, so a real change has to mark the
// trim.
void CZsTrim::SetDR(double value) {
  RequireFinite(value);
  if (value == m_dr) return;
  m_dr = value;
  MarkChanged();
}

// ---- CZsTrimFace -----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsTrimFace, CZsElement)

BEGIN_DISPATCH_MAP(CZsTrimFace, CZsElement)
  DISP_PROPERTY_EX(CZsTrimFace, "ModifiedFlag", GetModifiedFlag, SetModifiedFlag, VT_BOOL)
  DISP_PROPERTY_EX(CZsTrimFace, "Cavity", GetCavity, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CZsTrimFace, "TrimCount", GetTrimCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CZsTrimFace, "Trim", GetTrim, SetNotSupported, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

CZsTrimFace::CZsTrimFace(CString cavity, CMElement* parent) : CZsElement(cavity, parent), m_cavity(cavity) {}

// Replaces this face's trims with clones of the other's and keeps its own cavity. The source must
// be a different face, as the list is cleared before it is read.
void CZsTrimFace::CopyFrom(const CZsTrimFace& other) {
  m_modified = other.m_modified;
  m_trims.clear();
  for (const auto& trim : other.m_trims) m_trims.emplace_back(trim->Clone());
}

// Applied areas are fractions of the face. Up to a sum of 1 they count as given; beyond that they
// are scaled down, so 0.8 and 0.4 give a divisor of 1.2 and shares of 2/3 and 1/3. The minimum of
// 1 also avoids a division by zero.
double CZsTrimFace::CoverageDivisor() const {
  double share = 0.0;
  for (const auto& trim : m_trims) share += trim->m_appliedArea;
  return std::max(1.0, share);
}

BOOL CZsTrimFace::GetModifiedFlag() { return m_modified; }
void CZsTrimFace::SetModifiedFlag(BOOL value) { m_modified = value ? TRUE : FALSE; }
BSTR CZsTrimFace::GetCavity() { return SysAllocString(m_cavity); }
LONG CZsTrimFace::GetTrimCount() { return static_cast<LONG>(m_trims.size()); }
IDispatch* CZsTrimFace::GetTrim(LONG i) { return ServedAt(m_trims, i); }

// ---- CZsSubsystemTrims -----------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsSubsystemTrims, CZsElement)

BEGIN_DISPATCH_MAP(CZsSubsystemTrims, CZsElement)
  DISP_PROPERTY_PARAM(CZsSubsystemTrims, "TrimFace", GetTrimFace, SetNotSupported, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

CZsSubsystemTrims::CZsSubsystemTrims(CString plate, CString cavity0, CString cavity1, CMElement* parent)
    : CZsElement(std::move(plate), parent) {
  // The order matters: the first child is face 0, toward cavity0, and the second is face 1, and
  // Face relies on these positions.
  Adopt(new CZsTrimFace(std::move(cavity0), this));
  Adopt(new CZsTrimFace(std::move(cavity1), this));
}

CZsTrimFace* CZsSubsystemTrims::Face(int i) const {
  return i == 0 || i == 1 ? static_cast<CZsTrimFace*>(GetChild(i)) : nullptr;
}

// If both faces look into the same cavity, face 0 is returned. A cavity that neither faces gives
// null.
CZsTrimFace* CZsSubsystemTrims::FaceToward(const CString& cavity) const {
  for (int i = 0; i < 2; ++i)
    if (Face(i)->m_cavity == cavity) return Face(i);
  return nullptr;
}

// An index other than 0 or 1 gives a null object, not an error.
IDispatch* CZsSubsystemTrims::GetTrimFace(LONG i) { return Served(Face(static_cast<int>(i))); }

// ---- CZsTrimDatabase -------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsTrimDatabase, CZsElement)

BEGIN_DISPATCH_MAP(CZsTrimDatabase, CZsElement)
  DISP_PROPERTY_PARAM(CZsTrimDatabase, "Trims", GetTrims, SetNotSupported, VT_DISPATCH, VTS_BSTR)
END_DISPATCH_MAP()

CZsTrimDatabase::CZsTrimDatabase(CMElement* parent) : CZsElement("Trim Database", parent) {}

// The entry is adopted as a child and also listed in m_plates, the list Find searches. Names are
// not checked for duplicates; with two of the same name, Find returns the first.
CZsSubsystemTrims* CZsTrimDatabase::AddPlate(const CString& plate, const CString& cavity0, const CString& cavity1) {
  auto* entry = new CZsSubsystemTrims(plate, cavity0, cavity1, this);
  Adopt(entry);
  m_plates.push_back(entry);
  return entry;
}

CZsSubsystemTrims* CZsTrimDatabase::Find(const CString& plate) const {
  for (CZsSubsystemTrims* entry : m_plates)
    if (entry->GetName() == plate) return entry;
  return nullptr;
}

// A subsystem without an entry gives null, so a client can ask by name whether a plate has trims.
IDispatch* CZsTrimDatabase::GetTrims(const char* subsystem) { return Served(Find(subsystem)); }
