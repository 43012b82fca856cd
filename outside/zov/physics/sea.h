// Statistical energy analysis helpers for a plate between cavities: modal
// densities, radiation efficiency, coupling and damping loss factors, and the
// sound pressure level of a cavity. Per band centre frequency, SI units.
#pragma once

#include "outside/zov/physics/trim.h"

#include <Eigen/Core>

namespace zov {

// Modes per Hz of a plate in bending: n = (A / 2) sqrt(m / D).
double plateModalDensity(double area, const CompositePlate& plate);

// Modes per Hz of a cavity: n = 4 pi f^2 V / c^3 + pi f S / (2 c^2).
double cavityModalDensity(double frequency, double volume, double surfaceArea, const Air& air = {});

// Radiation efficiency of one side of a baffled plate in free
// bending waves: corner and edge modes below coincidence (Maidanik), the
// Leppington value 0.45 sqrt(P / lambda) at coincidence as a ceiling,
// 1 / sqrt(1 - fc / f) above it, and at low frequency the monopole value
// 4 A f^2 / c^2 as a ceiling.
double radiationEfficiency(double frequency, double area, double perimeter, double coincidenceFrequency,
                           const Air& air = {});

// Resonant plate -> cavity: eta = rho0 c sigma / (omega m), reduced by the
// insertion loss of a trim on that face.
double plateToCavityClf(double frequency, double massPerArea, double radiationEfficiency,
                        double insertionLossDb = 0.0, const Air& air = {});

// Mass law of a limp panel in air: normal incidence, or a diffuse field up to
// the limit angle (Paris' integral in closed form).
double massLawTransmission(double frequency, double massPerArea, Incidence incidence,
                           double limitAngleDegrees = 78.0, const Air& air = {});

// Non-resonant cavity -> cavity through a partition of a given area and
// transmission coefficient, reduced by a trim's insertion loss:
// eta = c S tau / (4 omega V_source).
double cavityToCavityClf(double frequency, double area, double sourceVolume, double transmission,
                         double insertionLossDb = 0.0, const Air& air = {});

// The reverse coupling from consistency: eta_ji = eta_ij n_i / n_j.
double reciprocalClf(double clf, double sourceModalDensity, double receiverModalDensity);

// Damping of a cavity by an absorption area (the initial damping and each
// trim alike): eta = c S alpha / (8 pi f V).
double cavityDampingLossFactor(double frequency, double volume, double area, double absorption,
                               const Air& air = {});

// Lp = 10 log10(E rho c^2 / V / p_ref^2), p_ref = 20 micropascal.
double soundPressureLevel(double energy, double volume, const Air& air = {});

// Reference solve of the SEA power balance of a small model: energies E from
// omega (eta_i + sum_j eta_ij) E_i - omega sum_j eta_ji E_j = P_i, with
// clf(i, j) = eta_ij (the diagonal is ignored), dlf(i) = eta_i.
Eigen::VectorXd solvePowerBalance(double frequency, const Eigen::MatrixXd& clf, const Eigen::VectorXd& dlf,
                                  const Eigen::VectorXd& inputPower);

}  // namespace zov
