// The HSEA and swept-axis data windows opened by a host on real elements.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <memory>

#include "datacore/matfunc.h"
#include "datacore/rpmsel.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/file.h"
#include "tests/support/qt_app.h"
#include "tests/support/window_texts.h"
#include "tests/support/test_support.h"
#include "tests/support/pictures.h"
#include "viewers/treectrl.h"
#include "viewers/viewerhost.h"

namespace {

CQxSubsystemTable* Names(std::initializer_list<const char*> names) {
  auto* table = new CQxSubsystemTable;
  for (const char* n : names) table->Add(n);
  return table;
}

// A coupling matrix between two subsystems over three bands. A matrix
// borrows its name tables: they are kept here.
CQxMatFunc* Matrix(CMElement* parent, const char* name = "Coupling") {
  static std::vector<std::unique_ptr<CQxSubsystemTable>> kept;
  kept.emplace_back(Names({"Roof", "Floor"}));
  auto* m = new CQxMatFunc(name, kept.back().get(), kept.back().get(), 3, parent, 5);
  for (unsigned b = 0; b < 3; ++b) {
    m->DataIndex(b) = 100.0 * (b + 1);
    for (unsigned r = 0; r < 2; ++r)
      for (unsigned c = 0; c < 2; ++c) m->GetDataPointer(b)[r * 2 + c] = 1.0 + b + 0.1 * r + 0.01 * c;
  }
  if (parent) parent->AddChild(m);
  return m;
}

// Three speeds, each a table of 11 rows (header and ten bands) and 4 columns.
CQxRpmSelFunc* RunUp(CMElement* parent, const char* name = "Run-up") {
  auto* f = new CQxRpmSelFunc(name, parent, 9);
  if (parent) parent->AddChild(f);
  for (int k = 0; k < 3; ++k) {
    auto* t = new CQxUnfixVecFunc("Speed", Names({"A", "B", "C"}), 10, nullptr, 7);
    for (unsigned b = 0; b < 10; ++b) {
      t->DataIndex(b) = 100.0 * (b + 1);
      for (unsigned s = 0; s < 3; ++s) t->DataValue(b, s) = 1.0 + k * 10 + s + b * 0.5;
    }
    f->AddRpmData(1000.0 * (k + 1), t);
  }
  return f;
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  ViewerWindowTest() : project(std::make_unique<CMElement>("Project", nullptr, 0)) { host.RegisterTemplates(); }
  struct App {
    App() { testing_support::TestApplication(); }
  } app;
  std::unique_ptr<CMElement> project;
  CQxViewerHost host;
  static void Show(CQxViewerWindow& w) {
    w.frame->resize(1000, 480);
    w.frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.frame));
  }
  static QListWidget& List(CQxViewerWindow& w) { return static_cast<CQxListBoxSelectView*>(w.selectView)->GetListBox(); }
  static ChartView& Chart(CQxViewerWindow& w) { return *w.graphView->GetGraphHandle(); }
};

