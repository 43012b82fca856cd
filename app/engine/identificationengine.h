#pragma once
// The identification engine: one run of one case. It copies the case's model
// and pre/post files to working copies, works with its own instances of the
// modelling and pre/post programs, fits the trim materials' parameters
// iteration by iteration (a grid search, then a bisection inside the narrowed
// bounds, optionally a per-band fit of Young's modulus), writes every
// intermediate value into the case's calculation workbook (its result
// tables), and afterwards serves result columns to the result windows.
//
// Sheet cells are (row, column) from 1. OUTPUT sheet, with R = 14 (M - 1):
// the parameter block of material m starts at row 160 + 14m (column 2 record
// number, 3..7 its texts, per parameter row 9 value, 10 upper and 11 lower
// bound, then one value column per iteration), the SPL block at row R + 183,
// the summary at R + 185, the delta rows at R + 232. Case sheets ("Calc#c")
// hold one iteration: the spectra at rows 19 + b, one block of 53 rows per
// searched step.
//
// Numbers that the model receives or that the search reads back are written
// with enough digits to give the same double again; cells that are only
// shown keep six decimals.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/drivers/comapplication.h"
#include "app/drivers/zovcom.h"
#include "app/engine/calcworkbook.h"
#include "app/engine/outputlayout.h"
#include "app/model/inputdata.h"

class CVELQProject;
class CMultiDBFunc;
class CQxSubsystemTable;
class CQxCOM_VecFunc;

// Where the result display shows its curves: the two result chart windows.
class IResultCharts {
 public:
  // which: 0 the IL chart, 1 the absorption chart.
  virtual void SetData(CMultiDBFunc* curve, int which) = 0;

 protected:
  ~IResultCharts() = default;
};

// The shortest text that reads back as the same double (%.15g, %.16g or %.17g).
CString FormatRoundTrip(double value);

class CIdentificationEngine {
 public:
  static constexpr int kParamsPerMaterial = outputlayout::kParamsPerMaterial;
  // Evaluations after which the engine that counts past it restarts its
  // modelling-program instance.
  static constexpr long kEvaluationsPerInstance = 2000;
  // A value this close to a bound, relative to the larger, is at the bound.
  static constexpr double kAtBoundTolerance = 1e-9;
  // Bands the sheet layout has room for.
  static constexpr int kMaxBands = outputlayout::kMaxBands;
  // Text ids of the messages.
  enum : UINT {
    IDS_ZOV_START_FAILED = 5004,
    IDS_ORVEL_START_FAILED = 5005,
    IDS_EXCEL_START_FAILED = 5006,
    IDS_FLAG_YES = 5044,
    IDS_FLAG_NO = 5045,
    IDS_ZOV_OPEN_FAILED = 7001,
    IDS_ORVEL_OPEN_FAILED = 7002,
    IDS_LOAD_CASE_NOT_FOUND = 7009,
    IDS_COPY_FAILED = 7010,
    IDS_SHEET_NOT_FOUND = 7011,
    IDS_FOLDER_NOT_MADE = 7012,
    IDS_FOLDER_NOT_DELETED = 7013,
    IDS_WORK_FOLDER_NAME = 7018,
  };

  explicit CIdentificationEngine(CVELQInputData* data);
  virtual ~CIdentificationEngine();
  CIdentificationEngine(const CIdentificationEngine&) = delete;
  CIdentificationEngine& operator=(const CIdentificationEngine&) = delete;

  // ---- set-up and evaluation ----
  // A run that fails removes the working copies and the working folder it
  // made.
  BOOL Run();
  void Prepare();
  // FALSE, after a message naming the case and the value, when the case
  // cannot be run: a band label that is not the project's, an empty band
  // range, more bands than the sheets hold, a point count below 1 or a
  // count above its limit (app/model/caserules.h), a bisection without a
  // grid search before it, or a searched parameter whose bounds are reversed
  // or whose geometric grid starts at 0 or below.
  BOOL CheckCase();
  // The model and the pre/post project to their working copies; a source
  // that CheckOutsideFile refuses is not copied (FALSE after its message).
  BOOL CopyModelFiles();
  BOOL OpenWorkbook(int mode);
  void WriteParamBlocks();
  void WriteMaterialBlock(int row, int col, const CMaterialRecord& record);
  void WriteParamRow(int row, int col, const CMaterialParam& param);
  BOOL ImportModel(const CString& modelPath, const CString& orvelPath, BOOL copy);
  void ReadSubsystemNames(const CString& modelPath);
  BOOL InitCavityIDlf();
  CZovApplication& OpenZovModel(const char* path, BOOL visible);
  COrvelApplication& OpenOrvelProject(const char* path, BOOL visible);
  CString GetWorkFolder() const;
  BOOL Evaluate(double value, double& objective, int iteration, int step, int band);
  BOOL SolveTrial(int modelIndex, int step, int band);
  void ComputeObjective(double& objective, int step, int band);

