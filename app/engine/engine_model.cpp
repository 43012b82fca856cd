// The engine's operations on the model in its own modelling-program instance.
#include <algorithm>
#include <cmath>

#include "app/engine/identificationengine.h"
#include "app/model/project.h"
#include "datacore/qxcom.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"

namespace {
constexpr const char* kSettingsKey = "Software\\Wendmoor\\VELQ3\\Settings";
constexpr const char* kTrimAreaValue = "Func_CalcTrimAreaReduction";

CString WithoutBlanks(CString text) {
  text.Remove(' ');
  text.Remove('\t');
  return text;
}
}  // namespace

// Returns the index of the model that received the import, or -1. With a name, project 0 is copied
// to a fresh working model; with an empty name the last model is used again, which is project 0
// itself if there is no other.
int CIdentificationEngine::BuildWorkingModel(const CString& orvelPath, const CString& name) {
  if (!name.IsEmpty()) {
    // Removal runs from the end so that the remaining indices stay valid, and stops at 1 because
    // project 0 is the source of the copy.
    for (LONG i = m_zov.GetModelProjectCount() - 1; i >= 1; --i) m_zov.RemoveModelProject(i);
    if (!m_zov.CopyModelProject(0, name, TRUE)) return -1;
  }
  const LONG i = m_zov.GetModelProjectCount() - 1;
  CArray<int> worksheets;
  worksheets.Add(0);
  if (m_zov.ImportORVELFromFile(i, orvelPath, worksheets) && m_zov.UpdateModelProject(i)) return static_cast<int>(i);
  return -1;
}

BOOL CIdentificationEngine::GetASEAData(int modelIndex, CZovCOM_ASEAData& out) {
  CZovCOM_ModelProject model;
  return m_zov.GetModelProject(modelIndex, model) && model.GetASEAData(&out);
}

// faceA is the face towards the cavity and faceB the opposite one. While objects are kept, the
// pair is looked up by model, plate and cavity first, which saves the walk through the program's
// object tree.
BOOL CIdentificationEngine::GetTrimFaces(int modelIndex, const CString& plate, const CString& cavity,
                                         CZovCOM_TrimFace& faceA, CZovCOM_TrimFace& faceB) {
  const CZovKeptObjects::FaceKey key{modelIndex, plate.GetString(), cavity.GetString()};
  auto& keptFaces = m_zov.Kept().faces;
  if (m_zov.KeepsObjects()) {
    const auto kept = keptFaces.find(key);
    if (kept != keptFaces.end()) {
      faceA = kept->second.toward.face;
      faceB = kept->second.other.face;
      return TRUE;
    }
  }
  CZovCOM_ASEAData data;
  CZovCOM_TrimDatabase database;
  CZovCOM_SubsystemTrims trims;
  if (!GetASEAData(modelIndex, data) || !data.GetTrimDatabase(&database) || !database.GetTrims(plate, &trims))
    return FALSE;
  const int k = trims.FindFaceByCavity(cavity);
  // The pair is stored after this test, so a lookup that failed halfway leaves no entry and is
  // tried again the next time.
  if (!trims.GetTrimFace(k, &faceA) || !trims.GetTrimFace(k == 0 ? 1 : 0, &faceB)) return FALSE;
  if (m_zov.KeepsObjects()) {
    CZovKeptObjects::FacePair& pair = keptFaces[key];
    pair.toward.face = faceA;
    pair.other.face = faceB;
  }
  return TRUE;
}

