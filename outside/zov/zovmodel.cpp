/*
 * Keeps the bands, cavities, plates, load cases and results of one SEA model and serves them to
 * automation clients. The cavities and plates are listed in one subsystem table, and a subsystem's
 * position there indexes the connection flags, the load case columns and the solved energies.
 * Links between subsystems come from the faces in the trim database, so plates must be entered
 * there before the connections are worked out. Load cases are sized from the table and bands, so
 * they come after both. Results hold their own copy of the cavities and turn energies into sound
 * pressure levels on request.
 */
#include "outside/zov/zovmodel.h"

#include <cmath>

#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/oleutil.h"
#include "datacore/stringlist.h"
#include "platform/bands/gfxutil.h"
#include "platform/bands/octave.h"
#include "outside/zov/physics/sea.h"
#include "outside/zov/zovproject.h"

namespace {

// The object stays with its C++ owner. TRUE adds a reference for the client to release, and a null
// object gives the client a null dispatch pointer.
IDispatch* Served(CCmdTarget* object) { return object ? object->GetIDispatch(TRUE) : nullptr; }

// A new object handed to the client with the one reference it was made with.
IDispatch* Handed(CCmdTarget* object) { return object->GetIDispatch(FALSE); }

}  // namespace

// ---- CZsBandList -----------------------------------------------------------------

CZsBandList::CZsBandList(int type, double start, double end) : COctaveManager(type) {
  // A temporary manager computes the exact series, and the loop then stores its bands under their
  // nominal centres. A band with its exact centre near 158 Hz and the label 160 is stored with 160
  // but keeps its exact lower and upper edges.
  const COctaveManager exact(type, start, end);
  for (unsigned i = 0; i < exact.GetFreqCount(); ++i) {
    const double centre = exact.GetFreq(i);
    double nominal = centre;
    // A label that does not parse as a number falls back to the exact centre, whatever the failed
    // parse left in nominal.
    if (!ParseDouble(CGfxUtil::GetManipulatedFrequencyString(centre), nominal)) nominal = centre;
    m_bands.emplace_back(nominal, exact.GetLowerFreq(i), exact.GetUpperFreq(i), static_cast<unsigned char>(type));
    // Pushed in step with m_bands, so that index i means the same band in both lists.
    m_exactCentres.push_back(centre);
  }
}

// ---- CZsASEAData -----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsASEAData, CQxData)

BEGIN_DISPATCH_MAP(CZsASEAData, CQxData)
  DISP_PROPERTY_EX(CZsASEAData, "TrimDatabase", GetTrimDatabase, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CZsASEAData, "AddTrim", AddTrim, VT_I4, VTS_BSTR VTS_R8)
END_DISPATCH_MAP()

CZsASEAData::CZsASEAData(CMElement* parent, int domainType, double start, double end)
    : CQxData("ASEA Data", parent, -1, domainType, start, end) {
  SetBands(domainType, start, end);
}

// Always builds a fresh band list. Load cases made earlier are not touched here, so they keep the
// band count and frequencies they were made with.
void CZsASEAData::SetBands(int domainType, double start, double end) {
  TakeBands(std::make_unique<CZsBandList>(domainType, start, end), domainType, start, end);
}

// The order list alone decides the table positions. Anything already laid out by the old
// positions, such as a load case, has to be rebuilt or refilled after this call.
void CZsASEAData::SetSubsystems(std::vector<ZsCavity> cavities, std::vector<ZsPlate> plates,
                                const std::vector<CString>& order) {
  m_cavities = std::move(cavities);
  m_plates = std::move(plates);
  CQxSubsystemTable table;
  for (const CString& name : order) table.Add(name);
  SetSubsystemTable(&table);
  CreateConnectionInfo(GetSubsystemTable());
}

// Bands go first because the connection flags are kept per band. The subsystem order is read back
// from the other table, so indices agree between the two data sets. Trims are not copied here; the
// model project copies them itself beforehand.
void CZsASEAData::CopyFrom(const CZsASEAData& other) {
  SetBands(other.GetFreqDomainType(), other.GetStartFreq(), other.GetEndFreq());
  std::vector<CString> order;
  for (unsigned i = 0; i < other.GetSubsystemCount(); ++i) order.push_back(other.GetSubsystem(i));
  SetSubsystems(other.m_cavities, other.m_plates, order);
}

