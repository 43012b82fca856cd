#pragma once
// A dialog made from a dialog template of the current language library.
//
// The template's top-level widget (a plain QWidget form) fills the dialog;
// the dialog takes its window title. The buttons id1 (IDOK) and id2
// (IDCANCEL) end the dialog through OnOK and OnCancel, as does Escape
// (OnCancel). OnInitDialog runs once, just before the dialog is first shown,
// as the place to bind and fill controls. Whenever it is shown as a window it
// is kept inside its screen's available geometry (placement.h).
//
//   class CMyDlg : public CResourceDialog {
//    public:
//     CMyDlg(QWidget* parent) : CResourceDialog(136, parent) {}
//     BOOL OnInitDialog() override { Item<QTreeWidget>(1031)->...; return TRUE; }
//   };
#include <QDialog>

#include "platform/classlib/types.h"
#include "platform/ui/resources.h"

class CResourceDialog : public QDialog {
 public:
  explicit CResourceDialog(UINT templateId, QWidget* parent = nullptr);

  UINT GetTemplateId() const { return m_templateId; }
  // FALSE when the library held no template of that id (the dialog is empty).
  BOOL HasTemplate() const { return m_form != nullptr; }
  QWidget* GetForm() const { return m_form; }

  QWidget* GetDlgItem(int id) const { return FindControl(this, id); }
  template <class T>
  T* Item(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }

  // Shows the dialog modally: IDOK, IDCANCEL or the code given to EndDialog.
  int DoModal();
  void EndDialog(int result) { done(result); }

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { QDialog::done(1); }
  virtual void OnCancel() { QDialog::done(2); }
  void showEvent(QShowEvent* event) override;

 private:
  UINT m_templateId;
  QWidget* m_form = nullptr;
  bool m_initialised = false;
};