namespace {

// Used to compare identity. The empty case is handled first because GetDispatch raises an error on
// a wrapper without an object.
IDispatch* ObjectOf(const CQxCOMObject& wrapper) {
  if (!wrapper.HasDispatch()) return nullptr;
  CDispatch temp;
  return wrapper.GetDispatch(temp).GetDispatchPtr();
}

// The trim count of a face, read once.
LONG TrimCountOf(CZovKeptFace& face) {
  // A negative count means not read yet. Clamping the answer to 0 keeps a negative result from
  // looking unread and being asked for again.
  if (face.trimCount < 0) face.trimCount = std::max<LONG>(face.face.GetTrimCount(), 0);
  return face.trimCount;
}

// Trim t of a face, fetched the first time it is visited; NULL for one the
// program does not give.
CZovKeptTrim* TrimOf(CZovKeptFace& face, LONG t) {
  // Growing the vector can move its elements, so a pointer returned earlier may not be used after
  // a call with a higher t.
  if (face.trims.size() <= static_cast<size_t>(t)) face.trims.resize(static_cast<size_t>(t) + 1);
  CZovKeptTrim& trim = face.trims[static_cast<size_t>(t)];
  if (!trim.read) {
    trim.present = face.face.GetTrim(t, &trim.trim);
    // Set for a missing trim too, so its absence is remembered and the program is not asked again.
    trim.read = TRUE;
  }
  return trim.present ? &trim : nullptr;
}

// The layers (or damping layers) of a trim in the same way, each with the
// lines of its type text.
LONG LayerCountOf(CZovKeptTrim& trim, BOOL damping) {
  // Slot 0 holds the ordinary layers and slot 1 the damping layers; the two counts are read
  // independently.
  LONG& count = trim.layerCount[damping ? 1 : 0];
  if (count < 0) count = std::max<LONG>(damping ? trim.trim.GetDampingLayerCount() : trim.trim.GetLayerCount(), 0);
  return count;
}

CZovKeptLayer* LayerOf(CZovKeptTrim& trim, BOOL damping, LONG l) {
  std::vector<CZovKeptLayer>& layers = trim.layers[damping ? 1 : 0];
  if (layers.size() <= static_cast<size_t>(l)) layers.resize(static_cast<size_t>(l) + 1);
  CZovKeptLayer& layer = layers[static_cast<size_t>(l)];
  if (!layer.read) {
    layer.present = damping ? trim.trim.GetDampingLayer(l, &layer.layer) : trim.trim.GetLayer(l, &layer.layer);
    // The type text is split once, when the layer is first fetched, so each later trial compares
    // stored lines without another call. As in TrimOf, the returned pointer lasts until the vector
    // grows.
    if (layer.present)
      layer.layer.SplitTypeString(layer.lines[0], layer.lines[1], layer.lines[2], layer.lines[3], layer.lines[4],
                                  layer.lines[5]);
    layer.read = TRUE;
  }
  return layer.present ? &layer : nullptr;
}

}  // namespace

// The kept face that holds the same object as face; with nothing kept (or
// a face of its own) a walk of its own, which reads everything afresh.
template <typename Walk>
auto CIdentificationEngine::WithKeptFace(CZovCOM_TrimFace& face, Walk walk) {
  // Callers hold a plain wrapper, so the kept entry is found by comparing object pointers. What
  // the walk reads into a kept face stays for the next trial, while the scratch face is dropped on
  // return.
  IDispatch* object = ObjectOf(face);
  if (m_zov.KeepsObjects() && object)
    for (auto& [key, pair] : m_zov.Kept().faces)
      for (CZovKeptFace* kept : {&pair.toward, &pair.other})
        if (ObjectOf(kept->face) == object) return walk(*kept);
  CZovKeptFace scratch;
  scratch.face = face;
  return walk(scratch);
}

// Method 1 zeroes the Ac values and method 2 the IL values of every readable trim on the cavity
// side; another method leaves both alone and just sets the flags.
BOOL CIdentificationEngine::ResetTrimFace(int modelIndex, const CString& cavity, const CString& plate, int bands,
                                          int method) {
  CZovCOM_TrimFace faceA, faceB;
  if (!GetTrimFaces(modelIndex, plate, cavity, faceA, faceB)) return FALSE;
  WithKeptFace(faceA, [&](CZovKeptFace& face) {
    const LONG count = TrimCountOf(face);
    for (LONG t = 0; t < count; ++t) {
      CZovKeptTrim* kept = TrimOf(face, t);
      if (!kept) continue;
      CZovCOM_Trim& trim = kept->trim;
      for (LONG b = 0; b < bands; ++b) {
        if (method == 1) trim.SetAc(b, 0.0);
        if (method == 2) trim.SetIL(b, 0.0);
      }
      // ForMatchingLayers sets this flag to FALSE when layer values are applied, so the reset has
      // to come after the parameters, as ApplyTrial does it.
      trim.SetUserDefinedFlag(TRUE);
    }
    return TRUE;
  });
  // The face is marked as modified before the update calls, which run on the state set above.
  faceA.SetModifiedFlag(TRUE);
  m_zov.UpdateASEAData(modelIndex);
  m_zov.UpdateSelfAdjustingParams();
  return TRUE;
}