// Each plate is connected with the cavities of its faces, and they with
// each other through it.
BOOL CZsASEAData::UpdateConnectionInfo() {
  // Without a parent model project there is no trim database to read the topology from, so nothing
  // is marked and the call reports FALSE.
  const CZsModelProject* model = ModelProject();
  const CQxSubsystemTable* all = GetAllSubsystems();
  if (!model || !all) return FALSE;
  const unsigned bands = GetFreqCount();
  // Links two subsystems by name in every band. A name that is not in the table is skipped, and so
  // is a pair with equal indices, which occurs when both faces of a plate look into the same
  // cavity.
  auto connect = [&](const CString& a, const CString& b) {
    const int i = all->GetIndex(a);
    const int j = all->GetIndex(b);
    if (i < 0 || j < 0 || i == j) return;
    // Both directions are tested before either is written, so a link is marked both ways or not at
    // all.
    for (unsigned band = 0; band < bands; ++band)
      if (HasConnectionFlag(i, j, band) && HasConnectionFlag(j, i, band)) {
        ConnectionFlag(i, j, band) |= kConnected;
        ConnectionFlag(j, i, band) |= kConnected;
      }
  };
  const CZsTrimDatabase* trims = model->Trims();
  for (int p = 0; p < trims->GetPlateCount(); ++p) {
    const CZsSubsystemTrims* entry = trims->Plate(p);
    // A plate P between cavities A and B yields the links P-A, P-B and A-B. The last one carries
    // the sound that passes through the plate by its mass law.
    const CString a = entry->Face(0)->m_cavity;
    const CString b = entry->Face(1)->m_cavity;
    connect(entry->GetName(), a);
    connect(entry->GetName(), b);
    connect(a, b);
  }
  return TRUE;
}

// The pointer goes straight into the vector and is valid only until SetSubsystems replaces the
// cavities. An unknown name gives null.
const ZsCavity* CZsASEAData::FindCavity(const CString& name) const {
  for (const ZsCavity& cavity : m_cavities)
    if (cavity.name == name) return &cavity;
  return nullptr;
}

// Same lifetime as for FindCavity: the next SetSubsystems invalidates the pointer.
const ZsPlate* CZsASEAData::FindPlate(const CString& name) const {
  for (const ZsPlate& plate : m_plates)
    if (plate.name == name) return &plate;
  return nullptr;
}

// GetFreq reports nominal centres, which would shift the physics slightly, so the exact ones are
// taken from the band list. If the manager is of another type, its reported centres are used
// instead.
std::vector<double> CZsASEAData::BandCentres() const {
  if (const auto* bands = dynamic_cast<const CZsBandList*>(GetOctaveManager())) return bands->ExactCentres();
  std::vector<double> centres(GetFreqCount());
  for (unsigned i = 0; i < centres.size(); ++i) centres[i] = GetFreq(i);
  return centres;
}

// Null when the data set has no parent or the parent is not a model project; callers have to
// check.
CZsModelProject* CZsASEAData::ModelProject() const { return dynamic_cast<CZsModelProject*>(GetParent()); }

IDispatch* CZsASEAData::GetTrimDatabase() {
  CZsModelProject* model = ModelProject();
  return Served(model ? model->Trims() : nullptr);
}

// A trim without layers covering the share of the plate on its face 0.
LONG CZsASEAData::AddTrim(const char* subsystem, double appliedArea) {
  // Both checks throw before the face is changed, so a rejected call leaves the model as it was.
  // The finite test also turns away NaN and infinity.
  CZsModelProject* model = ModelProject();
  CZsSubsystemTrims* entry = model ? model->Trims()->Find(subsystem) : nullptr;
  if (!entry) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "AddTrim: '%s' is not a plate of the model.", 0, subsystem);
  if (!(std::isfinite(appliedArea) && appliedArea > 0.0))
    QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "AddTrim: the applied area must be a positive share.", 0);
  auto& trims = entry->Face(0)->m_trims;
  trims.emplace_back(new CZsTrim(appliedArea, GetFreqCount()));
  // The index counts the trims on face 0 only: with two trims already there, the new one returns
  // 2.
  return static_cast<LONG>(trims.size() - 1);
}

