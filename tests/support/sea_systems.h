#pragma once
// Random SEA-like power-balance matrices for solver tests and benchmarks:
// A(i,i) = damping of i plus its coupling losses, A(i,j) = -coupling from j
// into i, with coupling loss factors that obey reciprocity through random
// modal densities. Column sums are the damping: diagonally dominant.
#include <random>
#include <vector>

namespace testing_support {

struct SeaSystem {
  int n;
  std::vector<double> a;  // row-major
  std::vector<double> b;
};

inline SeaSystem RandomSeaSystem(int n, unsigned seed, double damping = 0.01) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> modes(static_cast<size_t>(n));
  for (double& m : modes) m = 1 + 100 * unit(random);
  SeaSystem s{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0), std::vector<double>(static_cast<size_t>(n), 0.0)};
  auto at = [&](int i, int j) -> double& { return s.a[static_cast<size_t>(i) * n + j]; };
  for (int i = 0; i < n; ++i) at(i, i) = damping * (0.5 + unit(random));
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      if (n > 10 && unit(random) > 0.3) continue;  // sparse-ish couplings in larger models
      const double etaIJ = 1e-3 * unit(random);
      const double etaJI = etaIJ * modes[static_cast<size_t>(i)] / modes[static_cast<size_t>(j)];
      at(i, i) += etaIJ;
      at(j, j) += etaJI;
      at(j, i) -= etaIJ;
      at(i, j) -= etaJI;
    }
  for (int i = 0; i < n; ++i) s.b[static_cast<size_t>(i)] = unit(random) < 0.3 ? 1.0 + unit(random) : 0.0;
  s.b[0] = 1.0;
  return s;
}

}  // namespace testing_support
