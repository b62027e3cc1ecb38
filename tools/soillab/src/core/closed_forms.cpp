// The closed forms of our two models along the laboratory paths: invariants,
// the yield functions and failure lines from the parameters, and the
// failure deviator of each standard test, drained and undrained, with the
// checks that hold a run's result against them.
#include "core/closed_forms.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <Eigen/Dense>

namespace soillab {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// Kept below 0.5 because bulk_modulus divides by 1 - 2 nu: at 0.495 the undrained bulk modulus is
// about 99.7 G, large but finite.
constexpr double nu_u = 0.495; // undrained Poisson's ratio of the library's water

// Props positions (0-based) of the parameters.
constexpr int kG = 0, kNu = 1;
constexpr int kDpAlpha = 2, kDpC = 4;
constexpr int kMcC = 2, kMcPhi = 3, kMcPsi = 4, kMcTens = 5;
constexpr int kMcCutOff = 2; // iPlastic: tension cut-off alone or the corner

// An unsigned fraction of the expected value, so expected must not be zero; the isotropic check
// skips itself for that reason.
double relative(double computed, double expected) { return std::fabs(computed - expected) / std::fabs(expected); }

Check make(const std::string& name, double computed, double expected) {
  Check c;
  c.name = name;
  c.computed = computed;
  c.expected = expected;
  c.deviation = relative(computed, expected);
  return c;
}

// A check that applies to the test but has nothing to compare. The expected value is still given,
// while NaN in computed and deviation keeps it from passing for a measured agreement; the note
// says why.
Check not_made(const std::string& name, double expected, const std::string& why) {
  Check c;
  c.name = name;
  c.expected = expected;
  c.computed = std::nan("");
  c.deviation = std::nan("");
  c.note = why;
  return c;
}

// 17 significant digits identify a double exactly, at the price of texts such as
// 0.10000000000000001 for 0.1.
std::string number_text(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

} // namespace

// Takes tension-positive stresses, the shears in the order 12, 23, 13, and returns p compression
// positive. The principal values stay tension positive and ascending, so principal[0] is the most
// compressive. Axial -300 with two laterals of -100 gives p = 166.7 and q = 200.
Invariants invariants(const Vec6& s) {
  Eigen::Matrix3d m;
  m << s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2];
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m, Eigen::EigenvaluesOnly);
  Invariants inv;
  for (int k = 0; k < 3; ++k) inv.principal[k] = solver.eigenvalues()(k); // ascending
  inv.p = -(s[0] + s[1] + s[2]) / 3.0;
  const double j2 =
      ((s[0] - s[1]) * (s[0] - s[1]) + (s[1] - s[2]) * (s[1] - s[2]) + (s[2] - s[0]) * (s[2] - s[0])) / 6.0 +
      s[3] * s[3] + s[4] * s[4] + s[5] * s[5];
  inv.q = std::sqrt(3.0 * std::max(j2, 0.0));
  return inv;
}

// Names pair by position with the results of yield_values: a function added or reordered in one
// must be so in the other.
std::vector<std::string> yield_names(OurModel ours) {
  if (ours == OurModel::DP) return {"f"};
  if (ours == OurModel::MC) return {"f_MC", "f_T"};
  return {};
}

std::vector<double> yield_values(OurModel ours, const std::array<double, kProps>& props, const Vec6& sig) {
  const Invariants inv = invariants(sig);
  if (ours == OurModel::DP) {
    // f = Alpha P + Q - C with P the tension-positive mean stress.
    return {-props[kDpAlpha] * inv.p + inv.q - props[kDpC]};
  }
  if (ours == OurModel::MC) {
    const double s = std::sin(props[kMcPhi] * kDegree);
    const double cc = props[kMcC] * std::cos(props[kMcPhi] * kDegree);
    // The ascending tension-positive values change sign here, so the first becomes the major
    // compression and the last the minor.
    const double major = -inv.principal[0], minor = -inv.principal[2]; // compression positive
    double t = props[kMcTens];
    // The apex lies at c cot Phi: c = 10 and Phi = 30 degrees put it at 17.3, which then replaces
    // a tensile strength of 50. With Phi = 0 there is no apex, and the test on s avoids the
    // division by zero.
    if (s > 0.0 && cc / s < t) t = cc / s; // the cut-off never lies beyond the apex
    return {(major - minor) / 2.0 - (major + minor) / 2.0 * s - cc, inv.principal[2] - t};
  }
  return {};
}

std::vector<FailureLine> failure_lines(OurModel ours, const std::array<double, kProps>& props) {
  if (ours == OurModel::DP) {
    return {{"failure line q = C + Alpha p'", props[kDpC], props[kDpAlpha], FailureSide::Both}};
  }
  if (ours == OurModel::MC) {
    // q = 6 (c cos Phi + p' sin Phi) / (3 -+ sin Phi).
    const double s = std::sin(props[kMcPhi] * kDegree);
    const double cc = props[kMcC] * std::cos(props[kMcPhi] * kDegree);
    return {{"failure line, compression", 6.0 * cc / (3.0 - s), 6.0 * s / (3.0 - s), FailureSide::Compression},
            {"failure line, extension", 6.0 * cc / (3.0 + s), 6.0 * s / (3.0 + s), FailureSide::Extension}};
  }
  return {};
}

