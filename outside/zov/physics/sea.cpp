/*
 * Computes the terms of a statistical energy balance between plates and air cavities at one
 * frequency, and solves it for the energies. Radiation efficiency feeds the plate-to-cavity
 * coupling, mass-law transmission can feed the cavity-to-cavity one, and modal densities turn a
 * coupling factor into its reverse. The factors then go as a matrix into solvePowerBalance, and
 * soundPressureLevel turns a cavity's energy into decibels. The functions share no state, and only
 * solvePowerBalance checks its input.
 */
#include "outside/zov/physics/sea.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace zov {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double kReferencePressure = 20e-6;

double omegaOf(double frequency) { return 2.0 * pi * frequency; }

double insertionLossFactor(double insertionLossDb) { return std::pow(10.0, -insertionLossDb / 10.0); }

// Edge and corner modes below coincidence, a = sqrt(f / fc) < 1.
double belowCoincidence(double a, double area, double perimeter, double wavelength) {
  const double a2 = a * a;
  const double edge = ((1.0 - a2) * std::log((1.0 + a) / (1.0 - a)) + 2.0 * a) /
                      (4.0 * pi * pi * std::pow(1.0 - a2, 1.5));
  // The corner term reaches zero at a2 = 0.5, half the coincidence frequency, so dropping it there
  // causes no jump.
  const double corner =
      a2 < 0.5 ? 8.0 / std::pow(pi, 4) * (1.0 - 2.0 * a2) / (a * std::sqrt(1.0 - a2)) : 0.0;
  return perimeter * wavelength / area * edge + wavelength * wavelength / area * corner;
}

}  // namespace

double plateModalDensity(double area, const CompositePlate& plate) {
  return 0.5 * area * std::sqrt(plate.massPerArea.real() / plate.bendingStiffness.real());
}

double cavityModalDensity(double frequency, double volume, double surfaceArea, const Air& air) {
  const double c = air.soundSpeed;
  return 4.0 * pi * frequency * frequency * volume / (c * c * c) + pi * frequency * surfaceArea / (2.0 * c * c);
}

double radiationEfficiency(double frequency, double area, double perimeter, double coincidenceFrequency,
                           const Air& air) {
  const double c = air.soundSpeed;
  const double wavelength = c / coincidenceFrequency;
  const double atCoincidence = std::sqrt(pi * frequency * perimeter / (16.0 * c));
  const double monopole = 4.0 * area * frequency * frequency / (c * c);
  const double ratio = frequency / coincidenceFrequency;
  // Both formulas divide by zero at a ratio of exactly 1, so that case takes the coincidence value
  // directly.
  const double free = ratio < 1.0 ? belowCoincidence(std::sqrt(ratio), area, perimeter, wavelength)
                      : ratio > 1.0 ? 1.0 / std::sqrt(1.0 - 1.0 / ratio)
                                    : atCoincidence;
  // The caps tame the peak around coincidence and the growth of the corner term towards low
  // frequency, where the monopole value falls with frequency squared.
  return std::min({free, atCoincidence, monopole});
}

double plateToCavityClf(double frequency, double massPerArea, double radiationEfficiency, double insertionLossDb,
                        const Air& air) {
  return air.impedance() * radiationEfficiency / (omegaOf(frequency) * massPerArea) *
         insertionLossFactor(insertionLossDb);
}

double massLawTransmission(double frequency, double massPerArea, Incidence incidence, double limitAngleDegrees,
                           const Air& air) {
  const double a = omegaOf(frequency) * massPerArea / (2.0 * air.impedance());
  const double a2 = a * a;
  if (incidence == Incidence::Normal) return 1.0 / (1.0 + a2);
  const double s = std::sin(limitAngleDegrees * pi / 180.0);
  const double uLimit = s * s;
  // Closed form of the mean of 1 / (1 + a2 (1 - u)) over u = sin^2(theta) from 0 to uLimit. At 90
  // degrees it becomes ln(1 + a2) / a2. The limit angle must be above zero, or this is 0 / 0.
  return std::log((1.0 + a2) / (1.0 + a2 * (1.0 - uLimit))) / (a2 * uLimit);
}

double cavityToCavityClf(double frequency, double area, double sourceVolume, double transmission,
                         double insertionLossDb, const Air& air) {
  return air.soundSpeed * area * transmission * insertionLossFactor(insertionLossDb) /
         (4.0 * omegaOf(frequency) * sourceVolume);
}

// Keeps n1 clf12 = n2 clf21: a factor of 0.01 with densities 20 and 200 gives 0.001 back.
double reciprocalClf(double clf, double sourceModalDensity, double receiverModalDensity) {
  return clf * sourceModalDensity / receiverModalDensity;
}

double cavityDampingLossFactor(double frequency, double volume, double area, double absorption, const Air& air) {
  return air.soundSpeed * area * absorption / (8.0 * pi * frequency * volume);
}

// Energy must be above zero for a finite level; ten times the energy adds 10 dB.
double soundPressureLevel(double energy, double volume, const Air& air) {
  const double meanSquare = energy * air.density * air.soundSpeed * air.soundSpeed / volume;
  return 10.0 * std::log10(meanSquare / (kReferencePressure * kReferencePressure));
}

Eigen::VectorXd solvePowerBalance(double frequency, const Eigen::MatrixXd& clf, const Eigen::VectorXd& dlf,
                                  const Eigen::VectorXd& inputPower) {
  const Eigen::Index n = dlf.size();
  if (clf.rows() != n || clf.cols() != n || inputPower.size() != n)
    throw std::invalid_argument("power balance: sizes differ");
  const double omega = omegaOf(frequency);
  Eigen::MatrixXd loss = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    loss(i, i) = dlf(i);
    for (Eigen::Index k = 0; k < n; ++k) {
      if (k == i) continue;
      loss(i, i) += clf(i, k);
      // clf(i, k) is the loss from i to k, so what i gains from k uses the swapped indices. The
      // diagonal of clf is ignored.
      loss(i, k) = -clf(k, i);
    }
  }
  // Each column of loss sums to that subsystem's damping, so with no damping anywhere the matrix
  // is singular; this solver does not report that.
  return (omega * loss).partialPivLu().solve(inputPower);
}

}  // namespace zov
