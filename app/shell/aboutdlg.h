#pragma once
// The about box (template 100): the program's file description and version
// and its legal notice, read from the program file's version block.
#include "platform/ui/resourcedialog.h"

// The text of control 1001: file description, then the version text on a
// line of its own. The same in every language.
inline constexpr const char* kAboutTextFormat = "%s\nVersion. %s";

class CAboutDlg : public CResourceDialog {
 public:
  explicit CAboutDlg(QWidget* parent);

 protected:
  BOOL OnInitDialog() override;
};