// With the cell pressure held, p' moves by q/3, up in compression and down in extension; putting
// that into q = C + alpha p' and solving for q gives the denominator. C = 0, alpha = 1.2, p0 = 100
// give 120 / 0.6 = 200 in compression. That side needs alpha below 3.
double dp_triaxial_q(double C, double alpha, double p0, bool extension) {
  return (C + alpha * p0) / (1.0 + (extension ? alpha : -alpha) / 3.0);
}

// The cell pressure is the minor stress in compression and the major one in extension, hence the
// sign of s. With c = 0, Phi = 30 degrees and p0 = 100, q is 200 in compression and 66.7 in
// extension.
double mc_triaxial_q(double c, double phi, double p0, bool extension) {
  const double s = std::sin(phi * kDegree);
  return 2.0 * (c * std::cos(phi * kDegree) + p0 * s) / (1.0 + (extension ? s : -s));
}

// On the surface q = C + Alpha p' (model 1) or q = 6 (c cos Phi + p' sin Phi)
// / (3 -+ sin Phi) (model 2), with p' from the path: solved for q.
double dp_path_q(double C, double alpha, double p0, bool extension, double dp_dq) {
  // Here p' = p0 + q dp_dq in compression and p0 - q dp_dq in extension; dp_dq = 1/3 gives
  // dp_triaxial_q again. A denominator of zero or less means that the path never meets the line as
  // q grows: alpha = 1.2 with dp_dq = 1 leaves -0.2, and the result is NaN.
  const double denominator = 1.0 + (extension ? alpha : -alpha) * dp_dq;
  return denominator > 0.0 ? (C + alpha * p0) / denominator : std::nan("");
}

double mc_path_q(double c, double phi, double p0, bool extension, double dp_dq) {
  const double s = std::sin(phi * kDegree);
  // The same substitution into the Mohr-Coulomb line, multiplied out by 3 -+ sin Phi; dp_dq = 1/3
  // reduces it to mc_triaxial_q.
  const double denominator = 3.0 + (extension ? s : -s) * (1.0 + 6.0 * dp_dq);
  return denominator > 0.0 ? 6.0 * (c * std::cos(phi * kDegree) + p0 * s) / denominator : std::nan("");
}

// Needs nu below 0.5, where the denominator vanishes.
double bulk_modulus(double G, double nu) { return 2.0 * G * (1.0 + nu) / (3.0 * (1.0 - 2.0 * nu)); }

// Without plastic volume change the skeleton takes only the share K / K_u of the mean stress rise
// q/3, so p' = p0 + ratio q/3 goes into the compression line. For nu = 0.25, c = 0, Phi = 30
// degrees and p0 = 100 the ratio is 0.0167 and q about 120.8, whatever G is.
double mc_undrained_q(double G, double nu, double c, double phi, double p0) {
  const double s = std::sin(phi * kDegree);
  const double ratio = bulk_modulus(G, nu) / bulk_modulus(G, nu_u);
  return 6.0 * (c * std::cos(phi * kDegree) + p0 * s) / (3.0 - s - 2.0 * s * ratio);
}

// The water carries the rest of q/3. The result is tension positive, so a pressure is negative:
// about -39.6 for q = 120.8 and nu = 0.25.
double mc_undrained_pw(double G, double nu, double q) {
  return -q * (1.0 - bulk_modulus(G, nu) / bulk_modulus(G, nu_u)) / 3.0;
}

double mc_oedometer_lateral(double G, double nu, double c, double phi, double p0, double strain) {
  const double s = std::sin(phi * kDegree);
  const double cc = c * std::cos(phi * kDegree);
  const double p = p0 + bulk_modulus(G, nu) * strain; // no plastic volume change with Psi = 0
  // Mohr-Coulomb with the axial stress as the major one, after the lateral stress is eliminated
  // through 3 p = axial + 2 lateral. For c = 0, Phi = 30 degrees and p = 100 it gives axial 180
  // and lateral 60, the ratio of 3 expected at failure.
  const double axial = (3.0 * p * (1.0 + s) + 4.0 * cc) / (3.0 - s);
  return (3.0 * p - axial) / 2.0;
}

