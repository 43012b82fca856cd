// One trim of five layers (two of them poroelastic foams) on a damped steel
// sheet: absorption and insertion loss over the 21 third-octave bands from
// 100 Hz to 10 kHz in a diffuse field, as the stand-in recomputes them after
// a parameter change.
#include <benchmark/benchmark.h>

#include "tests/zov_physics/samples.h"

namespace {

zov::LayerParams foamOf(double thickness) {
  zov::LayerParams f = samples::foam();
  f.thickness = thickness;
  return f;
}

zov::Trim fiveLayerTrim() {
  zov::Trim trim;
  trim.layers = {foamOf(0.010), samples::heavyLayer(), samples::fibre(), samples::airGap(0.005), foamOf(0.015)};
  trim.dampingLayers = {samples::bitumenPad()};
  return trim;
}

void runTrim(benchmark::State& state) {
  const zov::LayerParams base = samples::steelSheet();
  const zov::Trim trim = fiveLayerTrim();
  zov::TrimOptions options;
  options.pointsPerBand = static_cast<int>(state.range(0));
  for (auto _ : state) {
    zov::TrimSpectra spectra = zov::computeTrimSpectra(base, trim, samples::thirdOctaves(), options);
    benchmark::DoNotOptimize(spectra);
  }
}

}  // namespace

// Argument: frequencies per band (1 = band centre, the default).
BENCHMARK(runTrim)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