  // ---- model operations ----
  int BuildWorkingModel(const CString& orvelPath, const CString& name);
  BOOL GetASEAData(int modelIndex, CZovCOM_ASEAData& out);
  BOOL GetTrimFaces(int modelIndex, const CString& plate, const CString& cavity, CZovCOM_TrimFace& faceA,
                    CZovCOM_TrimFace& faceB);
  BOOL ResetTrimFace(int modelIndex, const CString& cavity, const CString& plate, int bands, int method);
  int ApplyParamsToModel(int index, const CString& cavity, const CString& plate, const CString& eName, BOOL eOfF);
  BOOL ApplyToLayers(CZovCOM_TrimFace& face, int index, const CString& eName, BOOL eOfF);
  BOOL ApplyToDampingLayers(CZovCOM_TrimFace& face, int index, const CString& eName, BOOL eOfF);
  BOOL ApplyMaterialParams(CZovCOM_Trim& trim, CZovCOM_LayerMaterial& layer, const CString& eName, BOOL eOfF);
  // The same on a layer the engine keeps (its thickness read once).
  BOOL ApplyParamsToLayer(CZovCOM_Trim& trim, CZovKeptLayer& layer, const CString& eName, BOOL eOfF);
  void SetDensity(CZovCOM_LayerMaterial& layer, double density);
  BOOL SetTrialValue(double value, int step);
  void LoadMaterialTexts(int material);
  BOOL CommitStepValue(int step, double value);
  int ApplyTrial(int step);
  BOOL ApplyTrialAndSolve(int step, int band);
  CMaterialParam GetParamValueText(int material, int param) const;
  void ReduceTrimsByArea(int modelIndex);
  void SortTrimsByArea(CZovCOM_TrimFace& face, CArray<int>& order, CArray<double>& areas);
  void FlagMinorTrims(const CArray<int>& order, const CArray<double>& areas, CZovCOM_TrimFace& face);
  // The share of the face's area that keeps its trims computed: the setting
  // Func_CalcTrimAreaReduction, 0.95 when it is not set, at least 0.9.
  static double TrimAreaFraction();
  BOOL SetFaceUserSpectra(CZovCOM_TrimFace& face, const CArray<double>& absorption, const CArray<double>& il,
                          int bands);
  BOOL DeleteFaceLayers(CZovCOM_TrimFace& face);
  void UpdateModelData(int modelIndex);
  BOOL SolveTargetSpectra(int modelIndex, const CString& cavity, const CString& loadCase, CArray<double>& out0,
                          CArray<double>& out1, int bands);

  // ---- parameter search ----
  BOOL RunCases();
  void WriteNarrowedBounds(int iteration, BOOL narrowed);
  BOOL SetUpCase(int iteration, int band);
  BOOL SelectCaseSheet(int iteration);
  BOOL SolveCase(int iteration, int modelIndex);
  BOOL WriteCaseSpectra(int modelIndex, int iteration, int band);
  void WriteMeasuredDifference(int band);
  void WriteSplBlock(int iteration, int band);
  void SetStepCount(int n);
  BOOL SetUpStep(int iteration, int material, int param, int step, int fm1Cyc);
  void CopyStepBlock(int step);
  BOOL GridSearch(int iteration, int material, int param, int step, double& bestValue, double& bestObjective,
                  int band);
  // The bisection of the step inside its bounds (Bisect), each point solved
  // by Evaluate; a point the step has solved already takes its objective.
  BOOL BisectionSearch(int iteration, int step, double& value, double& objective);
  // evaluate(x, f, midpoint): the objective f of x; FALSE ends the search.
  using BisectionObjective = std::function<BOOL(double x, double& f, BOOL midpoint)>;
  // Bisection from [lower, upper]: each pass evaluates both ends and the
  // midpoint and keeps the half of the valley or of the lower end, until
  // IsBisectionDone or 29 passes. The result is the best point it evaluated:
  // the last midpoint, unless an evaluated point was strictly better.
  static BOOL Bisect(double lower, double upper, const BisectionObjective& evaluate, double& value,
                     double& objective);
  static BOOL IsBisectionDone(int pass, const double* history);
  // Whether a bisection step takes the recorded objective of a point it has
  // solved already (TRUE, as runs do); tests compare a run without.
  static void SetEvaluationReuse(BOOL reuse);
  void RecordStep(int step, double value, double objective);
  int CopyParamToCaseColumn(int iteration, int material, int param, int fm1Cyc);
  BOOL WriteBestValue(int material, int param, double objective, int n, int column);
  void WriteStepCount(int count);
  void WriteCaseSummary(int iteration);
  BOOL SaveCaseModel(int iteration);