TEST_F(ViewerWindowTest, HseaListsPagesAndShowsTheChosenOne) {
  CQxMatFunc* m = Matrix(project.get());
  auto w = host.OpenHSEA(m);
  ASSERT_NE(w, nullptr);
  Show(*w);
  auto* doc = static_cast<CQxHSEADataTableDoc*>(w->document);
  EXPECT_EQ(doc->GetTitle(), CString("Coupling - Project"));
  ASSERT_EQ(List(*w).count(), 3);
  EXPECT_EQ(w->tableView->GetRows(), 3);
  EXPECT_EQ(w->tableView->GetCols(), 3);
  // Choosing the third page: the frequency index and the other views follow.
  QTest::mouseClick(List(*w).viewport(), Qt::LeftButton, Qt::NoModifier, List(*w).visualItemRect(List(*w).item(2)).center());
  EXPECT_EQ(doc->GetFrequencyIndex(), 2u);
  EXPECT_EQ(w->tableView->GetTextMatrix(1, 1), m->GetTableCellData(1, 1, 2, 3));
  EXPECT_NEAR(Chart(*w).Y(1, 0), 3.01, 1e-9);
  testing_support::CheckTexts(w->frame);
  testing_support::SavePicture(w->frame->grab().toImage(), "hsea_window.png");
  // The chart's menu settings: those of the other families but 3168 off.
  w->graphView->SetGraphMenues();
  EXPECT_EQ(Chart(*w).Property(3168).toInt(), 0);
  EXPECT_EQ(Chart(*w).Property(2656).toInt(), 1);
  // Highlighting with the subset count greys every subset.
  auto* graph = static_cast<CQxHSEADataGraphView*>(w->graphView);
  graph->HighlightSubset(m, 2, 0);
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(255, 0, 0));
  graph->HighlightSubset(m, 2, 2);
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(128, 128, 128));
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(128, 128, 128));
  // Column widths from the longest text: 100 twips a character, either way round.
  auto* table = static_cast<CQxHSEADataTableView*>(w->tableView);
  w->tableView->GetGrid().Cells().SetText(0, 2, "Floor");
  w->tableView->GetGrid().Cells().SetText(1, 2, "1234567");
  w->tableView->GetGrid().Cells().SetText(2, 2, "12");
  table->SetCol(2);
  table->SetColSel(1);
  table->AdjustColumnWidth();
  EXPECT_EQ(table->GetColWidth(2), 700);
  // A page beyond the table's pages shows an empty table.
  doc->SetFrequencyIndex(9);
  doc->UpdateAllViews(w->selectView, 0);
  EXPECT_EQ(w->tableView->GetRows(), 1);
  EXPECT_EQ(Chart(*w).SeriesCount(), 0);
}

TEST_F(ViewerWindowTest, HseaTitleAndPanes) {
  CQxMatFunc* loose = Matrix(nullptr, "Loose");
  std::unique_ptr<CQxMatFunc> owned(loose);
  auto w = host.OpenWindow("HSEA");
  Show(*w);
  auto* frame = static_cast<CQxHSEADataTableFrame*>(w->frame);
  // Before the document has a table, hiding does nothing.
  const QList<int> before = frame->GetSplitter().sizes();
  frame->HideDataSelectPane();
  EXPECT_EQ(frame->GetSplitter().sizes(), before);
  auto* doc = static_cast<CQxHSEADataTableDoc*>(w->document);
  doc->SetTableData(loose);
  EXPECT_EQ(doc->GetTitle(), CString("Loose - "));
  frame->HideDataSelectPane();
  frame->HideDataGraphPane();
  EXPECT_EQ(frame->GetSplitter().sizes()[0], 0);
  EXPECT_EQ(frame->GetSplitter().sizes()[2], 0);
  EXPECT_GT(frame->GetSplitter().sizes()[1], 0);
  // The table deleted while shown: the window empties, nothing is touched.
  owned.reset();
  EXPECT_EQ(doc->GetTableData(), nullptr);
  frame->ActivateFrame();
  EXPECT_EQ(w->tableView->GetRows(), 1);
  EXPECT_EQ(List(*w).count(), 0);
  static_cast<CQxHSEADataTableView*>(w->tableView)->AdjustColumnWidth();
}

