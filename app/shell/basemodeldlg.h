#pragma once
// The choice of a case's base model: one of the two model templates shipped
// with the program (random or normal incidence) or a model file of the user.
#include "platform/classlib/cstring.h"
#include "platform/ui/resourcedialog.h"

class CBaseModelDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 138;
  enum Choice : int { kRandomIncidence = 0, kNormalIncidence = 1, kUserFile = 2 };

  explicit CBaseModelDlg(QWidget* parent = nullptr);

  // Set before the modal run, read after IDOK.
  int m_choice = -1;
  CString m_userPath;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnBrowse();
};
