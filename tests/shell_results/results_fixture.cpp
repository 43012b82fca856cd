#include "tests/shell_results/results_fixture.h"

#include <QApplication>
#include <QPixmap>
#include <memory>

#include "app/model/paths.h"
#include "app/model/project.h"
#include "platform/automation/factory.h"
#include "platform/system/language.h"
#include "tests/support/modal_windows.h"
#include "tests/support/qt_app.h"

namespace resultstest {
namespace {

using enginetest::CFakeSpreadsheet;

constexpr CLSID kSpreadsheetClassId = {0x7a1e0003, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x03}};

}  // namespace

void UseLanguage(int languageId) {
  std::string error;
  auto library = CLanguageLibrary::Load(languageId, &error);
  ASSERT_TRUE(library) << error;
  AfxSetResourceLibrary(std::move(library));
}

// Deferred deletions are sent explicitly because processEvents alone does not carry out those
// posted at the current event loop level.
void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

void ResultsTest::SetUp() {
  testing_support::TestApplication();
  UseLanguage(9);
  // Being static, the factory is constructed by the first test and serves the later ones in the
  // same process.
  static COleObjectFactory spreadsheet(kSpreadsheetClassId, RUNTIME_CLASS(CFakeSpreadsheet), TRUE,
                                       "Excel.Application");
  // The document first: a new document forgets the project file's path, which
  // the engine's working copies are placed beside.
  m_doc = std::make_unique<CVELQDoc>();
  ASSERT_TRUE(m_doc->OnNewDocument());
  EngineTest::SetUp();
  m_doc->GetProject()->GetFrequencyLabels() = m_labels;
  ASSERT_FALSE(GetProjectFilePath().IsEmpty());
}

void ResultsTest::TearDown() {
  EXPECT_EQ(testing_support::CancelPendingModals(), 0) << "a modal window the test waited for never opened";
  // Deleting the tuning window must also take its chart windows along; the two checks below fail
  // if either is left.
  if (CMaterialTuningDlg* open = CMaterialTuningDlg::GetOpen()) delete open;
  FlushDeletes();
  EXPECT_EQ(CResultChartDlg::GetWindow(0), nullptr);
  EXPECT_EQ(CResultChartDlg::GetWindow(1), nullptr);
  m_doc.reset();
  EngineTest::TearDown();
}

CVELQInputData* ResultsTest::IdentifiedCase(const char* name) {
  // The truth is computed once per test object, so further cases in a test share the same spectra
  // and start file.
  if (m_start.empty()) {
    const std::string truth = WriteOrvel("truth.orvel", [](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
    });
    ComputeTruth(truth, 0, m_base, m_working, &m_absorption, &m_il);
    m_start = WriteOrvel("start.orvel", [](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
      SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "areaDensity", "6");
      SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "density", "3000");
    });
  }
  const std::string& start = m_start;
  CVELQInputData* data = AddCase(name, start);
  data->SetCalcMethod(0);
  // Here index 0 is absorption and 1 is IL, the reverse of the chart windows, where GetWindow(0)
  // is IL.
  data->Exp(0) = m_absorption;
  data->Exp(1) = m_il;
  data->TargetSPL(0) = m_base;
  data->TargetSPL(1) = m_working;
  data->SetFm1Cyc(2);
  data->SetFm1PS(8);
  data->SetFm2Cyc(2);
  data->SetYfCyc(0);
  InsertFibreAndHeavyLayer(data, start);
  {
    CIdentificationEngine engine(data);
    const BOOL ok = engine.Run();
    for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
    EXPECT_TRUE(ok);
  }
  // The fibre's Young's modulus may be tuned, and its spectrum column is there.
  CMaterialRecord fibre = data->GetMaterial(0);
  fibre.param[2].upperBound = "1e6";
  fibre.param[2].lowerBound = "1e3";
  data->SetMaterial(0, fibre);
  SheetTable& out = data->GetResultGroup()->GetTable();
  // Row 6 holds the column's name and band b stands in row 7 + b, so the third band is in row 9.
  out.SetCell(6, 74, fibre.text[3] + fibre.text[4]);
  for (int b = 0; b < m_labels.GetCount(); ++b) out.SetCell(7 + b, 74, "50000.000000");
  return data;
}

// Any message raised while opening fails the test and is taken off the list, so later checks see
// only their own. The result can be null, which callers must test.
CMaterialTuningDlg* ResultsTest::OpenDisplay(CVELQInputData* data) {
  CMaterialTuningDlg* tuning =
      CMaterialTuningDlg::OpenResultDisplay(std::make_unique<CIdentificationEngine>(data), *data, nullptr);
  for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
  QApplication::processEvents();
  return tuning;
}

}  // namespace resultstest
