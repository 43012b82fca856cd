#pragma once
// The output list: the project's identification cases, each added, edited,
// copied, deleted or moved through the calculation setup on a working copy
// of the project's case group; OK checks every case and puts a copy of the
// working group in place of the project's, Cancel leaves the project as it
// was. In selection mode the list only chooses a case (the result display).
#include "app/model/project.h"
#include "platform/ui/resourcedialog.h"

class QTreeWidget;

class COutputListDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 136;

  explicit COutputListDlg(QWidget* parent = nullptr);
  ~COutputListDlg() override;

  // Set before the modal run; in selection mode the chosen row is read after IDOK.
  BOOL m_selectionMode = FALSE;
  int m_selectedIndex = -1;
  CVELQProject* m_project;
  // The deep copy of the project's group that every edit works on; owned.
  CVELQInputDataGroup* m_workingCopy = nullptr;

  QTreeWidget* GetList() const { return m_list; }
  void FillList();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  int SelectedRow() const;
  void SelectRow(int row);
  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnCopy();
  void OnMove(int step);
  void OnRecordSelect();
  void OnDoubleClick();
  // Cases without materials are removed from the working copy when the user
  // agrees; FALSE when the user declined or no case is left.
  BOOL CheckMaterials();
  BOOL CheckFittedParams();

  QTreeWidget* m_list = nullptr;
};
