#pragma once
// The about box (template 100): the program's file description and version
// and its legal notice, read from the program file's version block.
#include "platform/ui/resourcedialog.h"

class CAboutDlg : public CResourceDialog {
 public:
  explicit CAboutDlg(QWidget* parent);

 protected:
  BOOL OnInitDialog() override;
};
