/*
 * Computes collapse pressures from cohesion, surcharge and friction angle in degrees, the strip
 * case building on the two Prandtl factors.
 */
#include "run/closed_forms.h"

#include <cmath>
#include <limits>

namespace soilfem {
namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kCircularSmoothNc = 5.69;
constexpr double kCircularRoughNc = 6.05;
} // namespace

double prandtl_nq(double phi_degrees) {
  const double phi = phi_degrees * kPi / 180.0;
  const double t = std::tan(kPi / 4 + phi / 2);
  return std::exp(kPi * std::tan(phi)) * t * t;
}

double prandtl_nc(double phi_degrees) {
  // The general quotient would be 0/0 here; this is its limit.
  if (phi_degrees == 0.0) return 2.0 + kPi;
  return (prandtl_nq(phi_degrees) - 1.0) / std::tan(phi_degrees * kPi / 180.0);
}

double bearing_closed_form(double c, double phi_degrees, double q, bool circular, bool rough) {
  if (circular) {
    // NaN tells the caller that no closed form exists. Otherwise c = 10, q = 5, rough gives 60.5 +
    // 5 = 65.5.
    if (phi_degrees != 0.0) return std::numeric_limits<double>::quiet_NaN();
    return c * (rough ? kCircularRoughNc : kCircularSmoothNc) + q;
  }
  return c * prandtl_nc(phi_degrees) + q * prandtl_nq(phi_degrees);
}

} // namespace soilfem
