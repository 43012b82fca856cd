#pragma once
// The project: the root of the project's element tree. It owns the list of
// identification cases, the path of the base model the project was made
// from, that model's frequency labels, and typed options (the progress of
// the project's steps and the run option).
#include "app/model/inputdatagroup.h"
#include "datacore/stddata.h"
#include "platform/classlib/strlist.h"

class CVELQProject : public CMElement, public IQxStdDataAccessor {
  DECLARE_SERIAL(CVELQProject)
  DECLARE_DISPATCH_MAP()
 public:
  static constexpr UINT kSchema = 1;
  static constexpr int kElementID = 87;
  static constexpr int kProgressOptionID = 356;
  static constexpr int kRunOptionID = 366;

  // Progress values: each completed step sets its value.
  enum Progress : UINT {
    kProgressNew = 0,
    kProgressMadeFromBaseModel = 1000,
    kProgressSetUp = 1020,
    kProgressRunDone = 1040,
    kProgressResultsWritten = 1060,
  };

  CVELQProject();
  ~CVELQProject() override;

  // Option 356; 0 when the project has none.
  UINT GetProgress() const;
  // Sets option 356, also when that lowers it; a missing option is created.
  void SetProgress(UINT value);
  // Sets option 356 only to a greater value; TRUE when it did.
  BOOL RaiseProgress(UINT value);
  // Option 366; 0 when the project has none.
  int GetRunOption() const;
  // Sets option 366, creating it on the first call.
  void SetRunOption(int value);

  const CString& GetBaseModelPath() const { return m_baseModelPath; }
  void SetBaseModelPath(const CString& path) { m_baseModelPath = path; }
  // MakeCompanionPath of the base model path with the mode; mode 0 gives the
  // base model itself, found in the project folder when it has moved.
  CString GetModelPath(int mode) const;
  // The path of the project file last opened or saved; not stored in the file.
  const CString& GetFilePath() const { return m_filePath; }
  void SetFilePath(const CString& path) { m_filePath = path; }

  // One label per frequency band of the base model, in band order.
  const CStringList& GetFrequencyLabels() const { return m_frequencyLabels; }
  CStringList& GetFrequencyLabels() { return m_frequencyLabels; }
  // Appends the band labels of the model, read through the application's
  // connection to the modelling program, which is closed afterwards. FALSE
  // when the model has no model project 0 or data set, and after the
  // message of a connection or a program call that failed.
  BOOL ReadFrequencyList(const CString& modelPath);

  CVELQInputDataGroup* GetInputDataGroup() const { return m_inputDataGroup; }
  // Deletes the current group and owns the given one; NULL is ignored, so
  // that the project always has a group.
  void SetInputDataGroup(CVELQInputDataGroup* group);

  const CQxStdDataList* GetQxStdDataList() const override { return &m_options; }
  CQxStdDataList* GetQxStdDataList() override { return &m_options; }

  // The group, the base model path, the labels, the options, the element part.
  void Serialize(CArchive& ar) override;

 protected:
  // Refuses while a run holds the project's cases (app/shell/servedmodel.cpp).
  void CheckServedChange() override;
  // ---- served members (app/shell/servedmodel.cpp), in map order ----
  BSTR OleGetZOVFilePath();
  void OleSetZOVFilePath(const char* path);
  LONG OleGetFreqCount();
  double OleGetFreq(LONG i);
  IDispatch* OleGetInputDataGroup();
  BOOL OleVELQRun(const VARIANT& flag);

 private:
  // The option with the ID as a value of the kind; one of another kind
  // is replaced in its place, and a missing one is appended.
  template <typename Kind>
  Kind* RequireOption(int id);

  CQxStdDataList m_options;
  CVELQInputDataGroup* m_inputDataGroup;
  CString m_baseModelPath;
  CString m_filePath;
  CStringList m_frequencyLabels;
};
