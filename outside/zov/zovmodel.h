#pragma once
// The SEA model of one model project: its data set (CZsASEAData: bands,
// subsystems, the cavities' and plates' properties, connection flags), its
// load cases (input power per band and subsystem), its trim database, and
// the result data of its solves.
//
// Topology: each plate lies between the two cavities of its trim faces. It
// radiates into both (resonant coupling, reduced by the trims' insertion
// loss on that face) and lets sound through from one to the other by its
// mass law (non-resonant coupling, reduced by the trims on both faces).
// A cavity's damping is its initial damping plus the absorption of the
// trims facing it.
#include <map>
#include <memory>
#include <vector>

#include "datacore/seadata.h"
#include "datacore/vecfunc.h"
#include "platform/bands/octave.h"
#include "outside/zov/zovtrims.h"

class CQxFunc;
class CQxMatFunc;
class CZsModelProject;
class CZsProject;

struct ZsCavity {
  CString name;
  double volume = 0.0;       // m^3
  double surfaceArea = 0.0;  // m^2
};

struct ZsPlate {
  CString name;
  double area = 0.0;       // m^2
  double perimeter = 0.0;  // m
  zov::LayerParams material;  // a plate layer
};

// The bands of a model as the modelling program reports them: each band of
// the computed series under its nominal centre, the frequency its label names
// (100, 125, 160, ... 5000 Hz for one-third octaves), with its exact edges.
// The physics works at the exact centres, which the list keeps as well.
class CZsBandList : public COctaveManager {
 public:
  CZsBandList(int type, double start, double end);
  const std::vector<double>& ExactCentres() const { return m_exactCentres; }

 private:
  std::vector<double> m_exactCentres;
};

// The model's data set. Its subsystems are its cavities and plates.
class CZsASEAData : public CQxData {
  DECLARE_DYNAMIC(CZsASEAData)
  DECLARE_DISPATCH_MAP()
 public:
  CZsASEAData(CMElement* parent, int domainType, double start, double end);
  ~CZsASEAData() override = default;

  // The subsystem table and connection flags made anew from the cavities
  // and plates (cavities and plates in the order given).
  void SetSubsystems(std::vector<ZsCavity> cavities, std::vector<ZsPlate> plates,
                     const std::vector<CString>& order);
  void CopyFrom(const CZsASEAData& other);
  BOOL UpdateConnectionInfo() override;
  // The model's structure is not moved or duplicated through the data set.
  CMElement* Duplicate(CMElement* parent) override { return nullptr; }
  BOOL MoveChild(CMElement* element) override { return FALSE; }
  void OnUnknownDispatchName(const char* name) override { ZsLogUnknownMember(*this, name); }

  const ZsCavity* FindCavity(const CString& name) const;
  const ZsPlate* FindPlate(const CString& name) const;
  const std::vector<ZsCavity>& Cavities() const { return m_cavities; }
  const std::vector<ZsPlate>& Plates() const { return m_plates; }
  // The bands of the model (type 0 to 2) with their nominal centres.
  void SetBands(int domainType, double start, double end);
  // The exact band centres (Hz) at which the physics computes.
  std::vector<double> BandCentres() const;
  CZsModelProject* ModelProject() const;

 protected:
  IDispatch* GetTrimDatabase();
  LONG AddTrim(const char* subsystem, double appliedArea);

 private:
  std::vector<ZsCavity> m_cavities;
  std::vector<ZsPlate> m_plates;
};

// The result of one solve: the energy of each subsystem per band.
class CZsResultData : public CQxData {
  DECLARE_DYNAMIC(CZsResultData)
  DECLARE_DISPATCH_MAP()
 public:
  CZsResultData(const CString& loadCase, const CZsASEAData& model);
  ~CZsResultData() override = default;

  CMElement* Duplicate(CMElement* parent) override { return nullptr; }
  BOOL MoveChild(CMElement* element) override { return FALSE; }
  void OnUnknownDispatchName(const char* name) override { ZsLogUnknownMember(*this, name); }
  // Takes the energies of a solve of the model (band after band, subsystems
  // in table order), with the model's bands, subsystems and cavities.
  void SetEnergies(std::vector<double> energies, const CZsASEAData& model);
  // The cavity's SPL (dB re 20 uPa) per band as a new spectrum; NULL for a
  // subsystem that is no cavity.
  CQxFunc* MakeSpl(const CString& cavity) const;

 protected:
  IDispatch* CalcSPL(const char* cavity);

 private:
  void TakeModelBands(const CZsASEAData& model);
  std::vector<double> m_energies;
  std::vector<ZsCavity> m_cavities;
};

// One model project: children are its data set, its trim database and its
// load cases (vector functions of input power, W, over the data set's
// subsystems).
class CZsModelProject : public CZsElement {
  DECLARE_DYNAMIC(CZsModelProject)
  DECLARE_DISPATCH_MAP()
 public:
  CZsModelProject(CString name, CZsProject* project, int domainType, double start, double end);
  ~CZsModelProject() override;

  // A deep copy under another name: data set, trims (with their computed
  // spectra) and load cases; no results.
  CZsModelProject* Copy(const CString& name, CZsProject* project) const;

  CZsASEAData* Data() const { return m_data; }
  CZsTrimDatabase* Trims() const { return m_trims; }
  CZsProject* Project() const;
  // A new load case of zero power (W) over the data set's subsystems.
  CQxVecFunc* AddLoadCase(const CString& name);
  CQxVecFunc* FindLoadCase(const CString& name) const;
  std::vector<CQxVecFunc*> LoadCases() const;

  // Brings the stored spectra of the trims up to date (see zovtrims.h).
  void Update();
  // Solves the power balance of the load case; the result data of that
  // load case (made on the first solve, updated by every later one).
  CZsResultData* SolveLoadCase(const CString& loadCase);
  const ZsCavity& Cavity(const char* name) const;

 protected:
  IDispatch* GetASEAData();
  IDispatch* GetTrimDatabase();
  double GetCavityVolume(const char* cavity);
  double GetCavitySurfaceArea(const char* cavity);
  IDispatch* Solve(const char* loadCase, LONG option, BOOL flag1, BOOL flag2, BOOL flag3);
  IDispatch* GetResultData(const char* loadCase, LONG option);
  IDispatch* GetCavityACData(const char* cavity, short option);
  IDispatch* GetCavityILData(const char* cavity, short option);

 private:
  // Absorption (or insertion loss) of the trims facing the cavity: one
  // column per plate facing it, the share-weighted mean of its trims.
  CQxVecFunc* MakeCavityTrimData(const char* cavity, bool absorption) const;
  // Solves the assembled loss-factor matrix for the input power into the energies.
  void SolvePowerBalance(const CQxVecFunc* power);

  CZsASEAData* m_data;
  CZsTrimDatabase* m_trims;
  std::map<std::string, CZsResultData*> m_results;  // owned, by load case
  // Work functions of the solve, over the data set's subsystems.
  std::unique_ptr<CQxMatFunc> m_matrix;
  std::unique_ptr<CQxVecFunc> m_energy;
};
