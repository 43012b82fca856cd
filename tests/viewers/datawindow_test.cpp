// The END and RMV data windows opened by a host on real data-core elements,
// driven as a user drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineSeries>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QDialog>
#include <QTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <memory>

#include "datacore/rpmsel.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/support/qt_app.h"
#include "tests/support/window_texts.h"
#include "tests/support/pictures.h"
#include "viewers/viewerhost.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A vector function of spectra (three unless named) over six third-octave bands.
CQxUnfixVecFunc* Spectra(const char* name, CMElement* parent, double offset, unsigned bands = 6,
                         const QStringList& subsystems = {"Exp.", "VELQ", "Mod."}) {
  auto* names = new CQxSubsystemTable;
  for (const QString& subsystem : subsystems) names->Add(subsystem.toStdString().c_str());
  auto* f = new CQxUnfixVecFunc(name, names, bands, parent, 7);
  const double centres[] = {100, 125, 160, 200, 250, 315, 400, 500};
  for (unsigned b = 0; b < bands; ++b) {
    f->DataIndex(b) = centres[b % 8] * (1 + b / 8);
    for (int s = 0; s < static_cast<int>(names->GetCount()); ++s) f->DataValue(b, s) = offset + 10.0 * s + b;
  }
  if (bands > 3) f->DataValue(3, 0) = kNaN;  // a missing value
  if (parent) parent->AddChild(f);
  return f;
}

class DataWindowTest : public ::testing::Test {
 protected:
  DataWindowTest() : project(std::make_unique<CMElement>("Project", nullptr, 0)) { host.RegisterTemplates(); }
  struct App {
    App() { testing_support::TestApplication(); }
  } app;
  std::unique_ptr<CMElement> project;
  CQxViewerHost host;

  static QTreeWidget& List(CQxViewerWindow& w) { return static_cast<CQxListSelectView*>(w.selectView)->GetListCtrl(); }
  static ChartView& Chart(CQxViewerWindow& w) { return *w.graphView->GetGraphHandle(); }
  static void Show(CQxViewerWindow& w) {
    w.frame->resize(1000, 480);
    w.frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.frame));
  }
  static void ClickListItem(CQxViewerWindow& w, int i) {
    QTreeWidget& list = List(w);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.topLevelItem(i)).center());
  }
};

TEST_F(DataWindowTest, EndWindowOpensOnATableAndFillsListTableAndChart) {
  CQxUnfixVecFunc* il = Spectra("IL spectra", project.get(), 20);
  auto w = host.OpenEND(il);
  ASSERT_NE(w, nullptr);
  Show(*w);
  EXPECT_EQ(w->document->GetTitle(), CString("IL spectra - Project"));
  EXPECT_EQ(List(*w).topLevelItemCount(), 3);
  EXPECT_EQ(w->tableView->GetRows(), 7);
  EXPECT_EQ(w->tableView->GetCols(), 4);
  EXPECT_EQ(w->tableView->GetTextMatrix(0, 2), CString("VELQ"));
  EXPECT_EQ(Chart(*w).SeriesCount(), 3);
  EXPECT_EQ(Chart(*w).PointCount(), 6);
  EXPECT_TRUE(std::isnan(Chart(*w).Y(0, 3)));  // the missing value is a gap
  EXPECT_EQ(w->tableView->GetTextMatrix(4, 1), CString("---"));  // and shown as missing in the table
  EXPECT_EQ(w->tableView->GetTextMatrix(4, 2), il->GetTableCellData(4, 2, 0, 3));
  EXPECT_EQ(Chart(*w).Y(1, 2), 32.0);
  // Opening selected the first subset everywhere (hint 0 from the document).
  EXPECT_TRUE(List(*w).topLevelItem(0)->isSelected());
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(255, 0, 0));
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(128, 128, 128));
  EXPECT_EQ(w->tableView->GetCol(), 1);
  EXPECT_EQ(w->tableView->GetRowSel(), 6);
  testing_support::CheckTexts(w->frame);
  testing_support::SavePicture(w->frame->grab().toImage(), "end_window.png");
}

TEST_F(DataWindowTest, SelectionInOneViewMovesTheOthers) {
  auto w = host.OpenEND(Spectra("IL", project.get(), 20));
  Show(*w);
  // The list: table and chart follow.
  ClickListItem(*w, 2);
  EXPECT_EQ(Chart(*w).SeriesColor(2), QColor(255, 0, 0));
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(128, 128, 128));
  EXPECT_EQ(Chart(*w).SeriesLineType(2), 11);
  EXPECT_EQ(w->tableView->GetCol(), 3);
  EXPECT_EQ(w->tableView->GetRow(), 1);
  EXPECT_EQ(w->tableView->GetRowSel(), 6);
  // The table: a click on a column's header selects it; list and chart follow.
  GridView& grid = w->tableView->GetGrid();
  QHeaderView* header = grid.horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
  EXPECT_TRUE(List(*w).topLevelItem(1)->isSelected());
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(255, 0, 0));
  // A click on a single cell selects no subset: the chart shows every subset plainly.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.CellRect(2, 2).center());
  EXPECT_NE(Chart(*w).SeriesColor(1), QColor(255, 0, 0));
}