// ---- CZsResultData ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsResultData, CQxData)

BEGIN_DISPATCH_MAP(CZsResultData, CQxData)
  DISP_FUNCTION(CZsResultData, "CalcSPL", CalcSPL, VT_DISPATCH, VTS_BSTR)
END_DISPATCH_MAP()

CZsResultData::CZsResultData(const CString& loadCase, const CZsASEAData& model)
    : CQxData(loadCase, nullptr, -1, model.GetFreqDomainType(), model.GetStartFreq(), model.GetEndFreq()) {
  // The parent is null, so no element tree owns a result; the model project keeps it in m_results
  // and deletes it. The energies stay empty until SetEnergies.
  TakeModelBands(model);
  SetSubsystemTable(model.GetSubsystemTable());
}

// The result reports the bands as the model does.
void CZsResultData::TakeModelBands(const CZsASEAData& model) {
  // Makes a separate band list from the model's type and limits, so a later band change in the
  // model does not reach the result until the next SetEnergies.
  TakeBands(std::make_unique<CZsBandList>(model.GetFreqDomainType(), model.GetStartFreq(), model.GetEndFreq()),
            model.GetFreqDomainType(), model.GetStartFreq(), model.GetEndFreq());
}

// A later solve reuses this object, so bands and table are rebuilt only if the model's have
// changed. The limits were copied unaltered from the model, which is why comparing them exactly
// works.
void CZsResultData::SetEnergies(std::vector<double> energies, const CZsASEAData& model) {
  if (GetFreqDomainType() != model.GetFreqDomainType() || GetStartFreq() != model.GetStartFreq() ||
      GetEndFreq() != model.GetEndFreq())
    TakeModelBands(model);
  // Order matters as well as names: the energies are addressed by table position, so the same
  // subsystems in another order count as different.
  bool sameSubsystems = GetSubsystemCount() == model.GetSubsystemCount();
  for (unsigned i = 0; sameSubsystems && i < GetSubsystemCount(); ++i)
    sameSubsystems = GetSubsystem(i) == model.GetSubsystem(i);
  if (!sameSubsystems) SetSubsystemTable(model.GetSubsystemTable());
  m_energies = std::move(energies);
  // Copied every time, because a cavity's volume can change while its name and position stay the
  // same.
  m_cavities = model.Cavities();
}

// Needs the cavity's volume from the stored copy and its position from the table; a plate has a
// position but no cavity entry and gives null. The caller owns the new spectrum.
CQxFunc* CZsResultData::MakeSpl(const CString& cavity) const {
  const ZsCavity* found = nullptr;
  for (const ZsCavity& c : m_cavities)
    if (c.name == cavity) found = &c;
  const int s = GetSubsystemTable()->GetIndex(cavity);
  if (!found || s < 0) return nullptr;
  const unsigned bands = GetFreqCount();
  const unsigned n = GetSubsystemCount();
  auto* spl = new CQxFunc("SPL " + cavity, bands, nullptr, -1);
  for (unsigned b = 0; b < bands; ++b) {
    spl->DataIndex(b) = GetFreq(b);
    // Energies lie band after band: with 5 subsystems, band 2 of subsystem 3 is at 2 * 5 + 3 = 13.
    // A position beyond the stored energies, as before the first solve, reports 0 dB.
    const size_t at = static_cast<size_t>(b) * n + static_cast<size_t>(s);
    spl->DataValue(b) = at < m_energies.size() ? zov::soundPressureLevel(m_energies[at], found->volume) : 0.0;
  }
  return spl;
}

// The spectrum is made for this call and kept nowhere, so its single reference passes to the
// client.
IDispatch* CZsResultData::CalcSPL(const char* cavity) {
  CQxFunc* spl = MakeSpl(cavity);
  if (!spl) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "CalcSPL: '%s' is not a cavity of the model.", 0, cavity);
  return Handed(spl);
}

