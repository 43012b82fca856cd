#pragma once
// What the tests of the run and its windows share: the program's windows
// installed for the run, the language library in use and the folder the
// windows' pictures are saved in to be looked at.
#include <QWidget>
#include <string>

#include "app/shell/shellwindows.h"

namespace runsupport {

// The program's windows, installed for the run controller while this lives.
class ProgramWindows {
 public:
  ProgramWindows() : m_previous(SetRunWindows(&m_windows)) {}
  ~ProgramWindows() { SetRunWindows(m_previous); }
  ProgramWindows(const ProgramWindows&) = delete;
  ProgramWindows& operator=(const ProgramWindows&) = delete;

 private:
  CShellRunWindows m_windows;
  IRunWindows* m_previous;
};

// Loads the language library (9 English, 17 Japanese) and keeps it current.
void UseLanguage(int languageId);

}  // namespace runsupport
