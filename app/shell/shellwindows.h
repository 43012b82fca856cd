#pragma once
// The program's windows as the run controller and the result writer open
// them: the output list, the result display over the main window, the
// progress window and the application's spreadsheet. The program installs
// them at start (SetRunWindows).
#include "app/run/runwindows.h"

class CShellRunWindows : public IRunWindows {
 public:
  BOOL RunOutputSetup(CVELQProject& project) override;
  int SelectOutput(CVELQProject& project) override;
  void ShowResultDisplay(std::unique_ptr<CIdentificationEngine> engine, CVELQInputData& data) override;
  BOOL CloseResultDisplay() override;
  IRunProgress* ShowProgress() override;
  IRunProgress* GetProgress() override;
  void CloseProgress() override;
  CExcelDriver* ConnectSpreadsheet(const char* path, const char* shownName) override;
  void CloseSpreadsheet() override;
};