// A column header clicked while the table is scrolled down (the first
// visible row becomes current, not the first row) still selects the subset.
TEST_F(DataWindowTest, HeaderClickOnAScrolledTableSelectsTheSubset) {
  auto w = host.OpenEND(Spectra("Long", project.get(), 20, 80));
  Show(*w);
  GridView& grid = w->tableView->GetGrid();
  w->tableView->SetTopRow(30);
  ASSERT_GT(grid.rowAt(0), 0);
  QHeaderView* header = grid.horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
  EXPECT_TRUE(List(*w).topLevelItem(1)->isSelected());
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(255, 0, 0));
  // A block of rows that leaves out the first row, or ends one row short of
  // the last, is no whole column; one from the first row to the last is.
  const struct {
    int top, bottom;
    bool whole;
  } blocks[] = {{2, 80, false}, {1, 79, false}, {1, 80, true}};
  for (const auto& block : blocks) {
    SCOPED_TRACE(testing::Message() << "rows " << block.top << " to " << block.bottom);
    w->tableView->SelectCell(-1, 0);
    EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(255, 0, 0));
    grid.SelectBlock(block.top, 3, block.bottom, 3);
    w->tableView->UpdateGraphView();
    EXPECT_EQ(Chart(*w).SeriesColor(2) == QColor(255, 0, 0), block.whole);
    EXPECT_NE(Chart(*w).SeriesColor(0), QColor(255, 0, 0));
  }
}

