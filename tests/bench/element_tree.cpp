// Writes and reads back a tree of 1,000,000 elements through a disk file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "datacore/element.h"

namespace {

constexpr int kBranches = 1000;
constexpr int kLeavesPerBranch = 999;  // 1 + 1000 + 999,000 = 1,000,001 elements

// Resident memory of the process in bytes.
long ResidentBytes() {
  // The second field of statm is the resident size in pages, hence the multiplication by the page
  // size.
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

std::unique_ptr<CMElement> BuildTree() {
  auto root = std::make_unique<CMElement>("Root", nullptr, 0);
  for (int b = 0; b < kBranches; ++b) {
    auto* branch = new CMElement(CString::Formatted("Branch %d", b), root.get(), b);
    root->AddChild(branch);
    for (int l = 0; l < kLeavesPerBranch; ++l)
      branch->AddChild(new CMElement(CString::Formatted("Leaf element %d", l), branch, l));
  }
  return root;
}

// The process id in the path keeps simultaneous runs from overwriting each other's file. The
// memory taken by the tree is the resident growth across BuildTree, so nothing else should be
// allocated between the two readings.
struct Fixture {
  std::string path = (std::filesystem::temp_directory_path() / ("velq-bench-tree-" + std::to_string(getpid()))).string();
  long treeBytes = 0;
  std::unique_ptr<CMElement> tree;

  Fixture() {
    const long before = ResidentBytes();
    tree = BuildTree();
    treeBytes = ResidentBytes() - before;
  }
  ~Fixture() { std::remove(path.c_str()); }
};

// Built on first use and shared by both benchmarks, so the million elements are created once,
// outside the timed loops.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Write(const CMElement* tree, const std::string& path) {
  CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
  CArchive ar(&file, CArchive::store, 1 << 16);
  ar.WriteObject(tree);
  // The archive is closed before the file, as closing it flushes the last part of its 64 KiB
  // buffer.
  ar.Close();
  file.Close();
}

void BM_WriteTree(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) Write(f.tree.get(), f.path);
  state.counters["elements"] = 1 + kBranches + kBranches * kLeavesPerBranch;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.path)) / 1e6;
  state.counters["tree_MB"] = static_cast<double>(f.treeBytes) / 1e6;
}

void BM_ReadTree(benchmark::State& state) {
  Fixture& f = Shared();
  // Written here too, so that this benchmark also works when it is run alone.
  Write(f.tree.get(), f.path);
  // Taken with the source tree already in memory, so the growth below is due to the load.
  const long baseline = ResidentBytes();
  long peak = 0;
  for (auto _ : state) {
    CFile file(f.path.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load, 1 << 16);
    CMElement* loaded = nullptr;
    ar >> loaded;
    // Sampled before the delete, while the loaded tree and the archive both still exist.
    peak = std::max(peak, ResidentBytes() - baseline);
    state.PauseTiming();
    delete loaded;
    state.ResumeTiming();
  }
  // A result of 1.0 means that loading took as much memory as the tree itself.
  state.counters["load_peak_over_tree"] = static_cast<double>(peak) / static_cast<double>(f.treeBytes);
}

}  // namespace

BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