TEST_F(ViewerWindowTest, SweptAxisCountsByViewType) {
  CQxRpmSelFunc* f = RunUp(project.get());
  CQxSwAxisTableDoc doc;
  doc.SetRpmSelFunc(f, 0);
  EXPECT_EQ(doc.Get1stIndexCount(), 3);
  EXPECT_EQ(doc.Get2ndIndexCount(), 10);
  EXPECT_EQ(doc.GetSubsetCount(), 3);
  EXPECT_EQ(doc.Get1stIndex(1), 2000.0);
  EXPECT_EQ(doc.Get2ndIndex(2), 300.0);
  EXPECT_EQ(doc.GetValue(1, 2), 3.5);
  {
    testing_support::DecimalCommaLocale comma;  // the cells' texts read the same
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(doc.GetValue(1, 2), 3.5);
  }
  EXPECT_EQ(doc.GetSubsetName(1), CString("B"));
  EXPECT_EQ(doc.GetTableDataType(), CQxTableData::kTypeVector);
  doc.SetViewType(1);
  EXPECT_EQ(doc.Get1stIndexCount(), 10);
  EXPECT_EQ(doc.Get2ndIndexCount(), 3);
  EXPECT_EQ(doc.Get2ndIndexAsString(2), CString("3000"));
  doc.SetCurSel1stIndex(4);  // band 4 across the speeds
  EXPECT_EQ(doc.GetValue(2, 0), 23.0);
  EXPECT_EQ(doc.GetValue(4, 2, 0), 23.0);  // first, second, subset: page 0
  // Indexes beyond the data give nothing rather than reading outside.
  doc.SetViewType(0);
  doc.SetCurSel1stIndex(7);
  EXPECT_EQ(doc.Get2ndIndexCount(), 0);
  EXPECT_EQ(doc.GetValueAsString(0, 0, 3), CString());
  EXPECT_EQ(doc.GetValue(9, 0, 0), 0.0);
  doc.SetViewType(5);
  EXPECT_EQ(doc.Get1stIndexCount(), 0);
  EXPECT_EQ(doc.GetSubsetCount(), 0);
  // Titles: the name, cut after 80 characters.
  CQxRpmSelFunc* longName = RunUp(project.get(), std::string(85, 'r').c_str());
  doc.SetRpmSelFunc(longName, 2);
  EXPECT_EQ(doc.GetTitle(), CString(std::string(80, 'r') + "~"));
}

