// Measured-looking laboratory sheets made from closed forms, not by the
// model under test: drained triaxial compression with the lateral stress
// held, elastic (q = E eps_a, eps_v = (1 - 2 nu) eps_a) up to the failure
// deviator, then q constant while the sample dilates at the plastic rate of
// the potential. Seeded Gaussian noise makes them look measured.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace fixtures {

constexpr double kPi = 3.14159265358979323846;
constexpr int kModelDP = 1, kModelMC = 2;

struct Truth {
  int model = kModelMC;
  // MC: G, nu, C, Phi, Psi (degrees); DP: G, nu, Alpha, Beta, C.
  double G = 5000, nu = 0.3, a = 10, b = 30, c = 10;
};

struct Curve {
  double q = 0.0, eps_v = 0.0; // compression positive
};

// q_f and the dilation rate d eps_v / d eps_a after failure. Model 2: the
// triaxial compression meridian is an edge of the pyramid, where both
// lateral planes flow alike: d eps_v / d eps_a = -2 sin Psi / (1 - sin Psi).
// Model 1: the potential Beta P + Q gives -3 Beta / (3 - Beta).
inline void failure(const Truth& t, double p0, double& q_f, double& rate) {
  if (t.model == kModelMC) {
    const double s = std::sin(t.b * kPi / 180.0), sp = std::sin(t.c * kPi / 180.0);
    q_f = 2.0 * (t.a * std::cos(t.b * kPi / 180.0) + p0 * s) / (1.0 - s);
    rate = -2.0 * sp / (1.0 - sp);
  } else {
    q_f = (t.c + t.a * p0) / (1.0 - t.a / 3.0);
    rate = -3.0 * t.b / (3.0 - t.b);
  }
}

inline Curve drained_triaxial(const Truth& t, double p0, double eps_a) {
  const double E = 2.0 * t.G * (1.0 + t.nu);
  double q_f = 0.0, rate = 0.0;
  failure(t, p0, q_f, rate);
  const double eps_f = q_f / E;
  if (eps_a <= eps_f) return {E * eps_a, (1.0 - 2.0 * t.nu) * eps_a};
  return {q_f, (1.0 - 2.0 * t.nu) * eps_f + rate * (eps_a - eps_f)};
}

// Standard normal numbers from a seeded splitmix64 and Box-Muller.
struct Noise {
  std::uint64_t state;
  double uniform() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
  }
  double normal() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * kPi * uniform()); }
};

struct Sheet {
  int points = 61;
  double max_strain = 0.06;
  double q_noise = 2.0;      // standard deviation, stress unit
  double eps_v_noise = 2e-5; // standard deviation
  std::uint64_t seed = 1;
};

// A sheet as a laboratory exports it: strains in percent, a time column and
// a text column that the reader must pass over.
inline std::string triaxial_sheet(const Truth& t, double p0, const Sheet& s) {
  Noise noise{s.seed};
  std::ostringstream out;
  out << std::fixed << "time [s],eps_a [%],q [kPa],eps_v [%],remark\n";
  // Written to the digits a logger gives: strains to 1e-6, q to 0.01.
  for (int i = 0; i < s.points; ++i) {
    const double eps_a = s.max_strain * i / (s.points - 1);
    const Curve c = drained_triaxial(t, p0, eps_a);
    out << 30 * i << ',' << std::setprecision(4) << 100.0 * eps_a << ',' << std::setprecision(2)
        << c.q + s.q_noise * noise.normal() << ',' << std::setprecision(4)
        << 100.0 * (c.eps_v + s.eps_v_noise * noise.normal()) << ',' << (i == 0 ? "seated" : "ok") << '\n';
  }
  return out.str();
}

// Writes one sheet per cell pressure and the experiment naming them; returns
// the experiment's path.
inline std::string write_experiment(const std::string& dir, const Truth& t, const std::vector<double>& cell_pressures,
                                    Sheet sheet) {
  std::ostringstream experiment;
  experiment << "{\"tests\": [";
  for (std::size_t k = 0; k < cell_pressures.size(); ++k) {
    const std::string name = "cd" + std::to_string(static_cast<int>(cell_pressures[k])) + ".csv";
    sheet.seed += 1000;
    std::ofstream(dir + "/" + name, std::ios::binary) << triaxial_sheet(t, cell_pressures[k], sheet);
    experiment << (k ? ", " : "") << "{\"test\": \"triaxial\", \"p0\": " << cell_pressures[k] << ", \"data\": \""
               << name << "\"}";
  }
  experiment << "]}\n";
  const std::string file = dir + "/experiment.json";
  std::ofstream(file, std::ios::binary) << experiment.str();
  return file;
}

} // namespace fixtures