// ---- CZsModelProject -------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsModelProject, CZsElement)

BEGIN_DISPATCH_MAP(CZsModelProject, CZsElement)
  DISP_PROPERTY_EX(CZsModelProject, "ASEAData", GetASEAData, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX(CZsModelProject, "TrimDatabase", GetTrimDatabase, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CZsModelProject, "GetCavityVolume", GetCavityVolume, VT_R8, VTS_BSTR)
  DISP_FUNCTION(CZsModelProject, "GetCavitySurfaceArea", GetCavitySurfaceArea, VT_R8, VTS_BSTR)
  DISP_FUNCTION(CZsModelProject, "Solve", Solve, VT_DISPATCH, VTS_BSTR VTS_I4 VTS_BOOL VTS_BOOL VTS_BOOL)
  DISP_FUNCTION(CZsModelProject, "GetResultData", GetResultData, VT_DISPATCH, VTS_BSTR VTS_I4)
  DISP_FUNCTION(CZsModelProject, "GetCavityACData", GetCavityACData, VT_DISPATCH, VTS_BSTR VTS_I2)
  DISP_FUNCTION(CZsModelProject, "GetCavityILData", GetCavityILData, VT_DISPATCH, VTS_BSTR VTS_I2)
END_DISPATCH_MAP()

CZsModelProject::CZsModelProject(CString name, CZsProject* project, int domainType, double start, double end)
    : CZsElement(std::move(name), project),
      m_data(new CZsASEAData(this, domainType, start, end)),
      m_trims(new CZsTrimDatabase(this)) {
  // Both objects become children of the project, which is why the destructor does not delete them.
  Adopt(m_data);
  Adopt(m_trims);
}

// Results have no parent, so they must be deleted here.
CZsModelProject::~CZsModelProject() {
  for (auto& [name, result] : m_results) delete result;
}

// The order of steps matters. Plates and faces come first because the connections are derived from
// them, then the data set, and last the load cases, which are sized from the copied bands and
// table. The copy is not yet in the project's child list; the caller has to add it.
CZsModelProject* CZsModelProject::Copy(const CString& name, CZsProject* project) const {
  auto* copy = new CZsModelProject(name, project, m_data->GetFreqDomainType(), m_data->GetStartFreq(),
                                   m_data->GetEndFreq());
  for (int p = 0; p < m_trims->GetPlateCount(); ++p) {
    const CZsSubsystemTrims* entry = m_trims->Plate(p);
    CZsSubsystemTrims* copied = copy->m_trims->AddPlate(entry->GetName(), entry->Face(0)->m_cavity,
                                                       entry->Face(1)->m_cavity);
    for (int f = 0; f < 2; ++f) copied->Face(f)->CopyFrom(*entry->Face(f));
  }
  copy->m_data->CopyFrom(*m_data);
  for (const CQxVecFunc* loadCase : LoadCases()) *copy->AddLoadCase(loadCase->GetName()) = *loadCase;
  return copy;
}

CZsProject* CZsModelProject::Project() const { return dynamic_cast<CZsProject*>(GetParent()); }

// Takes its size from the current table and band count, so subsystems and bands must be set first.
// The name is not checked for duplicates; FindLoadCase returns the first match.
CQxVecFunc* CZsModelProject::AddLoadCase(const CString& name) {
  auto* loadCase = new CQxVecFunc(name, m_data->GetSubsystemTable(), m_data->GetFreqCount(), this, -1);
  for (unsigned b = 0; b < loadCase->GetDataCount(); ++b) loadCase->DataIndex(b) = m_data->GetFreq(b);
  Adopt(loadCase);
  return loadCase;
}

// Picks the load cases out of the children by type, since the data set and the trim database are
// children too.
std::vector<CQxVecFunc*> CZsModelProject::LoadCases() const {
  std::vector<CQxVecFunc*> list;
  for (int i = 0; i < GetChildCount(); ++i)
    if (auto* loadCase = dynamic_cast<CQxVecFunc*>(GetChild(i))) list.push_back(loadCase);
  return list;
}

CQxVecFunc* CZsModelProject::FindLoadCase(const CString& name) const {
  for (CQxVecFunc* loadCase : LoadCases())
    if (loadCase->GetName() == name) return loadCase;
  return nullptr;
}

// Throws to the client on an unknown name, so callers can use the reference unchecked. It points
// into the data set and ends with the next SetSubsystems.
const ZsCavity& CZsModelProject::Cavity(const char* name) const {
  const ZsCavity* cavity = m_data->FindCavity(name);
  if (!cavity) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "'%s' is not a cavity of the model.", 0, name);
  return *cavity;
}

