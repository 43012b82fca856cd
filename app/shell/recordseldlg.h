#pragma once
// Editing the bounds of the same materials across all cases at once:
// CRecordSelectDlg ticks the layer databases (text 0) to work on,
// CRecordTableDlg ticks, database by database, the materials (text 2) whose
// records go into one parameter grid; its OK writes every edited record back
// into every case that holds a record with the same two keys. The choice
// travels in the records' transient marks (0 none, 1 chosen, 2 to edit).
#include "app/model/inputdatagroup.h"
#include "platform/ui/resourcedialog.h"

class QComboBox;
class QTreeWidget;

class CRecordSelectDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 24138;
  explicit CRecordSelectDlg(QWidget* parent = nullptr);

  CVELQInputDataGroup* m_group = nullptr;  // not owned; set before the modal run
  QTreeWidget* GetList() const { return m_list; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void FillList();
  QTreeWidget* m_list = nullptr;
};

class CRecordTableDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 24139;
  explicit CRecordTableDlg(QWidget* parent = nullptr);

  CVELQInputDataGroup* m_group = nullptr;  // not owned; set before the modal run
  QTreeWidget* GetList() const { return m_list; }
  QComboBox* GetKeyCombo() const { return m_keyCombo; }
  QComboBox* GetCompanionCombo() const { return m_companionCombo; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void FillCombos();
  void OnChoose(int index);
  void ShowRecords(const CString& key);
  void StoreChecks();

  QComboBox* m_keyCombo = nullptr;
  QComboBox* m_companionCombo = nullptr;
  QTreeWidget* m_list = nullptr;
  CString m_currentKey;
};
