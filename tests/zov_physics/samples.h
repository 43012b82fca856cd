// Typical automotive trim materials for the physics tests (SI units).
#pragma once

#include "outside/zov/physics/trim.h"

#include <vector>

namespace samples {

// Mass per area is 0.0008 x 7850 = 6.28 kg/m2, the same figure the plate-to-cavity loss factor
// test writes out by hand. Each call returns a fresh copy, so a test can alter fields without
// affecting others.
inline zov::LayerParams steelSheet() {
  zov::LayerParams p;
  p.kind = zov::LayerKind::Plate;
  p.thickness = 0.0008;
  p.density = 7850.0;
  p.youngsModulus = 2.1e11;
  p.poissonRatio = 0.3;
  p.lossFactor = 0.001;
  return p;
}

// Coincidence near 4 kHz, so that damping shows inside the band range.
inline zov::LayerParams aluminiumSheet() {
  zov::LayerParams p;
  p.kind = zov::LayerKind::Plate;
  p.thickness = 0.003;
  p.density = 2700.0;
  p.youngsModulus = 7.0e10;
  p.poissonRatio = 0.33;
  p.lossFactor = 0.001;
  return p;
}

inline zov::LayerParams limpPanel(double massPerArea) {
  zov::LayerParams p;
  p.kind = zov::LayerKind::Plate;
  p.thickness = 0.001;
  // Density is derived so that thickness times density gives back the requested mass: 10 kg/m2
  // over 1 mm becomes 10000 kg/m3. Stiffness and loss factor keep their defaults.
  p.density = massPerArea / p.thickness;
  return p;
}

inline zov::LayerParams fibre() {
  zov::LayerParams f;
  f.kind = zov::LayerKind::Fibre;
  f.thickness = 0.02;
  f.density = 30.0;
  f.flowResistivity = 8000.0;
  f.porosity = 0.95;
  f.tortuosity = 1.1;
  f.viscousLength = 100e-6;
  f.thermalLength = 200e-6;
  return f;
}

// Must pass validateLayer as it stands, because the validation test spoils one field at a time and
// expects the error to name that field.
inline zov::LayerParams foam() {
  zov::LayerParams f;
  f.kind = zov::LayerKind::Foam;
  f.thickness = 0.02;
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

inline zov::LayerParams heavyLayer() {
  zov::LayerParams h;
  h.kind = zov::LayerKind::Plate;
  h.thickness = 0.002;
  h.density = 1500.0;
  h.youngsModulus = 2.0e6;
  h.poissonRatio = 0.45;
  h.lossFactor = 0.2;
  return h;
}

// Nearly the heavy layer's mass, 3.2 against 3.0 kg/m2, but 500 times its modulus.
inline zov::LayerParams bitumenPad() {
  zov::LayerParams b;
  b.kind = zov::LayerKind::Plate;
  b.thickness = 0.002;
  b.density = 1600.0;
  b.youngsModulus = 1.0e9;
  b.poissonRatio = 0.4;
  b.lossFactor = 0.3;
  return b;
}

inline zov::LayerParams airGap(double thickness) {
  zov::LayerParams g;
  g.kind = zov::LayerKind::AirGap;
  g.thickness = thickness;
  return g;
}

// The 21 third-octave bands from 100 Hz to 10 kHz.
inline const std::vector<double>& thirdOctaves() {
  // Built once on the first call, so the returned reference stays valid between calls.
  static const std::vector<double> bands{100,  125,  160,  200,  250,  315,  400,  500,  630,  800,  1000,
                                         1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
  return bands;
}

}  // namespace samples