IDispatch* CZsModelProject::GetASEAData() { return Served(m_data); }
IDispatch* CZsModelProject::GetTrimDatabase() { return Served(m_trims); }
double CZsModelProject::GetCavityVolume(const char* cavity) { return Cavity(cavity).volume; }
double CZsModelProject::GetCavitySurfaceArea(const char* cavity) { return Cavity(cavity).surfaceArea; }

// The option and the three flags select nothing here: every band of every
// subsystem is solved.
IDispatch* CZsModelProject::Solve(const char* loadCase, LONG option, BOOL flag1, BOOL flag2, BOOL flag3) {
  return Served(SolveLoadCase(loadCase));
}

// Only looks up; it never starts a solve. A load case without a result gives a null object, and
// the option is not used.
IDispatch* CZsModelProject::GetResultData(const char* loadCase, LONG option) {
  const auto it = m_results.find(loadCase);
  return Served(it == m_results.end() ? nullptr : it->second);
}

// The option has no effect. The data is built anew on each call from the spectra stored in the
// trims, so they should be up to date first.
IDispatch* CZsModelProject::GetCavityACData(const char* cavity, short option) {
  return Handed(MakeCavityTrimData(cavity, true));
}

IDispatch* CZsModelProject::GetCavityILData(const char* cavity, short option) {
  return Handed(MakeCavityTrimData(cavity, false));
}

CQxVecFunc* CZsModelProject::MakeCavityTrimData(const char* cavity, bool absorption) const {
  // Called only for its check: an unknown cavity throws here, before anything is allocated.
  Cavity(cavity);
  std::vector<const CZsTrimFace*> faces;
  auto* names = new CQxSubsystemTable;
  for (int p = 0; p < m_trims->GetPlateCount(); ++p)
    if (const CZsTrimFace* face = m_trims->Plate(p)->FaceToward(cavity)) {
      // The face and the plate name are added together, so column s of the data belongs to
      // faces[s].
      faces.push_back(face);
      names->Add(m_trims->Plate(p)->GetName());
    }
  const unsigned bands = m_data->GetFreqCount();
  auto* data = new CQxUnfixVecFunc(CString(absorption ? "AC " : "IL ") + cavity, names, bands, nullptr, -1);
  for (unsigned b = 0; b < bands; ++b) {
    data->DataIndex(b) = m_data->GetFreq(b);
    for (size_t s = 0; s < faces.size(); ++s) {
      // Insertion losses are averaged as transmitted power, not in decibels. Equal shares with 10
      // and 20 dB give (0.1 + 0.01) / 2 = 0.055, or about 12.6 dB, where a plain mean would say
      // 15. Bands beyond a trim's stored spectrum count as bare: absorption 0, transmission 1. The
      // length is tested on the absorption only, so both spectra must be equally long.
      double share = 0.0, sum = 0.0;
      for (const auto& trim : faces[s]->m_trims) {
        const double value = b < trim->m_absorption.size()
                                 ? (absorption ? trim->m_absorption[b] : std::pow(10.0, -trim->m_insertionLoss[b] / 10.0))
                                 : (absorption ? 0.0 : 1.0);
        share += trim->m_appliedArea;
        sum += trim->m_appliedArea * value;
      }
      // Divides by the covered share, not by the whole plate: a single trim with share 0.3 and
      // absorption 0.6 yields 0.6. A face without trims avoids the division and yields absorption
      // 0 or a loss of 0 dB.
      const double mean = share > 0.0 ? sum / share : (absorption ? 0.0 : 1.0);
      data->DataValue(b, static_cast<unsigned>(s)) = absorption ? mean : -10.0 * std::log10(mean);
    }
  }
  return data;
}
