#pragma once
// One identification case of the project (an output): its settings, the
// measured and target spectra, the paths of its model and pre/post project,
// the trim materials whose parameters are identified, the bookkeeping of its
// worker thread during a run, and its result tables.
#include <atomic>
#include <cassert>
#include <mutex>

#include "app/model/resulttables.h"
#include "platform/classlib/array.h"

class CWinThread;
class CStringList;

// One material parameter as texts. It is fitted when both bounds are set.
struct CMaterialParam {
  CString value;
  CString upperBound;  // empty: not fitted
  CString lowerBound;  // empty: not fitted
  CString step;        // grid points; empty: the case's Fm1PS
  int perBandFlag = -1;  // -1 not applicable, 0 off, 1 fitted per band
  int logGridFlag = -1;  // -1 not applicable, 0 linear grid, 1 geometric grid

  // value := text; bounds and step empty; the flags as given.
  void Init(const CString& text, int perBand, int logGrid);
  BOOL IsFitted() const { return !upperBound.IsEmpty() && !lowerBound.IsEmpty(); }
  // Field k: 0 value, 1 upper bound, 2 lower bound, 3 step, 4 per-band flag,
  // 5 log-grid flag ("%d"); "" for other k.
  CString GetFieldText(int k) const;
  // Sets field 1 .. 5 (the flags take the text's leading integer); nothing for other k.
  void SetFieldText(int k, const CString& text);

  bool operator==(const CMaterialParam&) const = default;
};

// The texts of one layer row of the pre/post program's scan.
constexpr int kLayerRowItemCount = 24;
using LayerRowItems = CString[kLayerRowItemCount];

// One trim material of a case.
struct CMaterialRecord {
  static constexpr int kTextCount = 6;
  static constexpr int kParamCount = 18;
  // Parameters 0 .. 13 are shown, served and fitted; 14 .. 17 are only kept.
  static constexpr int kShownParamCount = 14;

  int number = 0;  // the pre/post program's layer number + 1
  // 0 layer database, 1, 2 material name, 3 and 4 the halves of the E
  // spectrum name, 5 material kind. Texts 0 and 2 identify the material.
  CString text[kTextCount];
  CMaterialParam param[kParamCount];
  int tableIndex = -1;  // text 5 in the default layer-database table; -1 when not found
  int mark = 0;         // selection mark of the record wizard; not stored

  BOOL HasKeys(const CString& text0, const CString& text2) const { return text[0] == text0 && text[2] == text2; }

  bool operator==(const CMaterialRecord&) const = default;
};

class CVELQInputData : public CMElement {
  DECLARE_SERIAL(CVELQInputData)
  DECLARE_DISPATCH_MAP()
 public:
  static constexpr UINT kSchema = 5;
  static constexpr int kElementID = 89;

  // Run states.
  enum RunState : int { kIdle = 0, kQueued = 1, kTaken = 2, kRunning = 3, kFailed = 4 };
  // Result marks.
  enum ResultMark : int { kNoResultMark = 0, kMarkedBySetup = 1, kMaterialReplaced = 2 };

  CVELQInputData() : CVELQInputData(nullptr) {}
  explicit CVELQInputData(CMElement* parent);
  ~CVELQInputData() override;

  // ---- output name ----
  // The name is also the stem of the case's working file names, so it must
  // be one safe file-name component, and unique among the cases of its group
  // without regard to case.
  CString GetOutputName() const { return m_outputName; }
  // FALSE, and the name stays, when the name is not safe or another case
  // of the group bears it.
  BOOL SetOutputName(const CString& name);
  // Not empty, not "." or "..", free of path separators, control
  // characters and the characters < > : " | ? * that file systems reserve,
  // valid UTF-8 and at most kMaxOutputNameBytes long (so that every file
  // named after the case, lock files of the spreadsheet included, stays
  // within a file name's 255 bytes).
  static BOOL IsSafeOutputName(const char* name);
  static constexpr int kMaxOutputNameBytes = 160;
  // Another case of the group bears the name, compared without regard to case.
  BOOL IsOutputNameTaken(const char* name) const;
  // The current name is safe and unique: paths may be built from it.
  BOOL CanUseOutputName() const;