// A header click on a column the table shows only in part: the press
// scrolls the column into view and the release lands on another; the list
// and the chart follow the column all the same.
TEST_F(DataWindowTest, HeaderClickOnAPartlyShownColumnMovesListAndChart) {
  auto w = host.OpenEND(Spectra("IL", project.get(), 20, 6, {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"}));
  Show(*w);
  GridView& grid = w->tableView->GetGrid();
  for (int c = 1; c <= 5; ++c) grid.SetColumnWidth(c, 200);
  grid.setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);  // scrolls by whole columns
  QApplication::processEvents();
  QHeaderView* header = grid.horizontalHeader();
  const int shown = header->viewport()->width() - header->sectionViewportPosition(2);
  ASSERT_GT(shown, 10);
  ASSERT_LT(shown, header->sectionSize(2));  // the third column is cut by the view's edge
  const QPoint at(header->viewport()->width() - 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_NE(header->logicalIndexAt(at), 2);  // the column moved from under the mouse
  EXPECT_EQ(w->tableView->GetCol(), 3);
  EXPECT_EQ(w->tableView->GetRowSel(), 6);
  EXPECT_TRUE(List(*w).topLevelItem(2)->isSelected());
  EXPECT_EQ(Chart(*w).SeriesColor(2), QColor(255, 0, 0));
  EXPECT_EQ(Chart(*w).SeriesColor(0), QColor(128, 128, 128));
}

TEST_F(DataWindowTest, TitlesAreCutAfterEightyCharacters) {
  struct Case {
    std::string name;
    bool parent;
    std::string title;
  } cases[] = {
      {"Solo", false, "Solo"},
      {std::string(70, 'a'), true, std::string(70, 'a') + " - Project"},  // 80 exactly
      {std::string(71, 'a'), true, std::string(71, 'a') + " - Projec~"},
      {std::string(100, 'b'), false, std::string(80, 'b') + "~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* table = Spectra(c.name.c_str(), c.parent ? project.get() : nullptr, 0);
    std::unique_ptr<CQxTableData> owned(c.parent ? nullptr : table);
    auto w = host.OpenEND(table);
    EXPECT_EQ(w->document->GetTitle(), CString(c.title));
  }
  // Characters, not bytes: a Japanese name is cut after 80 characters.
  std::string japanese;
  for (int i = 0; i < 90; ++i) japanese += "音";
  auto* table = Spectra(japanese.c_str(), nullptr, 0);
  std::unique_ptr<CQxTableData> owned(table);
  auto w = host.OpenEND(table);
  EXPECT_EQ(QString::fromStdString(w->document->GetTitle().str()).size(), 81);
}

TEST_F(DataWindowTest, CellSelectionAndHighlightRanges) {
  auto w = host.OpenEND(Spectra("IL", project.get(), 20));
  Show(*w);
  CQxDataTableView& table = *w->tableView;
  int lastHint = 99;
  struct Spy : IDocumentView {
    int* last;
    void OnUpdate(IDocumentView*, LPARAM hint, CObject*) override { *last = static_cast<int>(hint); }
  } spy;
  spy.last = &lastHint;
  w->document->AddView(&spy);
  table.SelectCell(-1, -1);  // the whole table
  EXPECT_EQ(table.GetRow(), 1);
  EXPECT_EQ(table.GetCol(), 1);
  EXPECT_EQ(table.GetRowSel(), 6);
  EXPECT_EQ(table.GetColSel(), 3);
  EXPECT_EQ(lastHint, -1);
  table.SelectCell(500, 1);  // beyond the data: the last data row
  EXPECT_EQ(table.GetRow(), 6);
  EXPECT_EQ(table.GetCol(), 2);
  lastHint = 99;
  table.UpdateGraphView();  // one cell selected
  EXPECT_EQ(lastHint, -1);
  w->document->RemoveView(&spy);
  // Highlighting outside the subsets changes nothing.
  ChartView& chart = Chart(*w);
  const QColor before = chart.SeriesColor(0);
  w->graphView->HighlightSubset(-1);
  w->graphView->HighlightSubset(3);
  EXPECT_EQ(chart.SeriesColor(0), before);
}

TEST_F(DataWindowTest, DeletedOrEmptyDataLeavesAnEmptyWindow) {
  CQxUnfixVecFunc* il = Spectra("IL", project.get(), 20);
  auto w = host.OpenEND(il);
  Show(*w);
  project->DeleteChild(il, TRUE);  // deleted while the window shows it
  auto* doc = static_cast<CQxENDDataDoc*>(w->document);
  EXPECT_EQ(doc->GetData(), nullptr);
  doc->SetData(nullptr);  // the views are updated: they show what is left
  EXPECT_EQ(w->tableView->GetRows(), 1);
  EXPECT_EQ(Chart(*w).SeriesCount(), 0);
  EXPECT_EQ(List(*w).topLevelItemCount(), 0);
  w->tableView->SelectCell(2, 2);
  w->tableView->UpdateGraphView();
  w->frame->grab();
  // An empty table: no bands.
  auto empty = host.OpenEND(Spectra("Empty", project.get(), 0, 0));
  EXPECT_EQ(empty->tableView->GetRows(), 1);
  EXPECT_EQ(Chart(*empty).PointCount(), 0);
  empty->tableView->SelectCell(-1, -1);
}

// An rpm function of three engine speeds, each a table of the same shape.
CQxRpmSelFunc* RpmFunction(CMElement* parent) {
  auto* f = new CQxRpmSelFunc("Run-up", parent, 9);
  parent->AddChild(f);
  for (int k = 0; k < 3; ++k) f->AddRpmData(1000.0 + 500 * k, Spectra("At speed", nullptr, 10.0 * k));
  return f;
}

TEST_F(DataWindowTest, RmvWindowFollowsTheChosenSpeedAndTheChartsHotSpots) {
  CQxRpmSelFunc* run = RpmFunction(project.get());
  auto w = host.OpenRMV(run);
  Show(*w);
  auto* doc = static_cast<CQxRMVDataDoc*>(w->document);
  EXPECT_EQ(w->document->GetTitle(), CString("Run-up - Project"));
  ASSERT_EQ(List(*w).topLevelItemCount(), 3);
  EXPECT_EQ(List(*w).topLevelItem(1)->text(0), "1500");
  EXPECT_EQ(Chart(*w).Y(0, 0), 0.0);
  ClickListItem(*w, 2);
  EXPECT_EQ(doc->GetIndex(), 2);
  EXPECT_EQ(Chart(*w).Y(0, 0), 20.0);
  EXPECT_EQ(w->tableView->GetTextMatrix(1, 1), run->GetRpmData(2)->GetTableCellData(1, 1, 0, 3));
  // A click on a curve of the chart: the others are told, the curve is marked.
  auto* graph = static_cast<CQxRMVDataGraphView*>(w->graphView);
  graph->OnSubsetClicked(1);
  EXPECT_EQ(Chart(*w).SeriesColor(1), QColor(255, 0, 0));
  EXPECT_EQ(w->tableView->GetCol(), 2);
  // An index beyond the speeds (a stale selection) shows an empty table.
  doc->SetIndex(7);
  doc->UpdateAllViews(w->selectView, 0);
  EXPECT_EQ(w->tableView->GetRows(), 1);
  // A speed's table removed while shown: the rest stays usable.
  doc->SetIndex(0);
  run->RemoveRpmData(run->GetRpmData(0));
  doc->UpdateAllViews(w->selectView, 0);
  EXPECT_EQ(Chart(*w).Y(0, 0), 10.0);
  testing_support::CheckTexts(w->frame);
  testing_support::SavePicture(w->frame->grab().toImage(), "rmv_window.png");
}

// The drawing operators of a PDF file: its content streams, inflated.
QByteArray PdfContent(const QByteArray& pdf) {
  QByteArray content;
  for (qsizetype at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at + 1)) {
    if (at >= 3 && pdf.mid(at - 3, 3) == "end") continue;
    qsizetype start = at + 6;
    if (pdf[start] == '\r') ++start;
    if (pdf[start] == '\n') ++start;
    const qsizetype end = pdf.indexOf("endstream", start);
    if (end < 0) break;
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.constData() + start));
    z.avail_in = static_cast<uInt>(end - start);
    char buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = inflate(&z, Z_NO_FLUSH);
      content.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
  }
  return content;
}

TEST_F(DataWindowTest, PrintingTheGraphViewWritesThePdfWithTheChart) {
  auto w = host.OpenEND(Spectra("IL", project.get(), 20));
  Show(*w);
  QTemporaryDir dir;
  auto print = [&](const QString& name) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(name));
    EXPECT_TRUE(w->graphView->Print(printer));
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  };
  const QByteArray pdf = print("chart.pdf");
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // The highlighted curve is stroked in red, the others in grey.
  const QByteArray content = PdfContent(pdf);
  EXPECT_TRUE(content.contains("\n1 0 0 SCN"));
  EXPECT_TRUE(content.contains("0.501960813 0.501960813 0.501960813 SCN"));
  // Without data nothing is drawn in red.
  static_cast<CQxENDDataDoc*>(w->document)->SetData(nullptr);
  Chart(*w).SetSeriesCount(0);
  EXPECT_FALSE(PdfContent(print("empty.pdf")).contains("\n1 0 0 SCN"));
}