// Returns the model index, or -1. Index 0 is a valid result, so callers test for < 0. The modified
// flags are set by the walks; the model data are updated once, after all three.
int CIdentificationEngine::ApplyParamsToModel(int index, const CString& cavity, const CString& plate,
                                              const CString& eName, BOOL eOfF) {
  const int i = LastModelIndex();
  CZovCOM_TrimFace faceA, faceB;
  if (!GetTrimFaces(i, plate, cavity, faceA, faceB)) return -1;
  // The ordinary layers of faceB are left out; on that side just the damping layers are changed. A
  // failure ends the chain without an update, though layers changed before it keep their new
  // values.
  if (!ApplyToLayers(faceA, index, eName, eOfF) || !ApplyToDampingLayers(faceA, index, eName, eOfF) ||
      !ApplyToDampingLayers(faceB, index, eName, eOfF))
    return -1;
  m_zov.UpdateASEAData(i);
  m_zov.UpdateSelfAdjustingParams();
  return i;
}

namespace {
// Walks the trims of a face and the layers (or damping layers) of each,
// applying fn to every layer whose type text names the keys.
template <typename Fn>
BOOL ForMatchingLayers(CZovKeptFace& face, const CString& database, const CString& material, BOOL damping, Fn fn) {
  BOOL modified = FALSE;
  const LONG trims = TrimCountOf(face);
  for (LONG t = 0; t < trims; ++t) {
    CZovKeptTrim* trim = TrimOf(face, t);
    if (!trim) continue;
    const LONG layers = LayerCountOf(*trim, damping);
    for (LONG l = 0; l < layers; ++l) {
      CZovKeptLayer* layer = LayerOf(*trim, damping, l);
      if (!layer) continue;
      // The first and third lines of the type text are the keys, and both must match exactly.
      // Having no match is no failure: the walk still returns TRUE.
      if (layer->lines[0] == database && layer->lines[2] == material) {
        // Leaves at once, before the face is marked as modified.
        if (!fn(trim->trim, *layer)) return FALSE;
        modified = TRUE;
      }
    }
    // Applies to each visited trim, with or without a matching layer, but a walk over damping
    // layers leaves the flag alone.
    if (!damping) trim->trim.SetUserDefinedFlag(FALSE);
  }
  if (modified) face.face.SetModifiedFlag(TRUE);
  return TRUE;
}
}  // namespace

BOOL CIdentificationEngine::ApplyToLayers(CZovCOM_TrimFace& face, int index, const CString& eName, BOOL eOfF) {
  // index is the step number, used in both key lists, so it must lie inside each of them.
  if (index < 0 || index >= m_databaseKeys.GetSize() || index >= m_materialKeys.GetSize()) return FALSE;
  return WithKeptFace(face, [&](CZovKeptFace& kept) {
    return ForMatchingLayers(kept, m_databaseKeys[index], m_materialKeys[index], FALSE,
                             [&](CZovCOM_Trim& trim, CZovKeptLayer& layer) {
                               return ApplyParamsToLayer(trim, layer, eName, eOfF);
                             });
  });
}

BOOL CIdentificationEngine::ApplyToDampingLayers(CZovCOM_TrimFace& face, int index, const CString& eName,
                                                 BOOL eOfF) {
  if (index < 0 || index >= m_databaseKeys.GetSize() || index >= m_materialKeys.GetSize()) return FALSE;
  return WithKeptFace(face, [&](CZovKeptFace& kept) {
    return ForMatchingLayers(kept, m_databaseKeys[index], m_materialKeys[index], TRUE,
                             [&](CZovCOM_Trim& trim, CZovKeptLayer& layer) {
                               return ApplyParamsToLayer(trim, layer, eName, eOfF);
                             });
  });
}

// Flow resistivity follows from density by the law A x density^B x 1000, so a density set alone
// would leave it stale. With A = 0.5, B = 1 and density 60 it becomes 30000. An empty A means the
// material has no such law.
void CIdentificationEngine::SetDensity(CZovCOM_LayerMaterial& layer, double density) {
  layer.SetDensity(density);
  if (!m_paramText[9].IsEmpty())
    layer.SetFlowResistivity(TextToDouble(m_paramText[9]) * std::pow(density, TextToDouble(m_paramText[10])) * 1000);
}

// For a caller without a kept layer: the scratch entry starts with its thickness unread, so the
// thickness is fetched anew if parameter 1 needs it.
BOOL CIdentificationEngine::ApplyMaterialParams(CZovCOM_Trim& trim, CZovCOM_LayerMaterial& layer, const CString& eName,
                                                BOOL eOfF) {
  CZovKeptLayer scratch;
  scratch.layer = layer;
  return ApplyParamsToLayer(trim, scratch, eName, eOfF);
}

