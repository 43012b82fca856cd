#pragma once
// The list of identification cases of the project: makes new cases with the
// project's defaults, finds them by name, answers the run controller's
// questions about their run states, and spreads the record wizard's marking
// and replacing of material records over all cases.
#include "app/model/inputdata.h"

class CVELQInputDataGroup : public CMElement {
  DECLARE_SERIAL(CVELQInputDataGroup)
  DECLARE_DISPATCH_MAP()
 public:
  static constexpr UINT kSchema = 1;
  static constexpr int kElementID = 88;

  CVELQInputDataGroup() : CVELQInputDataGroup(nullptr) {}
  explicit CVELQInputDataGroup(CMElement* parent);

  // Appends a new case for the model, its band range set from the project's
  // labels: 100 Hz to 5000 Hz, or the first and last label when those are missing.
  CVELQInputData* AddInputData(const CString& modelPath);
  // Index of the first case whose element name equals the name exactly, -1 when none.
  int FindInputData(const char* name) const;
  int GetItemCount() const { return GetChildCount(); }
  // Case i, NULL outside 0 .. count - 1.
  CVELQInputData* GetItem(int i) const;
  // A case other than `self` bears the output name, compared without regard to case.
  BOOL IsOutputNameTaken(const char* name, const CVELQInputData* self) const;

  // Run-state queries of the run controller.
  int CountRunning();
  ULONGLONG GetMaxPeakMemory();
  // Index of the first queued case, which is now taken; -1 when none.
  int TakeNextQueued();
  int CountStarting() const;
  int CountFailed() const;
  // Cases a run holds: queued, taken or running (run states 1 to 3).
  int CountInRun() const;

  void MarkMaterialsByName(int mark, const CString& text0);
  void MarkMaterialsByKeys(int m, const CString& text0, const CString& text2);
  // Replaces the record in every case that has its keys; such a case gets
  // the result mark "material replaced".
  void ReplaceMaterialEverywhere(const CMaterialRecord& record);

  // Cases only: everything that reads the group takes its children for cases.
  BOOL CanHoldChild(const CMElement* child) const override;
  // The element part, whose children are the cases.
  void Serialize(CArchive& ar) override;

 protected:
  // Refuses while a run holds the project's cases (app/shell/servedmodel.cpp).
  void CheckServedChange() override;
  // ---- served members (app/shell/servedmodel.cpp), in map order ----
  LONG OleGetInputDataCount();
  IDispatch* OleGetInputData(LONG i);
  LONG OleFindInputData(const char* name);
  IDispatch* OleAddInputData();

 private:
  template <typename Predicate>
  int CountCases(Predicate predicate) const;
};
