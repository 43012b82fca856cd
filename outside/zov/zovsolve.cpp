// The update of a model project's trims and the SEA power balance of its
// load cases, solved band by band with the data core's matrix solver.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "datacore/matfunc.h"
#include "datacore/matrixsolver.h"
#include "datacore/oleutil.h"
#include "datacore/stringlist.h"
#include "outside/zov/physics/sea.h"
#include "outside/zov/zovmodel.h"
#include "outside/zov/zovproject.h"

namespace {

// The limit angle of the diffuse field in the mass law, as in the trims.
constexpr double kLimitAngleDegrees = 78.0;

// The calls below that take air properties share this one default air, so radiation, coupling and
// damping rest on the same medium.
const zov::Air kAir{};

// The plate under its trims in one band: the bare plate plus what each
// trim's damping layers and DR add, weighted by the trim's share.
struct PlateBand {
  // Starts as the bare plate's real mass per area and grows by share x increment for each trim on
  // either face.
  double massPerArea;
  double bendingStiffness;
  double lossFactor;
};

// What the trims of a face do in one band: the share-weighted transmission
// factor 10^(-IL/10) of the face (uncovered parts pass as bare) and the sum
// of share x absorption.
struct FaceBand {
  // 1 means the face passes everything, as a bare one does; a fully covered face under 10 dB gives
  // 0.1.
  double transmission;
  double absorbingShare;
};

FaceBand FaceAt(const CZsTrimFace& face, unsigned band) {
  const double divisor = face.CoverageDivisor();
  double covered = 0.0, transmission = 0.0, absorbing = 0.0;
  for (const auto& trim : face.m_trims) {
    const double share = trim->m_appliedArea / divisor;
    covered += share;
    transmission += share * std::pow(10.0, -trim->m_insertionLoss[band] / 10.0);
    absorbing += share * trim->m_absorption[band];
  }
  // The uncovered rest passes with factor 1. The lower limit of 0 catches rounding when the shares
  // add up to slightly more than 1.
  return {std::max(0.0, 1.0 - covered) + transmission, absorbing};
}

// The text goes in as an argument to "%s", since it holds plate, cavity and load case names in
// which a percent sign would otherwise be read as a format.
[[noreturn]] void ThrowModelError(const CString& text) {
  QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "%s", 0, text.GetString());
}

// Adds the coupling from subsystem i to j: row i loses it, row j gains it.
void Couple(double* page, unsigned n, int i, int j, double clf) {
  page[static_cast<size_t>(i) * n + static_cast<size_t>(i)] += clf;
  page[static_cast<size_t>(j) * n + static_cast<size_t>(i)] -= clf;
}

}  // namespace

// Brings every trim on both faces of each listed plate up to date for the model's bands, with the
// plate's own material as the base. Without a project the default options apply. An error ends the
// run at once, and trims handled before it keep their new values.
void CZsModelProject::Update() {
  const CZsProject* project = Project();
  const zov::TrimOptions options = project ? project->TrimOptions() : zov::TrimOptions{};
  const std::vector<double> bands = m_data->BandCentres();
  for (int p = 0; p < m_trims->GetPlateCount(); ++p) {
    const CZsSubsystemTrims* entry = m_trims->Plate(p);
    const ZsPlate* plate = m_data->FindPlate(entry->GetName());
    if (!plate) ThrowModelError("The trims of '" + entry->GetName() + "' belong to no plate of the model.");
    for (int f = 0; f < 2; ++f) {
      const CZsTrimFace* face = entry->Face(f);
      for (size_t t = 0; t < face->m_trims.size(); ++t) try {
          face->m_trims[t]->Update(plate->material, bands, options);
        } catch (const std::invalid_argument& e) {
          // The physics reports bad layer data as std::invalid_argument; it is turned into an
          // automation error here that names the plate, the trim's index and the cavity, so the
          // caller can find the layer.
          ThrowModelError(CString::Formatted("%s, trim %d of the face toward '%s': %s", entry->GetName().GetString(),
                                             static_cast<int>(t), face->m_cavity.GetString(), e.what()));
        }
    }
  }
}