  // ---- final stage ----
  BOOL Finish();
  BOOL EvaluateCurrentModel(int iteration, int band);
  BOOL WriteCalSpectrum(int modelIndex, int iteration, int band);
  // The iteration of the lowest objective among the first n + 2 value
  // columns (the earlier on a tie), its values at a bound marked; name: its
  // model copy's ("#3").
  int PickBestIteration(int n, CString& name);
  // Marks the chosen column's values that stand at a bound the search used
  // (the bisection's bound columns once written, else the case's), equal
  // within kAtBoundTolerance of the larger.
  void MarkValuesAtBounds(int chosen);
  BOOL RestoreChosenModel(const CString& name);
  void WriteSummary();
  void WriteSummaryMaterialBlock(int row, int col, const CMaterialRecord& record);
  void WriteSummaryParamRow(int row, int col, const CMaterialParam& param);
  void CopyChosenSpectrum(int chosen, int fm1Cyc);
  BOOL NeedsPerBandFit() const;
  BOOL FitPerBand(int& chosen);
  void WriteBandValue(int band, int step, double value, double objective);
  void WriteMeanBandValue(int iteration, int material, int param, double mean);
  void WritePerBandCaseSummary(int iteration, double objective);
  void CopyChosenSpectrumAfterBandFit(int chosen);
  BOOL ResolveAfterBandFit(int iteration, BOOL eOfF);
  void WriteDeltaRows(int n);
  void MarkResultColumn(int chosen);
  void WriteChartData(int chosen);
  void WriteChartRow(int rowIndex, int param, int chosen, int material);
  BOOL WriteBackMaterials(int chosen, BOOL eOfF, int column);
  BOOL SetYoungsFreqFromSpectrum(CLayerMaterialRecord& record, const CStringList& labels);
  // After a write-back: the density follows a fitted area density, and a
  // flow resistivity given beside its law follows the law's fitted inputs.
  static void KeepPartnersInStep(CLayerMaterialRecord& record, const BOOL* changed);
  void ReadSpectrumColumn(int j, CStringList& out);
  void DeleteWorkFolder();
  // After a failed run: the working copies and the working folder go.
  void DiscardWorkingFiles();

  // ---- result interface ----
  BOOL ShowResults();
  int GetBorderColumn(BOOL first);
  int GetResultColumn() const;
  void GetColumnValues(CArray<CString>& out);
  BOOL ApplyColumnToModel(int column);
  void ApplyTunedValues(int column, CArray<CString> values);
  BOOL Recalculate();
  BOOL ReadResultSpectra();
  BOOL GetSpectrumColumn(const char* name, CArray<double>& values);
  BOOL SetSpectrumColumn(const char* name, const CArray<double>& values);
  BOOL HasSpectrumColumn(const char* name);

  // ---- access ----
  CCalcWorkbook& GetWorkbook() { return m_workbook; }
  CZovApplication& GetZov() { return m_zov; }
  COrvelApplication& GetOrvel() { return m_orvel; }
  CVELQInputData* GetCase() const { return m_case; }
  const CString& GetPlateName() const { return m_plateName; }
  const CString& GetUpperCavityName() const { return m_upperCavity; }
  const CString& GetLowerCavityName() const { return m_lowerCavity; }
  int GetFirstBand() const { return m_firstBand; }
  int GetRangeCount() const { return m_rangeCount; }
  int GetBandCount() const { return m_bandCount; }
  int GetStepCount() const { return m_trial.GetSize(); }
  double GetNarrowedLower(int s) const { return m_narrowedLower[s]; }
  double GetNarrowedUpper(int s) const { return m_narrowedUpper[s]; }
  double GetLowerBound(int s) const { return m_lower[s]; }
  double GetUpperBound(int s) const { return m_upper[s]; }
  void SetLowerBound(int s, double v) { m_lower[s] = v; }
  void SetUpperBound(int s, double v) { m_upper[s] = v; }
  CMultiDBFunc* GetAbsorptionCurve() const { return m_absorptionCurve; }
  CMultiDBFunc* GetILCurve() const { return m_ilCurve; }
  // Whether a run keeps what only its own calls change of its modelling
  // program (the model projects, the trims and layers of the faces it
  // writes, the members of the spectra it reads) instead of fetching it
  // again for every evaluation; on by default. The sheets and files are the
  // same either way.
  void SetKeepModelObjects(BOOL keep) { m_keepModelObjects = keep; }
  // The chart windows the result display fills; NULL: none.
  void SetResultCharts(IResultCharts* charts) { m_charts = charts; }
  // The row of the OUTPUT sheet where the SPL block's offset R starts (14 (M - 1)).
  int SplOffset() const { return 14 * (m_materialCount - 1); }
  // The size the OUTPUT table needs for the case.
  void RequiredOutputSize(int& rows, int& columns) const;

