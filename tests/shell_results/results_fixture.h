#pragma once
// What the tests of the result display share: a case identified by the
// engine against the stand-ins (a fibre's flow resistivity and a heavy
// layer's area density fitted, measured absorption and IL from a model of
// known parameters), a spreadsheet that answers what the display asks of it,
// the language library in use, and the folder the windows' pictures go to.
#include <QWidget>
#include <string>

#include "app/model/velqdoc.h"
#include "app/shell/materialtuningdlg.h"
#include "tests/app_engine/engine_fixture.h"

namespace resultstest {

using enginetest::Json;

class ResultsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The identified case; its OUTPUT sheet names the fibre's Young's-modulus
  // spectrum column (the record's key texts 3 and 4, "GW16_E") at column 74,
  // and the fibre's Young's modulus has bounds (so it can be tuned).
  // Cases of one test need names of their own.
  CVELQInputData* IdentifiedCase(const char* name = "Tuned");
  // The result display of the case over no parent.
  CMaterialTuningDlg* OpenDisplay(CVELQInputData* data);
  // The OUTPUT cell of the case as a number.
  static double OutValue(CVELQInputData* data, int row, int col) { return TextToDouble(Out(data, row, col)); }
  // The measured spectra the case was given.
  CArray<double> m_absorption, m_il;
  // The program's document, whose project has the same bands (the spectrum
  // table takes them from there).
  std::unique_ptr<CVELQDoc> m_doc;

 private:
  CArray<double> m_base, m_working;
  std::string m_start;
};

// Loads the language library (9 English, 17 Japanese) and keeps it current.
void UseLanguage(int languageId);
// Lets every window that was closed go (their deferred deletion).
void FlushDeletes();

}  // namespace resultstest