  // ---- settings ----
  int GetFm1Cyc() const { return m_fm1Cyc; }
  void SetFm1Cyc(int value) { m_fm1Cyc = value; }
  int GetFm1PS() const { return m_fm1PS; }
  void SetFm1PS(int value) { m_fm1PS = value; }
  int GetFm2Cyc() const { return m_fm2Cyc; }
  void SetFm2Cyc(int value) { m_fm2Cyc = value; }
  int GetYfCyc() const { return m_yfCyc; }
  void SetYfCyc(int value) { m_yfCyc = value; }
  int GetYfPS() const { return m_yfPS; }
  void SetYfPS(int value) { m_yfPS = value; }
  CString GetStartFreq() const { return m_startFreq; }
  void SetStartFreq(const CString& label) { m_startFreq = label; }
  CString GetEndFreq() const { return m_endFreq; }
  void SetEndFreq(const CString& label) { m_endFreq = label; }
  int GetCalcMethod() const { return m_calcMethod; }
  void SetCalcMethod(int method) { m_calcMethod = method; }
  int GetResultMark() const { return m_resultMark; }
  void SetResultMark(int mark) { m_resultMark = mark; }

  // Spectra, one value per band: Exp(0) absorption, Exp(1) insertion loss;
  // TargetSPL(0) of the unchanged model, TargetSPL(1) with the measured
  // absorption and IL. i is 0 or 1.
  CArray<double>& Exp(int i) { return m_exp[Index01(i)]; }
  const CArray<double>& Exp(int i) const { return m_exp[Index01(i)]; }
  CArray<double>& TargetSPL(int i) { return m_targetSPL[Index01(i)]; }
  const CArray<double>& TargetSPL(int i) const { return m_targetSPL[Index01(i)]; }

  // ---- paths ----
  CString GetZOVFilePath() const { return m_zovFilePath; }
  void SetZOVPath(const CString& path) { m_zovFilePath = path; }
  CString GetORVELFilePath() const { return m_orvelFilePath; }
  void SetORVELPath(const CString& path) { m_orvelFilePath = path; }
  // Mode 0: the stored model path, found in the project folder when it has
  // moved. Other modes: the companion path (MakeCompanionPath) of the pre/post
  // project's folder + output name + ".zov"; empty when the output name
  // cannot be used.
  CString GetZOVPath(int mode) const;
  // The same for the pre/post project, ".orvel".
  CString GetORVELPath(int mode) const;
  // Mode 0: the calculation template in the program folder; other modes as
  // above with ".xls".
  CString GetWorkbookPath(int mode) const;

  // ---- materials ----
  int GetMaterialCount() const { return m_materials.GetSize(); }
  // Record i, 0 <= i < count.
  const CMaterialRecord& GetMaterial(int i) const { return m_materials[i]; }
  // Stores a changed copy back as record i; FALSE for an index outside the list.
  BOOL SetMaterial(int i, const CMaterialRecord& record);
  // The whole list, in order; a window that must undo its edits keeps a copy
  // and puts it back.
  const CArray<CMaterialRecord>& GetMaterials() const { return m_materials; }
  void SetMaterials(const CArray<CMaterialRecord>& records) { m_materials = records; }
  // Inserts a copy before the first record whose text 2, read as an integer,
  // is greater than the new one's; so equal values keep their order.
  void InsertMaterialSorted(const CMaterialRecord& record);
  // Index of the first record with the layer row's database (item 16) and
  // material name (item 18), -1 when none.
  int FindMaterialForRow(const LayerRowItems& items) const;
  // Fills texts and parameters of a record from a layer row, with the table
  // index of its material kind (item 1) in the default layer databases.
  static void MakeMaterialRecord(const LayerRowItems& items, int tableIndex, CMaterialRecord& record);
  // Rebuilds the material list from the scan of worksheet 0 of a pre/post
  // project, read through the application's connection to the pre/post
  // program, which is ended afterwards. FALSE, the list unchanged, when the
  // program cannot be connected or the scan cannot be read (each shows its
  // message).
  BOOL LoadMaterialList(const CString& orvelPath);

  // Material-list editing by the record wizard and the grids.
  void MarkMaterialsByName(int mark, const CString& text0);
  void MarkMaterialsByKeys(int m, const CString& text0, const CString& text2);
  BOOL HasMaterial(const CString& text0, const CString& text2) const;
  BOOL ReplaceMaterial(const CMaterialRecord& record);
  // Field k of parameter j - 7 (columns j = 7 .. 20); "" outside.
  static CString GetMaterialParamText(const CMaterialRecord& record, int j, int k);
  // Sets field k (1 .. 5) of parameter j - 7; nothing outside.
  static void SetMaterialParamText(CMaterialRecord& record, int j, int k, const CString& text);
  BOOL HasFittedParams() const { return CountFittedParams() > 0; }
  int CountFittedParams() const;

