// The slope by strength reduction: gravity is applied once, in steps, to
// the unreduced material; every trial factor starts from the state of the
// largest factor that converged below it (or that initial state), the
// strength parameters divided by it, and iterates to equilibrium: the
// nearer start keeps the iteration short, so that a factor fails because
// the slope does, not because the iteration is slow. A factor fails when
// the global iteration does not converge within the cap. The
// factor of safety is the largest that converges, bracketed and then
// bisected.
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

#include "base/errors.h"
#include "base/interrupt.h"
#include "core/model_facts.h"
#include "core/parameters.h"
#include "run/request.h"
#include "run/run_files.h"
#include "run/setup.h"

namespace soilfem {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr int kMcC = 2, kMcPhi = 3, kMcPsi = 4; // Props positions of our model 2
// Gravity on the unreduced material: the first step's share, and the
// smallest it may be cut to.
constexpr double kFirstGravityStep = 0.25;
constexpr double kSmallestGravityStep = 1.0 / 1024;
// The bracket grows or shrinks by this factor until it holds the factor of safety.
constexpr double kBracketFactor = 2.0;
constexpr int kMaxBracketing = 8;

// The parameters divided by factor: our model 2's C and tan Phi (and tan
// Psi where Psi would exceed the reduced Phi), or the named ones.
std::array<double, soillab::kProps> reduced(const Material& m, bool ours, const std::vector<int>& named,
                                            double factor) {
  std::array<double, soillab::kProps> p = m.props;
  if (ours) {
    p[kMcC] = m.props[kMcC] / factor;
    p[kMcPhi] = std::atan(std::tan(m.props[kMcPhi] * kDegree) / factor) / kDegree;
    if (m.props[kMcPsi] > p[kMcPhi]) p[kMcPsi] = p[kMcPhi];
    return p;
  }
  for (int k : named) p[k] = m.props[k] / factor;
  return p;
}

} // namespace