TEST_F(ViewerWindowTest, SweptAxisWindowColoursPanesAndCopy) {
  CQxRpmSelFunc* f = RunUp(project.get());
  auto w = host.OpenSwAxis(f, 0, 1);
  ASSERT_NE(w, nullptr);
  Show(*w);
  auto* doc = static_cast<CQxSwAxisTableDoc*>(w->document);
  auto* graph = static_cast<CQxSwAxisGraphView*>(w->graphView);
  // The colour list colours the subsets.
  EXPECT_EQ(Chart(*w).SeriesCount(), 3);
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(255, 0, 255));
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(0, 0, 128));
  EXPECT_EQ(Chart(*w).SeriesColor(2), QColor(0, 128, 0));
  EXPECT_EQ(Chart(*w).Y(2, 0), 13.0);
  EXPECT_EQ(graph->m_maxX, 1000.0f);
  // A vector function: only the selection pane collapses.
  EXPECT_EQ(w->frame->GetSplitter().sizes()[0], 0);
  EXPECT_GT(w->frame->GetSplitter().sizes()[2], 0);
  testing_support::CheckTexts(w->frame);
  testing_support::SavePicture(w->frame->grab().toImage(), "swaxis_window.png");
  // A click on one cell selects no curve: every curve takes its colour of
  // the list again, not the chart's own.
  GridView& grid = w->tableView->GetGrid();
  QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(grid.horizontalHeader()->sectionViewportPosition(1) + 10, grid.horizontalHeader()->height() / 2));
  ASSERT_EQ(Chart(*w).SeriesColor(1), QColor(255, 0, 0));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.CellRect(3, 3).center());
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(255, 0, 255));
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(0, 0, 128));
  EXPECT_EQ(Chart(*w).SeriesColor(2), QColor(0, 128, 0));
  EXPECT_EQ(Chart(*w).SeriesLineType(1), 0);
  // A highlighted curve, then one outside the subsets: all grey.
  graph->HighlightSubset(1);
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(255, 0, 0));
  graph->HighlightSubset(3);
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(128, 128, 128));
  // Copy of the table as text: every cell with a tab, CR LF after each row.
  auto* table = static_cast<CQxSwAxisTableView*>(w->tableView);
  GridModel& cells = table->GetGrid().Cells();
  cells.SetRowCount(1);
  cells.SetColumnCount(1);
  cells.SetText(0, 0, "a"), cells.SetText(0, 1, "b"), cells.SetText(1, 0, "c"), cells.SetText(1, 1, "d");
  testing_support::TempDir dir;
  {
    CFile file(dir.file("copy.txt").c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    table->CopyData(ar, 0);
    ar.Close();
  }
  const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(dir.file("copy.txt"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a\tb\t\r\nc\td\t\r\n");
  EXPECT_EQ(doc->GetCellColor(1, 1), 0u);
}

TEST_F(ViewerWindowTest, SweptAxisMatrixListAndPlainTable) {
  CQxRpmSelFunc* f = RunUp(project.get());
  for (int k = 0; k < f->GetRpmCount(); ++k) f->GetRpmData(k)->SetTableDataType(CQxTableData::kTypeMatrix);
  auto w = host.OpenSwAxis(f, 0, 0);
  Show(*w);
  auto* doc = static_cast<CQxSwAxisTableDoc*>(w->document);
  // A matrix function lists the second index ("%g") and collapses the graph pane.
  ASSERT_EQ(List(*w).count(), 10);
  EXPECT_EQ(List(*w).item(2)->text(), "300");
  EXPECT_EQ(w->frame->GetSplitter().sizes()[2], 0);
  EXPECT_GT(w->frame->GetSplitter().sizes()[0], 0);
  // Choosing an entry sets the second index, the table shows its row.
  QTest::mouseClick(List(*w).viewport(), Qt::LeftButton, Qt::NoModifier, List(*w).visualItemRect(List(*w).item(4)).center());
  EXPECT_EQ(doc->GetCurSel2ndIndex(), 4);
  EXPECT_EQ(w->tableView->GetRow(), 5);
  // A plain table: both side panes collapse and the list stays empty.
  for (int k = 0; k < f->GetRpmCount(); ++k) f->GetRpmData(k)->SetTableDataType(CQxTableData::kTypeNone);
  auto plain = host.OpenSwAxis(f, 0, 0);
  Show(*plain);
  EXPECT_EQ(List(*plain).count(), 0);
  EXPECT_EQ(plain->frame->GetSplitter().sizes()[0], 0);
  EXPECT_EQ(plain->frame->GetSplitter().sizes()[2], 0);
}

TEST_F(ViewerWindowTest, SweptAxisGraphDataExtremesAndOwnership) {
  // Values of 0 and -1 only: the largest and smallest y keep their start values.
  auto* f = new CQxRpmSelFunc("Zeros", nullptr, 9);
  auto* t = new CQxUnfixVecFunc("T", Names({"A"}), 2, nullptr, 7);
  t->DataValue(1, 0) = -1.0;
  f->AddRpmData(1000, t);
  {
    auto w = host.OpenWindow("SwAxis");
    auto* doc = static_cast<CQxSwAxisTableDoc*>(w->document);
    doc->SetRpmSelFunc(f, 2);  // ownership 2: not deleted with the document
    doc->UpdateAllViews(nullptr, 0);
    auto* graph = static_cast<CQxSwAxisGraphView*>(w->graphView);
    graph->SetGraphData();
    EXPECT_EQ(graph->m_maxY, -3.4028235e38f);
    EXPECT_EQ(graph->m_minY, 3.4028235e38f);
  }
  EXPECT_TRUE(QfxIsLiveElement(f));
  {
    CQxSwAxisTableDoc doc;
    doc.SetRpmSelFunc(f, 1);  // ownership 1: deleted with the document
  }
  EXPECT_FALSE(QfxIsLiveElement(f));
  // A function deleted elsewhere while an owning document shows it is not deleted twice.
  CQxRpmSelFunc* shown = RunUp(project.get());
  {
    CQxSwAxisTableDoc doc;
    doc.SetRpmSelFunc(shown, 1);
    project->DeleteChild(shown, TRUE);
    EXPECT_EQ(doc.GetRpmSelFunc(), nullptr);
    EXPECT_EQ(doc.Get1stIndexCount(), 0);
  }
}

TEST(ViewerWindowClasses, HseaAndSweptAxisClassesAreCreatableByName) {
  testing_support::TestApplication();
  for (const char* name : {"CQxHSEADataTableDoc", "CQxHSEADataTableFrame", "CQxHSEADataGraphView", "CQxHSEADataSelectView",
                           "CQxHSEADataTableView", "CQxSwAxisTableDoc", "CQxSwAxisTableFrame", "CQxSwAxisGraphView",
                           "CQxSwAxisSelectView", "CQxSwAxisTableView"}) {
    CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name);
    ASSERT_NE(runtimeClass, nullptr) << name;
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    EXPECT_NE(object, nullptr) << name;
  }
}

}  // namespace
