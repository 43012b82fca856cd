// Pictures of the viewer windows at the size of a window on a 1280 x 1024
// screen, in English and in Japanese, with the language library's forms:
// every text whole and with its glyphs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "datacore/matfunc.h"
#include "datacore/rpmsel.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/classlib/document.h"
#include "platform/system/language.h"
#include "platform/ui/resources.h"
#include "tests/support/qt_app.h"
#include "tests/support/window_texts.h"
#include "tests/support/pictures.h"
#include "viewers/treectrl.h"
#include "viewers/viewerhost.h"

namespace {

// A window that fills a 1280 x 1024 screen but for its frame and a panel.
constexpr QSize kWindow(1280, 960);

// The names the pictures show, in the picture's language.
struct Names {
  const char* project;
  const char* spectra;
  // Each entry becomes one column of a spectra table, in this order. The swept-axis picture takes
  // the first three, so both languages need at least three.
  std::vector<const char*> series;
  const char* run;
  const char* coupling;
  std::vector<const char*> subsystems;
};

const Names kEnglish{"Door trim 2026",
                     "Insertion loss",
                     {"Measured", "Identified", "Recalculated", "Difference Exp-VELQ", "Difference Exp-Mod"},
                     "Engine run-up, cabin microphone",
                     "Coupling loss factors",
                     {"Roof liner", "Floor front", "Floor rear", "Dash panel", "Door trim left"}};
const Names kJapanese{"ドアトリム 2026",
                      "挿入損失",
                      {"実測", "同定", "再計算", "差 実測-VELQ", "差 実測-修正"},
                      "エンジン回転上昇 (車室マイク)",
                      "結合損失係数",
                      {"ルーフライナー", "フロア前", "フロア後", "ダッシュパネル", "ドアトリム左"}};

// The table is allocated here and handed over as a bare pointer, so the caller has to see to its
// lifetime; the coupling matrix, for one, only borrows it.
CQxSubsystemTable* Table(const std::vector<const char*>& names) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : names) table->Add(name);
  return table;
}

