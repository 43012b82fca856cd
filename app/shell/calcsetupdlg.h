#pragma once
// The calculation setup of one case: its name, the pre/post project whose
// material list it identifies, the counts of the three search stages, the
// band range, the calculation method, the base model and the two target SPL
// spectra. It opens the absorption/IL table, the base-model choice and the
// material parameter grid, which write into the case directly; Cancel puts
// the case back as it was when the setup opened.
#include "app/model/inputdata.h"
#include "platform/ui/resourcedialog.h"

class GridView;
class QComboBox;
class QLineEdit;

class CCalcSetupDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 132;
  // The two model templates shipped in the program folder.
  static constexpr const char* kRandomIncidenceModel = "VELQ_BASE.zov";
  static constexpr const char* kNormalIncidenceModel = "VELQ_BASE_NI.zov";

  // The case, the index it has (or will have) in its group, the parent.
  CCalcSetupDlg(CVELQInputData* data, int index, QWidget* parent = nullptr);

  GridView* GetTargetGrid() const { return m_grid; }
  const CString& GetBaseModelPath() const { return m_baseModelPath; }
  int GetBaseModelKind() const { return m_baseModelKind; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // What the sub-dialogs may change in the case, kept to undo them on Cancel.
  struct CaseSnapshot {
    CArray<CMaterialRecord> materials;
    CArray<double> exp[2];
    CArray<double> target[2];
    int calcMethod = 0;
    int resultMark = 0;
  };

  void UpdateBaseModelText();
  void SetUpTargetGrid();
  void ClearTargetGrid();
  void FillTargetGrid();
  void FillBandCombos();
  void FillMethodCombo();
  void UpdateControls();
  void ReadControls();
  void WriteControls();
  void ShowFileName(int id, const CString& text);
  void OnAlphaIL();
  BOOL RecomputeTargets();
  void OnBrowseORVEL();
  void OnParamGrid();
  void OnBaseModel();
  void OnSelChangeMethod();
  void ClearTargets();
  BOOL ConfirmAbsorptionIL();
  // The five counts from their edits; FALSE, after the rule's message with
  // the edit focused, when one is not a whole number within its limits.
  BOOL ReadCounts(int counts[5]) const;
  BOOL CheckName();
  BOOL CheckBandRange();
  void SaveToCase(const int counts[5]);

  GridView* m_grid = nullptr;
  QComboBox* m_methodCombo = nullptr;
  QComboBox* m_startCombo = nullptr;
  QComboBox* m_endCombo = nullptr;

  CString m_outputName;
  int m_counts[5] = {};  // Fm1Cyc, Fm1PS, Fm2Cyc, YfCyc, YfPS
  CString m_orvelFileName;
  CString m_startFreq;
  CString m_endFreq;
  CString m_baseModelText;
  int m_methodIndex = 0;
  int m_paramsChanged = 0;
  CVELQInputData* m_data;
  int m_index;
  CString m_orvelPath;
  CString m_baseModelPath;
  int m_confirmedMethod = 0;
  int m_baseModelKind = 2;
  CaseSnapshot m_snapshot;
};