Outcome run_slope(const SlopeRequest& r) {
  Setup s = prepare(r.common, "slope");
  if (!(r.height > 0)) throw soillab::InputError("--height must be above 0");
  if (r.angle != 0.0 && !(r.angle > 0 && r.angle < 90))
    throw soillab::InputError("--angle must be between 0 and 90 degrees");
  const double ratio = r.angle != 0.0 ? 1.0 / std::tan(r.angle * kDegree) : r.ratio;
  if (!(ratio > 0)) throw soillab::InputError("--ratio must be above 0");
  if (!(r.gamma > 0)) throw soillab::InputError("--gamma must be above 0: gravity drives the slope");
  const bool ours = soillab::our_model(*s.library, s.material.model) == soillab::OurModel::MC;
  std::vector<int> named;
  for (const std::string& name : r.reduce)
    named.push_back(soillab::parameter_index(*s.library, s.material.model, name));
  if (!ours && named.empty())
    throw soillab::InputError("slope: model " + s.material.name +
                              " is not our Mohr-Coulomb model: name the strength parameters to divide by the factor, "
                              "--reduce NAME,...");
  if (ours && !named.empty())
    throw soillab::InputError("slope: --reduce is for a model not ours; our Mohr-Coulomb model reduces C and tan Phi");

  SlopeGeometry geometry;
  geometry.height = r.height;
  geometry.ratio = ratio;
  geometry.crest_length = 2.0 * r.height;
  Problem p;
  p.mesh = slope_mesh(geometry, s.element, s.fineness);
  p.materials = {s.material};
  p.clear_conditions();
  for (int node : p.mesh.nodes_of("back")) p.prescribe(node, 0);
  for (int node : p.mesh.nodes_of("base")) {
    p.prescribe(node, 0);
    p.prescribe(node, 1);
  }
  p.add_weight(p.gravity_load, {r.gamma});
  p.initial_stress = [](double, double, int) { return Vec6{}; };

  Stepping stepping;
  stepping.gravity_rate = 1.0;
  stepping.total = 1.0;
  stepping.first = kFirstGravityStep;
  stepping.largest = kFirstGravityStep;
  stepping.smallest = kSmallestGravityStep;
  stepping.easy = std::max(1, s.solver.max_iterations / 10);
  auto no_load = [](const Analysis&, double& load, double& pressure) { load = pressure = 0.0; };

  auto progress = std::make_unique<ProgressLine>(s, r.common.quiet);
  Analysis analysis(p, s.solver);
  analysis.initialise();
  const RunResult gravity = run_steps(analysis, stepping, no_load, [](const StepRow&) {});
  if (gravity.end != RunEnd::Reached && gravity.end != RunEnd::Interrupted)
    throw soillab::InputError("slope: gravity on the unreduced material does not converge (" + gravity.failure.reason +
                              "); the slope does not stand under its own weight");
  const Analysis::Saved initial = analysis.save();
  std::unique_ptr<Analysis::Saved> best;
  std::vector<StepRow> rows;
  bool interrupted = gravity.end == RunEnd::Interrupted;
  // One trial: whether the factor converges. It starts from the state of
  // the largest factor that converged (always below it: the bracket grows
  // from there and the bisection tries above it), or from the initial one.
  auto trial = [&](double factor) {
    analysis.restore(best ? *best : initial);
    analysis.set_props(0, reduced(s.material, ours, named, factor));
    const long long calls_before = analysis.stress_calls();
    const StepOutcome o = analysis.step(0.0, 0.0, 0.0, static_cast<int>(rows.size()) + 1);
    if (!o.converged && soillab::stop_requested()) interrupted = true;
    const bool stable = o.converged;
    if (stable) analysis.commit();
    StepRow row;
    row.step = static_cast<int>(rows.size()) + 1;
    row.control = factor;
    row.load = stable ? 1.0 : 0.0;
    // The displacement the reduction caused, largest over the nodes.
    double largest = 0.0;
    if (stable)
      for (std::size_t k = 0; k + 1 < analysis.displacement().size(); k += 2)
        largest = std::max(largest, std::hypot(analysis.displacement()[k] - initial.u[k],
                                               analysis.displacement()[k + 1] - initial.u[k + 1]));
    row.pressure = stable ? largest : std::numeric_limits<double>::quiet_NaN();
    row.iterations = o.iterations;
    row.residual = o.residual;
    row.plastic = stable ? analysis.plastic_points() : 0;
    row.calls = analysis.stress_calls() - calls_before;
    rows.push_back(row);
    progress->text("factor " + std::to_string(factor) + (stable ? " converges" : " fails") + ", " +
                   std::to_string(row.iterations) + " iterations");
    if (stable) best = std::make_unique<Analysis::Saved>(analysis.save());
    return stable;
  };

  double lo = std::numeric_limits<double>::quiet_NaN(), hi = std::numeric_limits<double>::quiet_NaN();
  double f = 1.0;
  if (interrupted) {
    // Gravity did not finish: no trial.
  } else if (trial(f)) {
    lo = f;
    for (int k = 0; k < kMaxBracketing && !interrupted; ++k) {
      f *= kBracketFactor;
      if (!trial(f)) {
        hi = f;
        break;
      }
      lo = f;
    }
  } else {
    hi = f;
    for (int k = 0; k < kMaxBracketing && !interrupted; ++k) {
      f /= kBracketFactor;
      if (trial(f)) {
        lo = f;
        break;
      }
      hi = f;
    }
  }
  while (std::isfinite(lo) && std::isfinite(hi) && hi - lo > r.precision && !interrupted) {
    const double mid = 0.5 * (lo + hi);
    (trial(mid) ? lo : hi) = mid;
  }
  progress.reset();

  Outcome out;
  out.stem = s.stem;
  RunResult summary;
  summary.rows = rows;
  summary.end = interrupted                                ? RunEnd::Interrupted
                : (std::isfinite(lo) && std::isfinite(hi)) ? RunEnd::Reached
                                                           : RunEnd::Failed;
  if (!best) {
    // Not even the smallest factor tried converged: the outputs of none.
    throw soillab::InputError("slope: no factor down to " + std::to_string(hi) +
                              " converges; the slope does not stand under its own weight with this model");
  }
  // The outputs of the factor of safety: its state, the increment from the
  // initial state its mechanism.
  analysis.restore(*best);
  RunFiles files(s, p, analysis);
  files.step(1);
  nlohmann::ordered_json j = common_metadata(s, r.common, p.mesh, analysis, 0.0);
  j.erase("K0");
  j["initial_stress"] = "gravity applied in steps to the unreduced material; every factor iterates from that state";
  j["benchmark"] = "slope";
  j["options"] = {{"height", r.height},
                  {"ratio", ratio},
                  {"angle", std::atan(1.0 / ratio) / kDegree},
                  {"gamma", r.gamma},
                  {"crest_length", geometry.crest_length},
                  {"precision", r.precision},
                  {"gravity_steps", gravity.rows.size()}};
  j["reduced"] = ours ? nlohmann::ordered_json({"C", "tan Phi", "tan Psi where Psi exceeds the reduced Phi"})
                      : nlohmann::ordered_json(r.reduce);
  j["factor_of_safety"] = std::isfinite(lo) ? nlohmann::ordered_json(lo) : nlohmann::ordered_json(nullptr);
  j["first_failing_factor"] = std::isfinite(hi) ? nlohmann::ordered_json(hi) : nlohmann::ordered_json(nullptr);
  const std::vector<Column> columns = {{"factor", "-"}, {"converged", "-"}, {"displacement", "L"}};
  // The timing of every trial, not only the last converged one's.
  j["timing"] = timing_metadata(s, analysis);
  out.status = files.finish(summary, j, columns, std::numeric_limits<double>::quiet_NaN(), out);
  out.rows = rows;
  std::string line =
      "slope " + std::to_string(ratio) + ":1, height " + std::to_string(r.height) + ", " + s.material.name + ": ";
  if (std::isfinite(lo) && std::isfinite(hi))
    line += "factor of safety " + std::to_string(lo) + " (fails at " + std::to_string(hi) + ")";
  else
    line += "no failing factor up to " + std::to_string(lo);
  out.summary = line + ", " + std::to_string(rows.size()) + " trials" + files.end_text(summary);
  return out;
}

} // namespace soilfem
