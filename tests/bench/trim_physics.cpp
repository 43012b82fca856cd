// One trim of five layers (two of them poroelastic foams) on a damped steel
// sheet: absorption and insertion loss over the 21 third-octave bands from
// 100 Hz to 10 kHz in a diffuse field, as the stand-in recomputes them after
// a parameter change.
#include <benchmark/benchmark.h>

#include "outside/zov/physics/trim.h"

#include <vector>

namespace {

const std::vector<double> kBands{100,  125,  160,  200,  250,  315,  400,  500,  630,  800,  1000,
                                 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};

zov::LayerParams steel() {
  zov::LayerParams p;
  p.kind = zov::LayerKind::Plate;
  p.thickness = 0.0008;
  p.density = 7850.0;
  p.youngsModulus = 2.1e11;
  p.poissonRatio = 0.3;
  p.lossFactor = 0.001;
  return p;
}

zov::LayerParams foam(double thickness) {
  zov::LayerParams f;
  f.kind = zov::LayerKind::Foam;
  f.thickness = thickness;
  f.density = 30.0;
  f.flowResistivity = 15000.0;
  f.porosity = 0.97;
  f.tortuosity = 1.5;
  f.viscousLength = 80e-6;
  f.thermalLength = 200e-6;
  f.youngsModulus = 1.5e5;
  f.poissonRatio = 0.3;
  f.lossFactor = 0.1;
  return f;
}

zov::Trim fiveLayerTrim() {
  zov::LayerParams heavy;
  heavy.kind = zov::LayerKind::Plate;
  heavy.thickness = 0.0015;
  heavy.density = 1700.0;
  heavy.youngsModulus = 5e7;
  heavy.poissonRatio = 0.45;
  heavy.lossFactor = 0.2;
  zov::LayerParams fibre;
  fibre.kind = zov::LayerKind::Fibre;
  fibre.thickness = 0.02;
  fibre.density = 25.0;
  fibre.flowResistivity = 20000.0;
  fibre.porosity = 0.98;
  fibre.tortuosity = 1.05;
  fibre.viscousLength = 60e-6;
  fibre.thermalLength = 120e-6;
  zov::LayerParams gap;
  gap.kind = zov::LayerKind::AirGap;
  gap.thickness = 0.005;
  zov::LayerParams bitumen;
  bitumen.kind = zov::LayerKind::Plate;
  bitumen.thickness = 0.002;
  bitumen.density = 1600.0;
  bitumen.youngsModulus = 1e9;
  bitumen.poissonRatio = 0.4;
  bitumen.lossFactor = 0.3;
  zov::Trim trim;
  trim.layers = {foam(0.010), heavy, fibre, gap, foam(0.015)};
  trim.dampingLayers = {bitumen};
  return trim;
}

void runTrim(benchmark::State& state) {
  const zov::LayerParams base = steel();
  const zov::Trim trim = fiveLayerTrim();
  zov::TrimOptions options;
  options.pointsPerBand = static_cast<int>(state.range(0));
  for (auto _ : state) {
    zov::TrimSpectra spectra = zov::computeTrimSpectra(base, trim, kBands, options);
    benchmark::DoNotOptimize(spectra);
  }
}

}  // namespace

// Argument: frequencies per band (1 = band centre, the default).
BENCHMARK(runTrim)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