TEST_F(DataWindowTest, PrintPreviewShowsTheChartsPage) {
  auto w = host.OpenEND(Spectra("IL", project.get(), 20));
  Show(*w);
  int pages = -1;
  QTimer::singleShot(0, [&] {
    QWidget* preview = QApplication::activeModalWidget();
    ASSERT_NE(preview, nullptr);
    auto* widget = preview->findChild<QPrintPreviewWidget*>();
    ASSERT_NE(widget, nullptr);
    pages = widget->pageCount();
    static_cast<QDialog*>(preview)->reject();
  });
  w->graphView->OnFilePrintPreview();
  EXPECT_EQ(pages, 1);
}

TEST(DataWindowClasses, EveryClassIsCreatableByName) {
  testing_support::TestApplication();
  for (const char* name : {"CQxENDDataDoc", "CQxENDDataFrame", "CQxENDDataGraphView", "CQxENDDataSelectView", "CQxENDDataTableView",
                           "CQxRMVDataDoc", "CQxRMVDataFrame", "CQxRMVDataGraphView", "CQxRMVDataSelectView", "CQxRMVDataTableView"}) {
    CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name);
    ASSERT_NE(runtimeClass, nullptr) << name;
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    EXPECT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
  }
}

}  // namespace

// The first visible row and column follow SetTopRow and SetLeftCol in either
// scroll mode, and SetRowSel keeps the current row where it was.
TEST_F(DataWindowTest, TopRowLeftColumnAndRowSelectionEnd) {
  auto w = host.OpenEND(Spectra("Long", project.get(), 0, 80));
  Show(*w);
  CQxDataTableView& table = *w->tableView;
  GridView& grid = table.GetGrid();
  grid.Cells().SetUndoRecording(false);
  grid.Cells().SetColumnCount(40);  // wider than the view
  for (QAbstractItemView::ScrollMode mode : {QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel}) {
    SCOPED_TRACE(mode == QAbstractItemView::ScrollPerItem ? "per item" : "per pixel");
    grid.setVerticalScrollMode(mode);
    grid.setHorizontalScrollMode(mode);
    QApplication::processEvents();
    for (int row : {20, 10, 1, 33}) {
      table.SetTopRow(row);
      EXPECT_EQ(grid.rowAt(0) + 1, row);
    }
    for (int col : {12, 3, 1}) {
      table.SetLeftCol(col);
      EXPECT_EQ(grid.columnAt(0) + 1, col);
    }
  }
  table.SetRow(5);
  table.SetCol(2);
  table.SetRowSel(2);
  EXPECT_EQ(table.GetRow(), 5);
  EXPECT_EQ(table.GetRowSel(), 2);
  table.SetColSel(4);
  EXPECT_EQ(table.GetRow(), 5);
  EXPECT_EQ(table.GetCol(), 2);
  EXPECT_EQ(table.GetRowSel(), 2);
  EXPECT_EQ(table.GetColSel(), 4);
  EXPECT_EQ(grid.SelectedBlock(), QRect(QPoint(2, 2), QPoint(4, 5)));
}