BOOL CIdentificationEngine::ApplyParamsToLayer(CZovCOM_Trim& trim, CZovKeptLayer& kept, const CString& eName,
                                               BOOL eOfF) {
  CZovCOM_LayerMaterial& layer = kept.layer;
  // The ascending order matters. The densities are set before the law parameters read the density
  // back, and parameter 11, a resistivity given directly, comes after the law and overrides it.
  for (int p = 0; p < kParamsPerMaterial; ++p) {
    if (!m_changed[p]) continue;
    const double x = TextToDouble(m_paramText[p]);
    switch (p) {
      case 0:
        // A density of 0 or less is ignored and does not count as a failure; the same holds for
        // the area density below.
        if (x > 0) SetDensity(layer, x);
        break;
      case 1:
        if (x > 0) {
          // Thickness is not a fitted parameter here, so one read per kept layer serves all later
          // trials.
          if (!kept.thicknessRead) {
            kept.thickness = layer.GetThickness();
            kept.thicknessRead = TRUE;
          }
          const double t = kept.thickness;
          if (t <= 0) return FALSE;
          // Area density becomes density by the layer's own thickness: 1.2 / 0.02 = 60. A layer
          // without thickness has already made the whole application fail.
          SetDensity(layer, x / t);
        }
        break;
      case 2:
        layer.SetYoungsModulus(x);
        // Shear modulus of an isotropic material, E / (2 (1 + Poisson ratio)): 100000 with 0.25
        // gives 40000. If the Poisson ratio changes too, case 3 runs later and computes it again
        // with the new ratio.
        layer.SetShearModulus(x * 0.5 / (layer.GetPoissonRatio() + 1.0));
        // Switched off first, so a material whose name has no per-band column uses the single
        // modulus x.
        layer.SetEDependsOnFreq(FALSE);
        if (eOfF) {
          for (int j = 0; j < m_materialCount; ++j) {
            if (OutCell(6, 74 + j) != eName) continue;
            layer.SetEDependsOnFreq(TRUE);
            // The count is set before the points, which are then filled by index. The labels lose
            // their blanks before they are converted to numbers.
            layer.SetYoungsFreqCount(m_bandCount);
            for (int i = 0; i < m_bandCount; ++i) {
              layer.SetYoungsFreq(i, TextToDouble(WithoutBlanks(BandLabel(i))));
              layer.SetYoungsFreqValue(i, OutValue(7 + i, 74 + j));
            }
          }
        }
        break;
      case 3:
        layer.SetPoissonRatio(x);
        layer.SetShearModulus(layer.GetYoungsModulus() * 0.5 / (x + 1.0));
        break;
      case 4: layer.SetPorosity(x); break;
      case 5: layer.SetTortuosity(x); break;
      case 6: layer.SetLossFactor(x); break;
      case 7: layer.SetLossFactorMass(x); break;
      // This value belongs to the trim, not the layer, so several matching layers in one trim set
      // the same value again.
      case 8: trim.SetDR(x); break;
      case 9:
        // The density is read from the layer, so a value set by case 0 or 1 in this pass is
        // already in it. The exponent comes from the texts even when it has not changed itself.
        layer.SetFlowResistivity(x * std::pow(layer.GetDensity(), TextToDouble(m_paramText[10])) * 1000);
        break;
      case 10:
        layer.SetFlowResistivity(TextToDouble(m_paramText[9]) * std::pow(layer.GetDensity(), x) * 1000);
        break;
      case 11: layer.SetFlowResistivity(x); break;
      case 12: layer.SetVCL(x); break;
      case 13: layer.SetTCL(x); break;
    }
  }
  return TRUE;
}

// Records the value as text and marks it; the model is untouched until ApplyTrial sends it.
BOOL CIdentificationEngine::SetTrialValue(double value, int step) {
  const int p = m_paramIndices[step];
  m_paramText[p] = FormatRoundTrip(value);
  m_changed[p] = 1;
  return TRUE;
}

// Must run before the steps of a material. Clearing the marks means that just the values tried
// afterwards are sent to the layers, while all 14 texts are there for the flow resistivity law.
void CIdentificationEngine::LoadMaterialTexts(int material) {
  for (int p = 0; p < kParamsPerMaterial; ++p) {
    m_paramText[p] = GetParamValueText(material, p).value;
    m_changed[p] = 0;
  }
}

