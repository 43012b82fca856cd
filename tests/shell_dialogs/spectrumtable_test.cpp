// The spectrum table of result tuning: values pasted from a spreadsheet run
// along the bands whatever the line ends, reset and the reference value, and
// values left as shown keep their digits.
#include <QApplication>
#include <QTest>

#include "app/engine/identificationengine.h"
#include "app/shell/spectrumtabledlg.h"
#include "platform/system/clipboard.h"
#include "platform/ui/gridview.h"
#include "tests/shell_dialogs/dialog_fixture.h"

namespace dialogtest {
namespace {

constexpr int kColumn = 74;

class SpectrumTableTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    data = AddCase("A");
    engine = std::make_unique<CIdentificationEngine>(data);
    CCalcWorkbook& book = engine->GetWorkbook();
    book.SetCase(data);
    book.SetMinimumOutputSize(7 + s_labels.GetCount(), kColumn + 1);
    ASSERT_TRUE(book.Open(TRUE));
    book.SetCell(6, kColumn, "E_Wool");
    for (int b = 0; b < s_labels.GetCount(); ++b) book.SetCell(7 + b, kColumn, CString::Formatted("%.17g", 1e5 + b / 3.0));
  }
  std::unique_ptr<CSpectrumTableDlg> Open(bool reference = false) {
    auto dialog = std::make_unique<CSpectrumTableDlg>(engine.get(), "E_Wool");
    if (reference) {
      dialog->m_useReference = TRUE;
      dialog->m_referenceValue = 3.5;
    }
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  // Pastes text at band (1-based) with the paste button.
  static void PasteAt(CSpectrumTableDlg& dialog, int band, const char* text) {
    WriteClipboardText(text);
    dialog.GetGrid()->SelectBlock(1, band, 1, band);
    Click(&dialog, 1012);
  }
  static QString Cell(CSpectrumTableDlg& dialog, int band) { return dialog.GetGrid()->Cells().Text(1, band); }

  CVELQInputData* data = nullptr;
  std::unique_ptr<CIdentificationEngine> engine;
};

TEST_F(SpectrumTableTest, PastedColumnsRunAlongTheBands) {
  auto dialog = Open();
  const int n = s_labels.GetCount();
  ASSERT_EQ(dialog->GetGrid()->Cells().ColumnCount(), n);
  EXPECT_EQ(dialog->GetGrid()->Cells().Text(0, 1), QString(s_labels.GetAt(0).GetString()));
  EXPECT_FALSE(dialog->GetDlgItem(1012)->isEnabled());  // nothing selected
  const struct {
    const char* text;
    int band;
    std::vector<QString> expected;  // bands band, band + 1, ...
  } cases[] = {
      {"1\r\n2\r\n3\r\n", 1, {"1", "2", "3", "100001"}},
      {"1\r\n2\r\n3", 1, {"1", "2", "3", "100001"}},  // the last line without an end counts
      {"1\n2\n3\n", 1, {"1", "2", "3", "100001"}},
      {"1\r2\r3", 1, {"1", "2", "3", "100001"}},
      {"4\t5\r\n", 2, {"4", "100000.6666667"}},  // one data row: the 5 is dropped
      {"0.1\n", 1, {"0.1"}},
      {"abc\n", 1, {"0"}},
      {"\n7\n", 1, {"", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Click(dialog.get(), 1014);  // reset
    PasteAt(*dialog, c.band, c.text);
    for (size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(Cell(*dialog, c.band + static_cast<int>(k)), c.expected[k]) << k;
  }
  // Lines beyond the last band are dropped.
  PasteAt(*dialog, n, "8\n9\n");
  EXPECT_EQ(Cell(*dialog, n), "8");
  // The cells cannot be typed into.
  dialog->GetGrid()->setFocus();
  dialog->GetGrid()->SetCurrentCell(1, 3);
  QTest::keyClicks(dialog->GetGrid(), "55");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(Cell(*dialog, 3), "100000.6666667");
}

TEST_F(SpectrumTableTest, OkReadsTheRowAndUntouchedValuesKeepTheirDigits) {
  auto dialog = Open();
  const CArray<double> loaded = dialog->m_values;
  PasteAt(*dialog, 2, "250000\n\n");  // band 2 set, band 3 emptied
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(dialog->m_values[1], 250000.0);
  EXPECT_EQ(dialog->m_values[2], 0.0);
  EXPECT_EQ(dialog->m_values[0], loaded[0]);
  EXPECT_EQ(dialog->m_values[4], loaded[4]);  // 100001.3333... shown with 13 digits, kept whole
  EXPECT_EQ(dialog->m_values.GetSize(), s_labels.GetCount());

  // Cancel keeps the loaded values.
  auto cancelled = Open();
  PasteAt(*cancelled, 1, "9\n");
  Click(cancelled.get(), 2);
  EXPECT_EQ(cancelled->m_values[0], loaded[0]);
}

// A locale with a decimal comma changes no pasted value.
TEST_F(SpectrumTableTest, PastedValuesKeepTheirDecimalPointInADecimalCommaLocale) {
  testing_support::DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active());
  auto dialog = Open();
  PasteAt(*dialog, 1, "0.25\n1.5e5\n");
  EXPECT_EQ(Cell(*dialog, 1), "0.25");
  EXPECT_EQ(Cell(*dialog, 2), "150000");
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(dialog->m_values[0], 0.25);
  EXPECT_EQ(dialog->m_values[1], 150000.0);
}

TEST_F(SpectrumTableTest, TheReferenceValueFillsEveryBandAgainOnReset) {
  auto dialog = Open(true);
  for (int b = 1; b <= s_labels.GetCount(); ++b) EXPECT_EQ(Cell(*dialog, b), "3.5") << b;
  PasteAt(*dialog, 1, "9\n");
  Click(dialog.get(), 1014);
  EXPECT_EQ(Cell(*dialog, 1), "3.5");
  Click(dialog.get(), 1);
  for (int b = 0; b < s_labels.GetCount(); ++b) EXPECT_EQ(dialog->m_values[b], 3.5) << b;
}

}  // namespace
}  // namespace dialogtest
