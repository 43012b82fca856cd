// Band spectra of a trim on a plate: absorption seen from the cavity and
// insertion loss, over a diffuse field of incidence angles (or at normal
// incidence), at the band centre or averaged over points within the band.
//
// The absorption is the power that the trimmed plate takes from the cavity
// and keeps (1 - |R|^2 - tau): what it passes on through the plate is the
// transmission path's, which the SEA model carries separately.
#include "outside/zov/physics/media.h"
#include "outside/zov/physics/quadrature.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace zov {

using namespace detail;

namespace {

constexpr int kMaxPointsPerBand = 9;

void validateBands(std::span<const double> bandCentres) {
  double previous = 0.0;
  for (double centre : bandCentres) {
    if (!(std::isfinite(centre) && centre > previous))
      throw std::invalid_argument("trim: band centres must be positive and strictly increasing");
    previous = centre;
  }
}

void validateTrim(const LayerParams& basePlate, const Trim& trim, const TrimOptions& options) {
  if (basePlate.kind != LayerKind::Plate) throw std::invalid_argument("trim: the base plate must be a plate");
  validateLayer(basePlate);
  for (const LayerParams& layer : trim.layers) validateLayer(layer);
  for (const LayerParams& layer : trim.dampingLayers) {
    if (layer.kind != LayerKind::Plate) throw std::invalid_argument("trim: a damping layer must be a plate");
    validateLayer(layer);
  }
  if (trim.layers.size() + 1 > kMaxElements) throw std::invalid_argument("trim: too many layers");
  if (!(std::isfinite(trim.dampingRatio) && trim.dampingRatio >= 0.0))
    throw std::invalid_argument("trim: DR must be zero or positive");
  if (!(options.limitAngleDegrees > 0.0 && options.limitAngleDegrees < 90.0))
    throw std::invalid_argument("trim: the limit angle must lie between 0 and 90 degrees");
  if (options.pointsPerBand < 1 || options.pointsPerBand > kMaxPointsPerBand)
    throw std::invalid_argument("trim: points per band must lie between 1 and 9");
}

// Lower and upper edge of band i: halfway, on a log scale, to its neighbours;
// the outer bands mirror their inner half; a single band is a third octave.
std::pair<double, double> bandEdges(std::span<const double> centres, std::size_t i) {
  const double f = centres[i];
  if (centres.size() == 1) return {f * std::pow(2.0, -1.0 / 6.0), f * std::pow(2.0, 1.0 / 6.0)};
  const double below = i > 0 ? std::sqrt(centres[i - 1] * f) : f * std::sqrt(f / centres[1]);
  const double above = i + 1 < centres.size() ? std::sqrt(centres[i + 1] * f) : f * std::sqrt(f / centres[i - 1]);
  return {below, above};
}

}  // namespace

PlaneWaveResult solvePlaneWave(std::span<const LayerParams> layers, Backing backing, double frequency,
                               double angle, const Air& air) {
  if (!(std::isfinite(frequency) && frequency > 0.0))
    throw std::invalid_argument("plane wave: the frequency must be positive");
  if (!(angle >= 0.0 && angle < 0.5 * std::numbers::pi))
    throw std::invalid_argument("plane wave: the angle must lie in [0, pi/2)");
  Stack stack;
  for (const LayerParams& layer : layers) {
    validateLayer(layer);
    stack.push(makeMedium(layer, frequency, air));
  }
  const StackResponse r = solveStack(stack, backing, 2.0 * std::numbers::pi * frequency, std::sin(angle), air);
  return {r.reflection, r.surfaceImpedance, r.absorption, r.transmission};
}

namespace {

// Powers summed over a band: absorbed, and transmitted with and without the
// trim, each per unit incident power.
struct BandSums {
  double absorption = 0.0;
  double trimmed = 0.0;
  double bare = 0.0;
};

// Adds the field averages at one frequency, with a weight.
void addFrequency(const LayerParams& basePlate, const Trim& trim, double frequency, double weight,
                  const TrimOptions& options, BandSums& sums) {
  const Air& air = options.air;
  const double omega = 2.0 * std::numbers::pi * frequency;
  // From the cavity: the trim's layers, outermost first, then the base plate
  // with its damping layers; air behind.
  Stack stack;
  for (auto layer = trim.layers.rbegin(); layer != trim.layers.rend(); ++layer)
    stack.push(makeMedium(*layer, frequency, air));
  stack.push(plateMedium(compositePlate(basePlate, trim.dampingLayers, trim.dampingRatio, frequency)));
  const CompositePlate barePlate = compositePlate(basePlate, {}, 0.0, frequency);
  const PlateMedium bare = plateMedium(barePlate).plate;

  auto add = [&](double sinTheta, double nodeWeight) {
    const StackResponse r = solveStack(stack, Backing::Air, omega, sinTheta, air);
    const double w = weight * nodeWeight;
    sums.absorption += w * (r.absorption - r.transmission);
    sums.trimmed += w * r.transmission;
    sums.bare += w * plateTransmission(bare, omega, sinTheta, air);
  };
  if (options.incidence == Incidence::Normal) {
    add(0.0, 1.0);
    return;
  }
  const double sinLimit = std::sin(options.limitAngleDegrees * std::numbers::pi / 180.0);
  for (const AngleNode& node : diffuseNodes(barePlate, frequency, sinLimit * sinLimit, air))
    add(node.sinTheta, node.weight);
}

}  // namespace

TrimSpectra computeTrimSpectra(const LayerParams& basePlate, const Trim& trim, std::span<const double> bandCentres,
                               const TrimOptions& options) {
  validateTrim(basePlate, trim, options);
  validateBands(bandCentres);
  const GaussRule& inBand = gaussLegendre(options.pointsPerBand);
  TrimSpectra spectra;
  spectra.absorption.resize(bandCentres.size());
  spectra.insertionLoss.resize(bandCentres.size());
  for (std::size_t band = 0; band < bandCentres.size(); ++band) {
    BandSums sums;
    if (options.pointsPerBand == 1) {
      addFrequency(basePlate, trim, bandCentres[band], 1.0, options, sums);
    } else {
      const auto [lower, upper] = bandEdges(bandCentres, band);
      const double logMid = 0.5 * std::log(lower * upper), logHalf = 0.5 * std::log(upper / lower);
      for (int k = 0; k < options.pointsPerBand; ++k)
        addFrequency(basePlate, trim, std::exp(logMid + logHalf * inBand.nodes[k]), 0.5 * inBand.weights[k], options,
                     sums);
    }
    spectra.absorption[band] = sums.absorption;
    spectra.insertionLoss[band] = 10.0 * std::log10(sums.bare / sums.trimmed);
  }
  return spectra;
}

}  // namespace zov
