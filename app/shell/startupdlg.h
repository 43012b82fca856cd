#pragma once
// The start-up dialog (template 109): a new project, an open dialog, and
// the recent files. It closes with OK only once the application has a
// document.
#include "platform/ui/resourcedialog.h"

class CIconButton;
class QTreeWidget;

class CStartupDlg : public CResourceDialog {
 public:
  explicit CStartupDlg(QWidget* parent);

  QTreeWidget* GetRecentList() const;
  CIconButton* GetButton(int id) const;
  void FillRecentList();

  void OnNew();
  void OnOpen();
  void OnOpenRecent();

 protected:
  BOOL OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CIconButton* m_new = nullptr;
  CIconButton* m_open = nullptr;
  CIconButton* m_openRecent = nullptr;
};