// Checks the inputs, collects what does not change from band to band, fills one loss factor page
// per band, solves, and stores the energies under the load case's name. Trims must have been
// through Update for the current bands first, because their spectra are read here and not
// computed.
CZsResultData* CZsModelProject::SolveLoadCase(const CString& loadCaseName) {
  const CQxVecFunc* power = FindLoadCase(loadCaseName);
  if (!power) ThrowModelError("Solve: the model has no load case '" + loadCaseName + "'.");
  CQxSubsystemTable* table = m_data->GetSubsystemTable();
  const unsigned n = m_data->GetSubsystemCount();
  const unsigned bandCount = m_data->GetFreqCount();
  // The band loop and the solver take bands and subsystems by position, so a load case of another
  // shape is refused before the matrix is touched.
  if (power->GetDataCount() != bandCount || power->GetSubsystemCount() != n)
    ThrowModelError("Solve: the load case '" + loadCaseName + "' does not fit the model's bands and subsystems.");
  const CZsProject* project = Project();
  const CQxVecFunc* initial = project ? project->InitialDamping() : nullptr;
  if (initial && initial->GetDataCount() != bandCount)
    ThrowModelError("Solve: the initial cavity damping does not have the model's bands.");
  const zov::Incidence incidence = project ? project->GetIncidence() : zov::Incidence::Diffuse;

  // The matrix and the energy vector are kept between solves and replaced together when the band
  // count, the subsystem count or the table differs, so their shapes stay matched.
  if (!m_matrix || m_matrix->GetDataCount() != bandCount || m_matrix->GetRowSubsystemCount() != n ||
      m_matrix->GetRowSubsystemTable() != table) {
    m_matrix = std::make_unique<CQxMatFunc>("Loss Factors", table, table, bandCount, nullptr, -1);
    m_energy = std::make_unique<CQxVecFunc>("Energy", table, bandCount, nullptr, -1);
  }
  const std::vector<double> bands = m_data->BandCentres();

  // Subsystem indices and the trims' plate increments, once per solve.
  struct PlateInfo {
    const ZsPlate* plate;
    const CZsSubsystemTrims* entry;
    int index;
    const ZsCavity* cavity[2];
    int cavityIndex[2];
    // These point into the trims' own caches, which must not be recomputed while the band loop
    // runs. Entry t belongs to shares[t], and the trims of both faces follow one another in the
    // one list.
    std::vector<const std::vector<CZsTrim::PlateIncrement>*> increments;
    std::vector<double> shares;
  };
  std::vector<PlateInfo> plates;
  for (int p = 0; p < m_trims->GetPlateCount(); ++p) {
    const CZsSubsystemTrims* entry = m_trims->Plate(p);
    PlateInfo info{m_data->FindPlate(entry->GetName()), entry, table->GetIndex(entry->GetName()), {}, {}, {}, {}};
    if (!info.plate || info.index < 0) ThrowModelError("Solve: '" + entry->GetName() + "' is no plate of the model.");
    for (int f = 0; f < 2; ++f) {
      const CZsTrimFace* face = entry->Face(f);
      info.cavity[f] = m_data->FindCavity(face->m_cavity);
      info.cavityIndex[f] = table->GetIndex(face->m_cavity);
      if (!info.cavity[f] || info.cavityIndex[f] < 0)
        ThrowModelError("Solve: a face of '" + entry->GetName() + "' faces '" + face->m_cavity +
                        "', which is no cavity of the model.");
      // This is the same divisor FaceAt uses, so a trim has one weight for its plate increments
      // and its spectra.
      const double divisor = face->CoverageDivisor();
      for (const auto& trim : face->m_trims) {
        // FaceAt indexes the spectra by band without a check, so a trim with another number of
        // bands has to be stopped here.
        if (trim->m_absorption.size() != bandCount)
          ThrowModelError("Solve: a trim of '" + entry->GetName() + "' has not been updated for the model's bands.");
        try {
          // Returns the cached increments, or computes them if the damping or the bands have
          // changed; that computation validates the layers and may throw.
          info.increments.push_back(&trim->PlateIncrements(info.plate->material, bands));
        } catch (const std::invalid_argument& e) {
          ThrowModelError("Solve: a damping layer of '" + entry->GetName() + "': " + e.what());
        }
        info.shares.push_back(trim->m_appliedArea / divisor);
      }
    }
    plates.push_back(std::move(info));
  }

  for (unsigned b = 0; b < bandCount; ++b) {
    const double f = bands[b];
    m_matrix->DataIndex(b) = f;
    m_energy->DataIndex(b) = f;
    double* page = m_matrix->GetDataPointer(b);
    // Pages are reused and everything below adds to them, so values of an earlier solve must be
    // cleared first.
    std::fill(page, page + static_cast<size_t>(n) * n, 0.0);
    // Cavities: initial damping.
    for (const ZsCavity& cavity : m_data->Cavities()) {
      const int c = table->GetIndex(cavity.name);
      // The initial damping has a subsystem order of its own, so the cavity is looked up by name
      // in both tables. A cavity missing from either one gets no initial damping.
      const int k = initial ? initial->GetIndex(cavity.name) : -1;
      if (c >= 0 && k >= 0) page[static_cast<size_t>(c) * n + static_cast<size_t>(c)] += initial->DataValue(b, static_cast<unsigned>(k));
    }
    for (const PlateInfo& info : plates) {
      const zov::CompositePlate bare = zov::compositePlate(info.plate->material, {}, 0.0, f);
      PlateBand plate{bare.massPerArea.real(), bare.bendingStiffness.real(), bare.lossFactor()};
      // Increments of both faces add to the one plate. A bare 8 kg/m² with an increment of 4 kg/m²
      // at share 0.5 becomes 10 kg/m².
      for (size_t t = 0; t < info.increments.size(); ++t) {
        const CZsTrim::PlateIncrement& d = (*info.increments[t])[b];
        plate.massPerArea += info.shares[t] * d.massPerArea;
        plate.bendingStiffness += info.shares[t] * d.bendingStiffness;
        plate.lossFactor += info.shares[t] * d.lossFactor;
      }
      // Coincidence frequency and modal density come from the plate with its trims, so added mass
      // or stiffness also changes the radiation and the reciprocal coupling.
      const zov::CompositePlate effective{plate.massPerArea, plate.bendingStiffness};
      const double area = info.plate->area;
      const double fc = effective.coincidenceFrequency(kAir);
      const double sigma = zov::radiationEfficiency(f, area, info.plate->perimeter, fc, kAir);
      const double plateModes = zov::plateModalDensity(area, effective);
      page[static_cast<size_t>(info.index) * n + static_cast<size_t>(info.index)] += plate.lossFactor;
      FaceBand faces[2];
      double cavityModes[2];
      for (int side = 0; side < 2; ++side) {
        const ZsCavity& cavity = *info.cavity[side];
        faces[side] = FaceAt(*info.entry->Face(side), b);
        cavityModes[side] = zov::cavityModalDensity(f, cavity.volume, cavity.surfaceArea, kAir);
        // Radiation is that of the trimmed plate, reduced by what the face lets through: a factor
        // of 0.46 leaves 46 % of the coupling.
        const double toCavity = zov::plateToCavityClf(f, plate.massPerArea, sigma, 0.0, kAir) * faces[side].transmission;
        Couple(page, n, info.index, info.cavityIndex[side], toCavity);
        // The way back follows from SEA reciprocity, n1 x clf12 = n2 x clf21. With 0.002 toward
        // the cavity, 0.05 plate modes and 0.5 cavity modes per Hz, it is 0.0002.
        Couple(page, n, info.cavityIndex[side], info.index, zov::reciprocalClf(toCavity, plateModes, cavityModes[side]));
        // The trims' absorption damps the cavity they face.
        const int c = info.cavityIndex[side];
        page[static_cast<size_t>(c) * n + static_cast<size_t>(c)] +=
            zov::cavityDampingLossFactor(f, cavity.volume, area, faces[side].absorbingShare, kAir);
      }
      // With the same cavity on both sides a direct path would add and subtract the same value on
      // one diagonal entry, so it is left out.
      if (info.cavityIndex[0] != info.cavityIndex[1]) {
        // Sound crossing directly passes the trims of both faces, so their factors multiply: 0.5
        // and 0.1 leave 0.05 of the mass law value.
        const double tau = zov::massLawTransmission(f, plate.massPerArea, incidence, kLimitAngleDegrees, kAir) *
                           faces[0].transmission * faces[1].transmission;
        // Each way from the diffuse field of the room it leaves: W = E c S tau / (4 V).
        Couple(page, n, info.cavityIndex[0], info.cavityIndex[1],
               zov::cavityToCavityClf(f, area, info.cavity[0]->volume, tau, 0.0, kAir));
        Couple(page, n, info.cavityIndex[1], info.cavityIndex[0],
               zov::cavityToCavityClf(f, area, info.cavity[1]->volume, tau, 0.0, kAir));
      }
    }
  }

  SolvePowerBalance(power);

  // Energies are laid out band after band: with n = 4, subsystem 1 in band 2 is at 2 x 4 + 1 = 9.
  std::vector<double> energies(static_cast<size_t>(bandCount) * n);
  for (unsigned b = 0; b < bandCount; ++b)
    std::copy_n(m_energy->GetDataPointer(b), n, energies.begin() + static_cast<std::ptrdiff_t>(b) * n);
  // A first solve finds a null entry and creates the result; later solves refill the same object,
  // so a pointer handed out earlier shows the new energies. A failed solve throws before this
  // point and leaves the old result as it was.
  CZsResultData*& result = m_results[loadCaseName.str()];
  if (!result) result = new CZsResultData(loadCaseName, *m_data);
  result->SetEnergies(std::move(energies), *m_data);
  return result;
}

// The one place where the power balance is solved: the data core's
// biconjugate-gradient solver, band by band, without a progress window.
void CZsModelProject::SolvePowerBalance(const CQxVecFunc* power) {
  // The load case's power is the right-hand side and m_energy receives the solution. The cast is
  // there because the solver's constructor takes a non-const pointer.
  CCGMSolver solver(m_matrix.get(), const_cast<CQxVecFunc*>(power), m_energy.get());
  solver.ShowProgress(0, 0, nullptr);
  if (!solver.Solve()) ThrowModelError("Solve: the SEA power balance could not be solved.");
}