  // Computes both target SPL spectra through an engine of its own.
  BOOL CalcSplFromAlphaIL(const CString& modelPath, const CString& orvelPath, int calcMethod);

  // ---- run ----
  int GetRunIndex() const { return m_runIndex; }
  void SetRunIndex(int index) { m_runIndex = index; }
  int GetRunState() const { return m_runState.load(); }
  void SetRunState(int state) { m_runState.store(state); }
  // Takes the case when it is queued (run state 1 becomes 2).
  BOOL TakeIfQueued();
  // Owns the thread from now on.
  void SetWorkerThread(CWinThread* thread);
  // TRUE while the worker runs; once it has ended its thread object is
  // deleted and the result is FALSE.
  BOOL IsWorkerRunning();
  // The largest peak memory of the process in bytes, measured again first
  // while a worker is set.
  ULONGLONG GetPeakMemory();
  // What the program had to say when the case's last run failed (its
  // messages, one a line); empty otherwise. Not stored. Any thread.
  CString GetRunFailure() const;
  void SetRunFailure(const CString& text);

  // ---- result tables ----
  CVELQResultDataGroup* GetResultGroup() const { return m_resultGroup; }
  // Deletes the current group and owns the given one; NULL is ignored.
  void SetResultGroup(CVELQResultDataGroup* group);

  void Serialize(CArchive& ar) override;

 protected:
  // Refuses while a run holds the project's cases (app/shell/servedmodel.cpp).
  void CheckServedChange() override;
  // A served rename is a rename of the output: the name rule holds for both.
  void ServedRename(const char* name) override;
  // ---- served members (app/shell/servedmodel.cpp), in map order ----
  BSTR OleGetOutputName();
  void OleSetOutputName(const char* name);
  LONG OleGetFm1Cyc();
  void OleSetFm1Cyc(LONG value);
  LONG OleGetFm1PS();
  void OleSetFm1PS(LONG value);
  LONG OleGetFm2Cyc();
  void OleSetFm2Cyc(LONG value);
  LONG OleGetYfCyc();
  void OleSetYfCyc(LONG value);
  LONG OleGetYfPS();
  void OleSetYfPS(LONG value);
  BSTR OleGetZOVFilePath();
  void OleSetZOVFilePath(const char* path);
  double OleGetStartFreq();
  void OleSetStartFreq(double value);
  double OleGetEndFreq();
  void OleSetEndFreq(double value);
  LONG OleGetCalcMethod();
  void OleSetCalcMethod(LONG method);
  BSTR OleGetORVELFilePath();
  void OleSetORVELFilePath(const char* path);
  LONG OleGetMaterialCount();
  BSTR OleGetMaterial(LONG i, LONG j);
  BSTR OleGetMaterialParamater(LONG i, LONG j, LONG k);
  void OleSetMaterialParamater(LONG i, LONG j, LONG k, const char* text);
  VARIANT OleGetExp(LONG i);
  void OleSetExp(LONG i, const VARIANT& value);
  VARIANT OleGetTargetSPL(LONG i);
  void OleSetTargetSPL(LONG i, const VARIANT& value);
  BOOL OleCalcSplFromAlphaIL();

 private:
  // The project this case belongs to; NULL outside a project.
  class CVELQProject* OwningProject() const;
  static int Index01(int i) {
    assert(i == 0 || i == 1);
    return i == 0 ? 0 : 1;
  }
  void SerializeRecord(CArchive& ar, CMaterialRecord& record, UINT schema);
  CString MakeWorkPath(const char* extension, int mode) const;

  CString m_outputName;
  int m_fm1Cyc = 3;
  int m_fm1PS = 8;
  int m_fm2Cyc = 3;
  int m_yfCyc = 1;
  int m_yfPS = 9;
  CString m_startFreq = " 100";
  CString m_endFreq = "5000";
  CArray<double> m_exp[2];
  CArray<double> m_targetSPL[2];
  CString m_orvelFilePath;
  CArray<CMaterialRecord> m_materials;
  CString m_zovFilePath;
  int m_calcMethod = 0;
  int m_runIndex = -1;
  CWinThread* m_workerThread = nullptr;
  std::atomic<int> m_runState{kIdle};
  std::atomic<ULONGLONG> m_peakMemory{0};
  mutable std::mutex m_runFailureMutex;
  CString m_runFailure;
  int m_resultMark = kNoResultMark;
  CVELQResultDataGroup* m_resultGroup;
};

// The label among the project's frequency labels whose numeric value equals
// the frequency exactly; "" when none.
CString FindFrequencyLabel(const CStringList& labels, double frequency);