BOOL CIdentificationEngine::CommitStepValue(int step, double value) {
  const int p = m_paramIndices[step];
  m_paramText[p] = FormatRoundTrip(value);
  m_changed[p] = 1;
  if (ApplyParamsToModel(step, m_upperCavity, m_plateName, CString(), FALSE) < 0) return FALSE;
  // The model now holds the value, so the next step need not send it again. The text stays, and
  // later density changes still use it in the law. After a failure the mark remains.
  m_changed[p] = 0;
  return TRUE;
}

int CIdentificationEngine::ApplyTrial(int step) {
  const int i = ApplyParamsToModel(step, m_upperCavity, m_plateName, CString(), FALSE);
  if (i < 0) return -1;
  // Runs after the parameters because applying them clears the user-defined flag of the trims,
  // which the reset sets again together with the zeroed values.
  if (!ResetTrimFace(i, m_upperCavity, m_plateName, m_bandCount, m_case->GetCalcMethod())) return -1;
  return i;
}

BOOL CIdentificationEngine::ApplyTrialAndSolve(int step, int band) {
  const int i = ApplyTrial(step);
  return i < 0 ? FALSE : SolveTrial(i, step, band);
}

CMaterialParam CIdentificationEngine::GetParamValueText(int material, int param) const {
  // An index above 13 is read as the last parameter; negative indices are not caught. The result
  // is a copy, so changing it does not touch the case.
  return m_case->GetMaterial(material).param[std::min(param, 13)];
}

// ---- trim reduction ----------------------------------------------------------------

double CIdentificationEngine::TrimAreaFraction() {
  // Used when the setting is absent. A stored value below 0.9 is raised to 0.9, so "0.8" gives
  // 0.9, while there is no upper limit.
  double fraction = 0.95;
  CString text;
  if (CSettingsStore::Instance().ReadString(kSettingsKey, kTrimAreaValue, text)) {
    fraction = TextToDouble(text);
    if (fraction < 0.9) fraction = 0.9;
  }
  return fraction;
}

void CIdentificationEngine::ReduceTrimsByArea(int modelIndex) {
  CZovCOM_ModelProject model;
  CZovCOM_TrimDatabase database;
  CZovCOM_SubsystemTrims trims;
  CZovCOM_TrimFace face;
  if (!m_zov.GetModelProject(modelIndex, model) || !model.GetTrimDatabase(&database) ||
      !database.GetTrims(m_plateName, &trims) || !trims.GetTrimFace(trims.FindFaceByCavity(m_upperCavity), &face))
    return;
  // Faces with up to 10 trims are left as they are. A lookup that fails above also ends quietly,
  // with no trim flagged.
  if (face.GetTrimCount() <= 10) return;
  CArray<int> order;
  CArray<double> areas;
  SortTrimsByArea(face, order, areas);
  FlagMinorTrims(order, areas, face);
}

// Sorts by falling area and swaps order along with areas, so order[pos] is still the trim's index
// on the face. A trim that cannot be read counts as area 0 and goes to the end.
void CIdentificationEngine::SortTrimsByArea(CZovCOM_TrimFace& face, CArray<int>& order, CArray<double>& areas) {
  const int n = static_cast<int>(face.GetTrimCount());
  order.SetSize(n);
  areas.SetSize(n);
  for (int t = 0; t < n; ++t) {
    order[t] = t;
    CZovCOM_Trim trim;
    areas[t] = face.GetTrim(t, &trim) ? trim.GetAppliedArea() : 0.0;
  }
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (areas[i] < areas[j]) {
        std::swap(areas[i], areas[j]);
        std::swap(order[i], order[j]);
      }
}

void CIdentificationEngine::FlagMinorTrims(const CArray<int>& order, const CArray<double>& areas,
                                           CZovCOM_TrimFace& face) {
  const int n = order.GetSize();
  const double fraction = TrimAreaFraction();
  double sum = 0;
  int k = 0;
  while (k < n && sum < fraction) sum += areas[k++];
  // The sum is compared with the fraction directly, so the areas count as shares of 1. With 0.6,
  // 0.3, 0.08, 0.02 and 0.95, k ends at 3 and flagging starts at position 2: the trim that crosses
  // the limit is flagged too. For an empty face the loop does not run.
  for (int pos = std::max(k - 1, 0); pos < n; ++pos) {
    CZovCOM_Trim trim;
    if (face.GetTrim(order[pos], &trim)) trim.SetUserDefinedFlag(TRUE);
  }
}