constexpr double kBands[] = {100,  125,  160,  200,  250,  315,  400,  500,  630,  800,  1000,
                             1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
constexpr unsigned kBandCount = std::size(kBands);

// Spectra over the 21 third-octave bands from 100 Hz, one band missing.
CQxUnfixVecFunc* Spectra(const char* name, const std::vector<const char*>& series, CMElement* parent, double offset) {
  auto* f = new CQxUnfixVecFunc(name, Table(series), kBandCount, parent, 7);
  for (unsigned b = 0; b < kBandCount; ++b) {
    f->DataIndex(b) = kBands[b];
    // A straight line over the logarithm of the frequency, 2.5 apart per series: with offset 20,
    // the third series at 1000 Hz is 20 + 12 + 5 = 37.
    for (unsigned s = 0; s < series.size(); ++s) f->DataValue(b, s) = offset + 12 * std::log10(kBands[b] / 100.0) + 2.5 * s;
  }
  // Band 7 is 500 Hz. The end window test looks for this gap in the table, so moving it means
  // changing the cell checked there.
  f->DataValue(7, 0) = std::numeric_limits<double>::quiet_NaN();
  // Without a parent the function stays unattached, and the caller hands it on, as the run-ups do
  // with AddRpmData.
  if (parent) parent->AddChild(f);
  return f;
}

// The parameter is the language number: 17 selects the Japanese names and file suffix, every other
// value the English ones.
class ViewerPictureTest : public ::testing::TestWithParam<int> {
 protected:
  ViewerPictureTest() : names(GetParam() == 17 ? kJapanese : kEnglish) {
    testing_support::TestApplication();
    // The language has to be in place before a test opens a window, since the forms come from this
    // library. The one it replaces is kept for the destructor to put back.
    m_previous = AfxSetResourceLibrary(CLanguageLibrary::Load(GetParam()));
    EXPECT_TRUE(AfxGetResourceLibrary());
    project = std::make_unique<CMElement>(names.project, nullptr, 0);
    host.RegisterTemplates();
  }
  // The body runs before the members are destroyed, so the host and the project go with the
  // previous library already back.
  ~ViewerPictureTest() override { AfxSetResourceLibrary(std::move(m_previous)); }

  QString Suffix() const { return GetParam() == 17 ? "jpn" : "eng"; }

  // Shows the window at its size, checks its texts and keeps its picture.
  void Look(QWidget* window, const QString& name, QSize size = kWindow) {
    window->resize(size);
    window->show();
    // A failed assertion leaves only this function; the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Layout and paint events still waiting are handled first, so that the text check and the
    // picture see the finished window.
    QApplication::processEvents();
    testing_support::CheckTexts(window);
    testing_support::SavePicture(window->grab().toImage(), name + "-" + Suffix() + ".png");
  }
  // The views are made from the language library's forms.
  static void ExpectForms(CQxViewerWindow& w) {
    // Comparing addresses shows that the control with the form's number is the very grid the view
    // works with, not a second one.
    EXPECT_EQ(FindControl(w.tableView, 11307), &w.tableView->GetGrid());
    if (auto* list = dynamic_cast<CQxListBoxSelectView*>(w.selectView)) {
      EXPECT_EQ(FindControl(list, 11306), &list->GetListBox());
    }
  }

  Names names;
  std::unique_ptr<CMElement> project;
  CQxViewerHost host;

 private:
  std::unique_ptr<CLanguageLibrary> m_previous;
};

TEST_P(ViewerPictureTest, EndWindow) {
  auto w = host.OpenEND(Spectra(names.spectra, names.series, project.get(), 20));
  ExpectForms(*w);
  Look(w->frame, "viewer-end");
  // Row 0 is the header, so band 7 stands in row 8; column 1 holds the first series.
  EXPECT_EQ(w->tableView->GetTextMatrix(8, 1), CString("---"));
}

TEST_P(ViewerPictureTest, RmvWindow) {
  auto* run = new CQxRpmSelFunc(names.run, project.get(), 9);
  project->AddChild(run);
  // Speeds 1500 to 4500, each spectrum 10 above the one before, so the curves of different speeds
  // stay apart.
  for (int k = 0; k < 4; ++k) run->AddRpmData(1500.0 + 1000 * k, Spectra(names.spectra, names.series, nullptr, 10.0 * k));
  auto w = host.OpenRMV(run);
  ExpectForms(*w);
  Look(w->frame, "viewer-rmv");
}

TEST_P(ViewerPictureTest, HseaWindow) {
  CQxSubsystemTable* subsystems = Table(names.subsystems);
  // The project belongs to the fixture and outlives this test body, while the names end with it.
  // The matrix must therefore be deleted by hand before the end.
  std::unique_ptr<CQxSubsystemTable> kept(subsystems);
  auto* m = new CQxMatFunc(names.coupling, subsystems, subsystems, kBandCount, project.get(), 5);
  project->AddChild(m);
  const unsigned n = subsystems->GetCount();
  for (unsigned b = 0; b < kBandCount; ++b) {
    m->DataIndex(b) = kBands[b];
    // Cells lie row by row, n to a row: row 1, column 0 at 100 Hz gets 0.01 * 2 / 1 = 0.02, and a
    // tenth of that at 10000 Hz.
    for (unsigned r = 0; r < n; ++r)
      for (unsigned c = 0; c < n; ++c) m->GetDataPointer(b)[r * n + c] = 0.01 * (1 + r) / (1 + c) / std::sqrt(kBands[b] / 100.0);
  }
  auto w = host.OpenHSEA(m);
  ExpectForms(*w);
  Look(w->frame, "viewer-hsea");
  project->DeleteChild(m, TRUE);  // before the names it borrows go
}

TEST_P(ViewerPictureTest, SweptAxisWindow) {
  auto* run = new CQxRpmSelFunc(names.run, project.get(), 9);
  project->AddChild(run);
  for (int k = 0; k < 8; ++k) {
    const std::vector<const char*> three(names.series.begin(), names.series.begin() + 3);
    run->AddRpmData(1000.0 + 500 * k, Spectra(names.spectra, three, nullptr, 5.0 + 2 * k));
  }
  auto w = host.OpenSwAxis(run, 1, 10);
  ExpectForms(*w);
  Look(w->frame, "viewer-swaxis");
}

TEST_P(ViewerPictureTest, ElementTreeView) {
  struct Document : CDocument {
  } document;
  // Declared after the document, so the view is destroyed before the document it points to.
  CMElementTreeView view;
  view.SetDocument(&document);
  view.OnInitialUpdate();
  for (const char* subsystem : names.subsystems) {
    auto* branch = new CMElement(subsystem, project.get(), 1);
    project->AddChild(branch);
    Spectra(names.spectra, names.series, branch, 20);
    auto* run = new CQxRpmSelFunc(names.run, branch, 9);
    branch->AddChild(run);
  }
  view.AddElement(project.get(), FALSE);
  view.expandAll();
  // The spectra were added to each branch before the run-up, so this is the spectra entry of the
  // second subsystem.
  view.HighlightItem(project->GetChild(1)->GetChild(0));
  // The tree is a pane of a window on the screen.
  Look(&view, "viewer-tree", QSize(360, kWindow.height()));
}

INSTANTIATE_TEST_SUITE_P(Languages, ViewerPictureTest, ::testing::Values(9, 17),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 17 ? "Japanese" : "English"; });

}  // namespace
