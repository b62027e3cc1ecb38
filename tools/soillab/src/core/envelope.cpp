// The probes of a response envelope: each direction's increment as one
// step's control from the same state, the strain probes strain-controlled
// throughout, the stress probes with the plane's stresses (and the other
// normal stresses, held) found by the point's iteration.
#include "core/envelope.h"

#include <cmath>

#include "base/errors.h"
#include "base/interrupt.h"

namespace soillab {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;
// Relative to the largest stress component, what counts as equal in an
// axisymmetric state.
constexpr double kAxisymmetric = 1e-12;

bool is_normal(int k) { return k < kNormals; }

// The increment of direction n of count in the plane, of size one. On the
// axes exactly: cos(pi/2) is 6e-17, and not the same on every system.
Vec6 unit_increment(const EnvelopePlane& plane, int n, int count) {
  Vec6 d{};
  const double angle = 2.0 * kPi * n / count;
  double c = std::cos(angle), s = std::sin(angle);
  if ((4 * n) % count == 0) {
    const int quadrant = 4 * n / count;
    c = quadrant == 0 ? 1.0 : quadrant == 2 ? -1.0 : 0.0;
    s = quadrant == 1 ? 1.0 : quadrant == 3 ? -1.0 : 0.0;
  }
  if (plane.rendulic) {
    d[kAxial] = c;
    d[kLateral2] = d[kLateral3] = s / std::sqrt(2.0);
  } else {
    d[plane.x] = c;
    d[plane.y] = s;
  }
  return d;
}

} // namespace

EnvelopePlane parse_envelope_plane(const std::string& text, const std::string& what) {
  EnvelopePlane plane;
  if (text.empty() || text == "rendulic") return plane;
  const auto comma = text.find(',');
  auto component = [&](const std::string& name) {
    for (int k = 0; k < kComponents; ++k)
      if (name == kComponentNames[k]) return k;
    throw InputError(what + " takes rendulic or two components, e.g. 11,22 (of 11, 22, 33, 12, 23, 31); got '" +
                     printable(text) + "'");
  };
  if (comma == std::string::npos) component("");
  plane.rendulic = false;
  plane.x = component(text.substr(0, comma));
  plane.y = component(text.substr(comma + 1));
  if (plane.x == plane.y) throw InputError(what + " names component " + kComponentNames[plane.x] + " twice");
  return plane;
}

std::string plane_axis(const EnvelopePlane& plane, bool y) {
  if (plane.rendulic) return y ? "sqrt(2) (22 + 33)/2" : "11";
  return kComponentNames[y ? plane.y : plane.x];
}

bool axisymmetric(const Vec6& sig) {
  double scale = 0.0;
  for (double s : sig) scale = std::max(scale, std::fabs(s));
  const double tolerance = kAxisymmetric * scale;
  return std::fabs(sig[kLateral2] - sig[kLateral3]) <= tolerance && std::fabs(sig[3]) <= tolerance &&
         std::fabs(sig[4]) <= tolerance && std::fabs(sig[5]) <= tolerance;
}

double plane_coordinate(const EnvelopePlane& plane, const Vec6& v, bool y) {
  if (!plane.rendulic) return v[y ? plane.y : plane.x];
  return y ? (v[kLateral2] + v[kLateral3]) / std::sqrt(2.0) : v[kAxial];
}

std::vector<EnvelopeRow> response_envelope(MaterialPoint& point, const PointState& start, int iStep,
                                           const EnvelopeSettings& settings) {
  std::vector<EnvelopeRow> rows;
  for (const bool stress_probe : {false, true})
    for (int n = 0; n < settings.directions; ++n) {
      // An interrupt ends the probes; the caller sees fewer rows than asked.
      if (stop_requested()) return rows;
      EnvelopeRow row;
      row.stress_probe = stress_probe;
      row.direction = n + 1;
      const double angle = 2.0 * kPi * n / settings.directions;
      row.angle = angle * kDegrees;
      const Vec6 unit = unit_increment(settings.plane, n, settings.directions);
      StepControl control;
      if (!stress_probe) {
        for (int k = 0; k < kComponents; ++k) control.value[k] = settings.strain_size * unit[k];
      } else {
        // The plane's stresses and the other normal stresses, held, are
        // targets; a shear outside the plane keeps its strain.
        for (int k = 0; k < kComponents; ++k) {
          const bool in_plane = settings.plane.rendulic ? is_normal(k) : k == settings.plane.x || k == settings.plane.y;
          control.stress[k] = in_plane || is_normal(k);
          control.value[k] = control.stress[k] ? point.controlled(start, k) + settings.stress_size * unit[k] : 0.0;
        }
      }
      StepResult r;
      try {
        r = point.solve_step(start, control, Vec6{}, iStep);
      } catch (const ModelAbort& e) {
        // One direction the model will not take: the others are still its envelope.
        row.abort = e.what();
      }
      row.iterations = r.iterations;
      row.converged = r.converged;
      if (r.converged) {
        row.dstrain = r.dstrain;
        for (int k = 0; k < kComponents; ++k) row.dsig[k] = r.end.sig[k] - start.sig[k];
        row.dpw = r.end.pw - start.pw;
        row.iPlastic = r.end.iPlastic;
      } else {
        // The increment asked; no response.
        for (int k = 0; k < kComponents; ++k) {
          const double asked = stress_probe ? settings.stress_size * unit[k] : settings.strain_size * unit[k];
          (stress_probe ? row.dsig : row.dstrain)[k] = asked;
          (stress_probe ? row.dstrain : row.dsig)[k] = std::nan("");
        }
        row.dpw = std::nan("");
      }
      rows.push_back(row);
    }
  return rows;
}

} // namespace soillab