// ---- target spectra ----------------------------------------------------------------

BOOL CIdentificationEngine::DeleteFaceLayers(CZovCOM_TrimFace& face) {
  // The layers kept of the model are no longer the model's.
  m_zov.Kept().Clear();
  const LONG count = face.GetTrimCount();
  for (LONG t = 0; t < count; ++t) {
    CZovCOM_Trim trim;
    if (!face.GetTrim(t, &trim)) return FALSE;
    // Deletes from the last layer down, since removing a lower one first would shift the indices
    // still to come. Damping layers are not touched.
    for (LONG l = trim.GetLayerCount() - 1; l >= 0; --l) trim.DeleteLayer(l);
  }
  return TRUE;
}

BOOL CIdentificationEngine::SetFaceUserSpectra(CZovCOM_TrimFace& face, const CArray<double>& absorption,
                                               const CArray<double>& il, int bands) {
  // The layers go first, so the spectra written below stand on trims without ordinary layers. If a
  // trim cannot be read, this returns FALSE and the trims before it have already lost theirs.
  if (!DeleteFaceLayers(face)) return FALSE;
  // Missing values count as 0, so that a short spectrum is never read past its end.
  auto padded = [bands](const CArray<double>& values) {
    CArray<double> copy = values;
    const int size = copy.GetSize();
    if (size < bands) {
      copy.SetSize(bands);
      for (int b = size; b < bands; ++b) copy[b] = 0.0;
    }
    return copy;
  };
  const CArray<double> a = padded(absorption), l = padded(il);
  const LONG count = face.GetTrimCount();
  for (LONG t = 0; t < count; ++t) {
    CZovCOM_Trim trim;
    if (!face.GetTrim(t, &trim)) continue;
    // A spectrum longer than bands is cut here, and a shorter one was filled with zeros above, so
    // every index is valid.
    for (int b = 0; b < bands; ++b) {
      trim.SetIL(b, l[b]);
      trim.SetAc(b, a[b]);
    }
    trim.SetUserDefinedFlag(TRUE);
  }
  // No update is run here, unlike in ResetTrimFace; UpdateModelData is the separate step for that.
  face.SetModifiedFlag(TRUE);
  return TRUE;
}

// Brings the base project 0 and the given model up to date together. The ASEA data of both and the
// self-adjusting parameters come before the HSEA data.
void CIdentificationEngine::UpdateModelData(int modelIndex) {
  m_zov.UpdateASEAData(0);
  m_zov.UpdateASEAData(modelIndex);
  m_zov.UpdateSelfAdjustingParams();
  m_zov.UpdateHSEAData(0, TRUE);
  m_zov.UpdateHSEAData(modelIndex, TRUE);
}

// Gives the spectra of the base project in out0 and of the given model in out1. Both are assigned
// after the two solves have succeeded, so a failure leaves the caller's arrays as they were.
BOOL CIdentificationEngine::SolveTargetSpectra(int modelIndex, const CString& cavity, const CString& loadCase,
                                               CArray<double>& out0, CArray<double>& out1, int bands) {
  CZovCOM_ModelProject base, model;
  if (!m_zov.GetModelProject(0, base) || !m_zov.GetModelProject(modelIndex, model)) return FALSE;
  CQxCOM_MElement element;
  // The load case is looked up in the base project before anything is solved, so a wrong name ends
  // with a message and no engine state changed.
  if (!base.FindOneName(loadCase, &element, 1, TRUE)) {
    ShowMessage(IDS_LOAD_CASE_NOT_FOUND, loadCase);
    return FALSE;
  }
  const CString saved = m_upperCavity;
  // Cavity and band count are members of the engine, so they are exchanged for the two solves.
  // They are put back before ok is tested, which covers a failed solve as well.
  m_upperCavity = cavity;
  const int savedBands = m_bandCount;
  m_bandCount = bands;
  CArray<double> spl0, spl1;
  const BOOL ok = Spl(base, loadCase, spl0) && Spl(model, loadCase, spl1);
  m_upperCavity = saved;
  m_bandCount = savedBands;
  if (!ok) return FALSE;
  out0 = spl0;
  out1 = spl1;
  return TRUE;
}