  // The process-wide evaluation count; tests set it to reach a restart.
  static long GetEvaluationCount();
  static void SetEvaluationCount(long count);
  // How often an engine restarted its modelling program since the program started.
  static long GetRestartCount();

 private:
  // The steps of Run, each failure told.
  BOOL RunSteps();
  // Selects the OUTPUT sheet.
  void SelectOutput();
  // The record number and texts of a material block (parameter and summary blocks alike).
  void WriteMaterialTexts(int row, const CMaterialRecord& record);
  CString OutCell(int row, int col);
  void SetOut(int row, int col, const char* text);
  CString CaseCell(int row, int col);
  void SetCaseCell(int row, int col, const char* text);
  double OutValue(int row, int col);
  // The text of id with its %s and %d replaced by the arguments in order.
  static CString FormatText(UINT id, const char* arg1 = nullptr, const char* arg2 = nullptr);
  // An error box of that text.
  static void ShowMessage(UINT id, const char* arg1 = nullptr, const char* arg2 = nullptr);
  // The band label i; empty outside.
  CString BandLabel(int i) const;
  // Keeps the counted evaluation; TRUE when this engine must restart its program.
  static BOOL CountEvaluation();
  BOOL RestartModellingProgram();
  int LastModelIndex();
  // The SPL of the model's solve, of every band or of one band only (the
  // others read as 0).
  BOOL Spl(CZovCOM_ModelProject& model, const CString& loadCase, CArray<double>& spl, int band = -1);
  // The upper cavity's SPL of a result, one value per band (of the one
  // band given; the others 0); FALSE when the program gives no spectrum or
  // fewer bands, or the reading fails.
  BOOL ReadSpl(CZovCOM_ResultData& result, CArray<double>& spl, int band = -1);
  // A member's DISPID on a spectrum the program handed out (kept with the objects).
  DISPID SpectrumMember(CDispatch& spectrum, const char* member);
  // Runs walk on the kept face that holds face's object, else on a face of
  // its own that reads everything afresh.
  template <typename Walk>
  auto WithKeptFace(CZovCOM_TrimFace& face, Walk walk);
  BOOL ComputeSpl(int modelIndex, const CString& loadCase, CArray<double>& spl, int band = -1);
  void FreeCurves();
  // Tells that a solve or its SPL failed; FALSE.
  BOOL SolveFailed();
  // Tells that the working model at path could not be saved (when: for what)
  // and what stands in the way as far as can be seen; FALSE.
  BOOL ModelNotSaved(const CString& path, const char* when);

  CVELQInputData* m_case;
  CVELQProject* m_project;
  CArray<double> m_trial;
  CArray<double> m_lower;
  CArray<double> m_upper;
  CArray<double> m_narrowedLower;
  CArray<double> m_narrowedUpper;
  CArray<CString> m_paramNames;
  CArray<CString> m_databaseKeys;
  CArray<CString> m_materialKeys;
  CArray<int> m_paramIndices;
  int m_narrowedUpperColumn = 0;
  int m_narrowedLowerColumn = 0;
  CString m_plateName = "Plate";
  CString m_upperCavity = "Cav Upr";
  CString m_lowerCavity = "Cav Lwr";
  CString m_baseLoadCase = "1W Input Power Data";
  CString m_workLoadCase = "1W Input Power Data";
  double m_weight = 1.0;
  int m_firstBand = 0;
  int m_rangeCount = 0;
  int m_bandCount = 0;
  int m_materialCount = 0;
  int m_paramsPerMaterial = kParamsPerMaterial;
  int m_changed[kParamsPerMaterial] = {};
  CString m_paramText[kParamsPerMaterial];
  CZovApplication m_zov;
  COrvelApplication m_orvel;
  int m_outputSheet = 0;
  int m_caseSheet = 0;
  CCalcWorkbook m_workbook;
  CMultiDBFunc* m_absorptionCurve = nullptr;
  CMultiDBFunc* m_ilCurve = nullptr;
  CQxSubsystemTable* m_curveTable = nullptr;
  IResultCharts* m_charts = nullptr;
  // The working folder was made by this engine (only such a folder is deleted).
  BOOL m_madeWorkFolder = FALSE;
  BOOL m_keepModelObjects = TRUE;
  // The results of the base and the working model that SolveCase solved, for WriteCaseSpectra.
  CZovCOM_ResultData m_caseResults[2];
  // The working copies this engine's run made; removed when the run fails.
  std::vector<CString> m_workingCopies;
};
