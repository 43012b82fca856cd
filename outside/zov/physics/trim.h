// Acoustics of trims: layer materials, plane-wave response of a layer stack
// and the band spectra (absorption, insertion loss) of a trim on a plate.
// SI units throughout; see README.md for the models and their sources.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace zov {

// Air at 20 degrees C. The static pressure follows from the other values
// (P0 = rho c^2 / gamma) so that air gaps and porous layers agree on c.
struct Air {
  double density = 1.204;          // kg/m^3
  double soundSpeed = 343.0;       // m/s
  double viscosity = 1.81e-5;      // Pa s
  double heatCapacityRatio = 1.4;  // gamma
  double prandtl = 0.71;

  double staticPressure() const { return density * soundSpeed * soundSpeed / heatCapacityRatio; }
  double impedance() const { return density * soundSpeed; }
};

enum class LayerKind {
  Fibre,   // equivalent fluid (Johnson-Champoux-Allard) with a limp frame
  Foam,    // poroelastic (Biot-Allard)
  AirGap,  // air
  Plate,   // thin plate: plates, heavy layers and damping layers
};

struct FrequencyValue {
  double frequency;  // Hz
  double value;
};

struct LayerParams {
  LayerKind kind = LayerKind::AirGap;
  double thickness = 0.0;        // m
  double density = 0.0;          // kg/m^3, bulk density of the frame or of the plate
  double flowResistivity = 0.0;  // Pa s/m^2 (N s/m^4)
  double porosity = 1.0;         // 0 < porosity <= 1
  double tortuosity = 1.0;       // >= 1
  double viscousLength = 0.0;    // VCL, m
  double thermalLength = 0.0;    // TCL, m
  double youngsModulus = 0.0;    // Pa
  double poissonRatio = 0.0;
  double lossFactor = 0.0;       // loss factor of the stiffness: E (1 + j lossFactor)
  double massLossFactor = 0.0;   // loss factor of the inertia: rho (1 - j massLossFactor)
  // Young's modulus per frequency; when not empty it replaces youngsModulus.
  // Interpolated log-log between the points, held constant beyond the ends.
  std::vector<FrequencyValue> youngsModulusPoints;
};

// Airflow resistivity from the empirical law sigma = A * density^B * 1000
// (A in kPa s/m^2 per (kg/m^3)^B, density in kg/m^3, result in Pa s/m^2).
double flowResistivityFromLaw(double coefficientA, double exponentB, double density);

// The layer's Young's modulus at a frequency (Pa).
double youngsModulusAt(const LayerParams& layer, double frequency);

// Throws std::invalid_argument naming the first unusable field.
void validateLayer(const LayerParams& layer);

struct Trim {
  std::vector<LayerParams> layers;         // from the base plate to the cavity
  std::vector<LayerParams> dampingLayers;  // bonded free layers, from the base plate outwards
  double dampingRatio = 0.0;               // "DR": damping ratio added to the base plate (loss + 2 DR)
};

// A base plate with its bonded damping layers and a trim's DR, at one
// frequency.
struct CompositePlate {
  std::complex<double> massPerArea;       // kg/m^2, m (1 - j eta_m)
  std::complex<double> bendingStiffness;  // N m, D (1 + j eta)

  double lossFactor() const { return bendingStiffness.imag() / bendingStiffness.real(); }
  double coincidenceFrequency(const Air& air) const;
};

CompositePlate compositePlate(const LayerParams& basePlate, std::span<const LayerParams> dampingLayers,
                              double dampingRatio, double frequency);

enum class Backing {
  Rigid,  // an impervious rigid wall, layers bonded to it
  Air,    // a half-space of air
};

struct PlaneWaveResult {
  std::complex<double> reflection;        // pressure reflection coefficient
  std::complex<double> surfaceImpedance;  // p / v normal to the surface, Pa s/m
  double absorption;                      // 1 - |R|^2
  double transmission;                    // transmitted / incident power (0 for a rigid backing)
};

// Plane wave from air onto a stack of layers listed from the incidence side,
// at an angle (radians from the normal).
PlaneWaveResult solvePlaneWave(std::span<const LayerParams> layers, Backing backing, double frequency,
                               double angle, const Air& air = {});

enum class Incidence { Diffuse, Normal };

struct TrimOptions {
  Incidence incidence = Incidence::Diffuse;
  double limitAngleDegrees = 78.0;  // upper limit of the diffuse-field integral
  // 1: the band-centre frequency. n > 1: the average over n Gauss points in
  // log frequency across the band (n times the cost).
  int pointsPerBand = 1;
  Air air;
};

struct TrimSpectra {
  // Seen from the cavity: the incident power that the trimmed plate takes in
  // and does not pass on (1 - |R|^2 - tau).
  std::vector<double> absorption;
  // dB: transmission of the bare plate over that of the trimmed plate.
  std::vector<double> insertionLoss;
};

// The trim on the base plate, facing a cavity, per band. Band centres in Hz,
// strictly increasing; each band reaches halfway (geometrically) to its
// neighbours.
TrimSpectra computeTrimSpectra(const LayerParams& basePlate, const Trim& trim,
                               std::span<const double> bandCentres, const TrimOptions& options = {});

}  // namespace zov
