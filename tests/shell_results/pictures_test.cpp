// Pictures of the result display to look at, in English and in Japanese:
// both chart windows after one tuning step (so that every series shows) and
// the tuning window with its grid.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QRegularExpression>

#include "platform/ui/chartview.h"
#include "platform/system/messages.h"
#include "platform/ui/gridview.h"
#include "tests/support/pictures.h"
#include "tests/shell_results/results_fixture.h"
#include "tests/support/library_texts.h"
#include "tests/support/window_texts.h"

namespace resultstest {
namespace {

class ResultPicturesTest : public ResultsTest {
 protected:
  void TearDown() override {
    ResultsTest::TearDown();
    UseLanguage(9);
  }
};

// Each window after the language was switched to the one pictured, from the
// other; in Japanese none shows a text that the Japanese library does not hold.
TEST_F(ResultPicturesTest, BothChartWindowsAndTheTuningWindowInBothLanguages) {
  for (int language : {9, 17}) {
    UseLanguage(language == 9 ? 17 : 9);
    UseLanguage(language);
    const std::string suffix = language == 9 ? "eng" : "jpn";
    CVELQInputData* data = IdentifiedCase(language == 9 ? "PictureEng" : "PictureJpn");
    CMaterialTuningDlg* tuning = OpenDisplay(data);
    ASSERT_TRUE(tuning);
    // What the windows show of the case: its materials' keys.
    QStringList shownData;
    for (int m = 0; m < data->GetMaterialCount(); ++m)
      for (const CString& key : data->GetMaterial(m).text) shownData << QString::fromUtf8(key.GetString());
    const auto walk = [&](QWidget* window) {
      if (language == 17) {
        EXPECT_EQ(testing_support::TextsOutsideLibrary(window, 17, shownData).join(" | ").toStdString(), "")
            << window->windowTitle().toStdString();
      }
    };
    GridView* grid = tuning->GetGrid();
    grid->Cells().SetText(12, CMaterialTuningDlg::kColTuned, "8000");
    tuning->OnRecalculate();
    ASSERT_TRUE(testing_support::TakeMessages().empty());
    for (int i = 0; i < 2; ++i) {
      CResultChartDlg* window = CResultChartDlg::GetWindow(i);
      ASSERT_TRUE(window);
      window->GetChart()->Refresh();
      const QString picture = QString::fromStdString((i == 0 ? "result_chart_il_" : "result_chart_alpha_") + suffix + ".png");
      EXPECT_TRUE(testing_support::SavePicture(window, picture));
      walk(window);
      testing_support::CheckTexts(window);
      EXPECT_FALSE(QImage(testing_support::PicturePath(picture)).isNull());
      // The chart and the table fit the window.
      EXPECT_LE(window->GetChart()->geometry().right(), window->width());
      EXPECT_LE(window->GetGrid()->geometry().bottom(), window->height());
    }
    const QString picture = QString::fromStdString("material_tuning_" + suffix + ".png");
    EXPECT_TRUE(testing_support::SavePicture(tuning, picture));
    walk(tuning);
    testing_support::CheckTexts(tuning);
    EXPECT_FALSE(QImage(testing_support::PicturePath(picture)).isNull());
    // Every button's caption fits its button.
    for (int id : {int(IDOK), int(IDCANCEL), int(CMaterialTuningDlg::IDC_RECALCULATE), int(CMaterialTuningDlg::IDC_COPY_FINAL_VALUES)}) {
      auto* button = tuning->Item<QAbstractButton>(id);
      ASSERT_TRUE(button) << id;
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width()) << suffix << " " << id;
    }
    // Headers are broken only between words; parameter labels stay on one line.
    const GridModel& cells = grid->Cells();
    const UINT headerIds[] = {5029, 5016, 5017, 5018, 0, 5021, 5022, 5023, 5024, 5025, 5074, 5075, 5079};
    const QRegularExpression spaces("\\s+");
    for (int c = 0; c <= CMaterialTuningDlg::kColumnCount; ++c) {
      if (!headerIds[c]) continue;
      EXPECT_EQ(cells.Text(0, c).split(spaces), QString::fromUtf8(LoadText(headerIds[c]).GetString()).split(spaces))
          << suffix << " header of column " << c;
    }
    const QFontMetrics metrics = grid->fontMetrics();
    for (int row = 1; row <= CMaterialTuningDlg::kRowsPerRecord; ++row) {
      const QString label = cells.Text(row, CMaterialTuningDlg::kColParameter);
      EXPECT_LE(metrics.horizontalAdvance(label) + 8, grid->ColumnWidth(CMaterialTuningDlg::kColParameter))
          << suffix << " " << label.toStdString();
    }
    tuning->DestroyWindow();
    FlushDeletes();
  }
}

}  // namespace
}  // namespace resultstest