// Each block below tests for itself whether its closed form fits the path and the model, so a test
// that none covers returns an empty list. A run with fewer than two rows has no step beyond its
// starting state to judge.
std::vector<Check> closed_form_checks(const LoadingPath& path, OurModel ours, const std::array<double, kProps>& props,
                                      const TestDigest& run) {
  std::vector<Check> checks;
  if (ours == OurModel::None || run.rows() < 2) return checks;
  const double peak = run.peak_q();
  const Row& last = run.last();
  // Judged on the last row alone: a peak q is compared with the failure value only if the run ends
  // plastic.
  const bool failed = last.state.iPlastic != 0;
  const char* side = path.extension ? "extension" : "compression";
  auto add = [&](const std::string& name, double computed, double expected, bool reached) {
    checks.push_back(reached ? make(name, computed, expected)
                             : not_made(name, expected, "the test ended elastic, before failure"));
  };

  const bool standard = path.lateral == LateralControl::CellPressure;
  if (path.kind == TestKind::Triaxial && ours == OurModel::DP && !path.undrained && standard) {
    add(std::string("peak q, drained triaxial ") + side, peak,
        dp_triaxial_q(props[kDpC], props[kDpAlpha], path.p0, path.extension), failed);
  }
  // The Mohr-Coulomb forms hold on the friction surface; a sample that ends
  // on the tension cut-off (iPlastic 2) has failed by another criterion.
  const bool cut_off = ours == OurModel::MC && last.state.iPlastic == kMcCutOff;
  if (path.kind == TestKind::Triaxial && ours == OurModel::MC && !path.undrained && standard) {
    const std::string name = std::string("peak q, drained triaxial ") + side;
    const double q = mc_triaxial_q(props[kMcC], props[kMcPhi], path.p0, path.extension);
    if (cut_off)
      checks.push_back(not_made(name, q, "the tension cut-off governs"));
    else
      add(name, peak, q, failed);
  }
  if (path.kind == TestKind::Triaxial && !path.undrained && !standard) {
    const bool held = path.lateral == LateralControl::ConstantP;
    // Converts the path to the form the *_path_q functions take: a slope dq/dp' of 3 becomes 1/3,
    // and constant p' becomes 0 without a division.
    const double dp_dq = held ? 0.0 : 1.0 / path.slope;
    const std::string name = std::string("peak q, ") + (held ? "constant-p' triaxial " : "triaxial ") + side +
                             (held ? "" : " along dq/dp' = " + number_text(path.slope));
    const double q = ours == OurModel::DP ? dp_path_q(props[kDpC], props[kDpAlpha], path.p0, path.extension, dp_dq)
                                          : mc_path_q(props[kMcC], props[kMcPhi], path.p0, path.extension, dp_dq);
    // Comes first because a path that misses the surface has no expected value at all, whatever
    // state the run ended in.
    if (std::isnan(q))
      checks.push_back(not_made(name, q, "the stress path runs along or away from the failure surface"));
    else if (cut_off)
      checks.push_back(not_made(name, q, "the tension cut-off governs"));
    else
      add(name, peak, q, failed);
  }
  // Limited to Psi = 0, since dilation would change the effective mean stress after yield, and to
  // compression, the only side mc_undrained_q is written for.
  if (path.kind == TestKind::Triaxial && ours == OurModel::MC && path.undrained && !path.extension &&
      props[kMcPsi] == 0.0) {
    const double q = mc_undrained_q(props[kG], props[kNu], props[kMcC], props[kMcPhi], path.p0);
    const double pw = mc_undrained_pw(props[kG], props[kNu], q);
    if (cut_off) {
      checks.push_back(not_made("peak q, undrained triaxial compression", q, "the tension cut-off governs"));
      checks.push_back(not_made("Pw at failure, undrained compression", pw, "the tension cut-off governs"));
    } else {
      add("peak q, undrained triaxial compression", peak, q, failed);
      add("Pw at failure, undrained compression", last.state.pw, pw, failed);
    }
  }
  if (path.kind == TestKind::Oedometer && ours == OurModel::MC && props[kMcPsi] == 0.0) {
    // The end of loading: the last row of stage 1.
    if (const std::optional<Row>& end = run.end_of_first_stage()) {
      // The lateral strain is zero in an oedometer, so the axial strain is the whole volumetric
      // strain; both signs are turned to compression positive, as mc_oedometer_lateral expects.
      const double strain = -end->state.strain[kAxial];
      const double lateral = -end->state.sig[1];
      const double expected = mc_oedometer_lateral(props[kG], props[kNu], props[kMcC], props[kMcPhi], path.p0, strain);
      // The closed form takes the axial stress as the major one, so a plastic state with the
      // lateral stress equal or larger is not compared.
      const bool active = end->state.iPlastic != 0 && -end->state.sig[kAxial] > lateral;
      checks.push_back(active ? make("lateral stress at the end of loading, oedometer", lateral, expected)
                              : not_made("lateral stress at the end of loading, oedometer", expected,
                                         "loading ended off the active side of the surface"));
    }
  }
  if (path.kind == TestKind::Isotropic && !path.stages.empty()) {
    // Hydrostatic stress never yields: the skeleton's bulk modulus alone.
    const double p = -path.stages.front().control.value[kAxial];
    // Without a pressure change the expected strain is zero and the relative deviation undefined.
    // From 100 to 200 with a bulk modulus of 2000 the expected strain is -0.05, negative for
    // compression.
    if (p != path.p0)
      checks.push_back(make("volumetric strain, isotropic compression",
                            last.state.strain[0] + last.state.strain[1] + last.state.strain[2],
                            -(p - path.p0) / bulk_modulus(props[kG], props[kNu])));
  }
  return checks;
}

} // namespace soillab
