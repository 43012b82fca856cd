// How the viewers hold up with large data: a tree of 100,000 elements opened,
// expanded and partly deleted in an element tree view, and a table of 1,000
// rows by 100 columns scrolled through in the grid layer. Windows on the
// offscreen platform; every step renders the whole window into a picture, as
// a screen update would paint it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <memory>

#include "datacore/element.h"
#include "platform/classlib/document.h"
#include "platform/ui/gridview.h"
#include "viewers/treectrl.h"

namespace {

QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench-viewers";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// 1 + 100 + 99,900 = 100,001 elements.
std::unique_ptr<CMElement> BigTree() {
  auto root = std::make_unique<CMElement>("Root", nullptr, 0);
  for (int b = 0; b < 100; ++b) {
    auto* branch = new CMElement(CString::Formatted("Branch %d", b), root.get(), 1);
    root->AddChild(branch);
    for (int l = 0; l < 999; ++l) branch->AddChild(new CMElement(CString::Formatted("Leaf %d", l), branch, 2));
  }
  return root;
}

class BenchDocument : public CDocument {};

// A shown view of the document with the tree in it.
std::unique_ptr<CMElementTreeView> OpenView(CMElement* root, CDocument& document) {
  auto view = std::make_unique<CMElementTreeView>();
  view->SetDocument(&document);
  view->OnInitialUpdate();
  view->resize(400, 800);
  view->show();
  view->AddElement(root, FALSE);
  return view;
}

void BM_TreeOpenAndExpand100k(benchmark::State& state) {
  App();
  auto root = BigTree();
  BenchDocument document;
  for (auto _ : state) {
    auto view = OpenView(root.get(), document);
    view->expandAll();
    benchmark::DoNotOptimize(view->grab());
    view->scrollToBottom();
    benchmark::DoNotOptimize(view->grab());
    state.PauseTiming();  // closing the view is not part of opening it
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeOpenAndExpand100k)->Unit(benchmark::kMillisecond);

// The two parts of it: adding the elements, and expanding every branch.
void BM_TreeAddElements100k(benchmark::State& state) {
  App();
  auto root = BigTree();
  BenchDocument document;
  for (auto _ : state) {
    auto view = std::make_unique<CMElementTreeView>();
    view->SetDocument(&document);
    view->OnInitialUpdate();
    view->AddElement(root.get(), FALSE);
    state.PauseTiming();  // closing the view is not part of opening it
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeAddElements100k)->Unit(benchmark::kMillisecond);

void BM_TreeExpandAll100k(benchmark::State& state) {
  App();
  auto root = BigTree();
  BenchDocument document;
  auto view = OpenView(root.get(), document);
  for (auto _ : state) {
    view->expandAll();
    benchmark::DoNotOptimize(view->grab());
    state.PauseTiming();
    view->collapseAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeExpandAll100k)->Unit(benchmark::kMillisecond);

// Deleting 10,000 elements of the open tree through the view (the first 100
// leaves of every branch), as a host deletes a list of elements; with the
// branches collapsed (argument 0) and expanded (1).
void BM_TreeDelete10kOf100k(benchmark::State& state) {
  App();
  BenchDocument document;
  for (auto _ : state) {
    state.PauseTiming();  // a fresh tree in a fresh view for every round
    auto root = BigTree();
    auto view = OpenView(root.get(), document);
    if (state.range(0)) view->expandAll();
    CMElementList doomed;
    for (int b = 0; b < root->GetChildCount(); ++b)
      for (int l = 0; l < 100; ++l) doomed.Add(root->GetChild(b)->GetChild(l));
    state.ResumeTiming();
    if (!view->DeleteElements(&doomed)) state.SkipWithError("deletion refused");
    benchmark::DoNotOptimize(view->grab());
    state.PauseTiming();
    view.reset();
    root.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeDelete10kOf100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One step: scroll by a page and repaint the grid.
void BM_GridScroll1000x100(benchmark::State& state) {
  App();
  GridView grid;
  grid.resize(1200, 800);
  GridModel& cells = grid.Cells();
  cells.SetUndoRecording(false);
  cells.SetRowCount(1000);
  cells.SetColumnCount(100);
  for (int r = 1; r <= 1000; ++r)
    for (int c = 1; c <= 100; ++c) cells.SetText(r, c, QString::number(r * 0.001 + c, 'e', 3));
  grid.show();
  QScrollBar* v = grid.verticalScrollBar();
  QScrollBar* h = grid.horizontalScrollBar();
  int step = 0;
  for (auto _ : state) {
    v->setValue((v->value() + v->pageStep()) % (v->maximum() + 1));
    if (++step % 10 == 0) h->setValue((h->value() + h->pageStep()) % (h->maximum() + 1));
    benchmark::DoNotOptimize(grid.grab());
  }
}
BENCHMARK(BM_GridScroll1000x100)->Unit(benchmark::kMillisecond);

// Filling the table, as a window fills it from a data element.
void BM_GridFill1000x100(benchmark::State& state) {
  App();
  for (auto _ : state) {
    GridView grid;
    GridModel& cells = grid.Cells();
    cells.SetUndoRecording(false);
    cells.SetRowCount(1000);
    cells.SetColumnCount(100);
    for (int r = 1; r <= 1000; ++r)
      for (int c = 1; c <= 100; ++c) cells.SetText(r, c, QStringLiteral("1.000e+00"));
    benchmark::DoNotOptimize(cells.Text(1000, 100));
  }
}
BENCHMARK(BM_GridFill1000x100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
