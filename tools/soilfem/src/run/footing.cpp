// The rigid footing benchmark: half the domain meshed with the axis of
// symmetry at x = 0, the footing's nodes settled by displacement control
// until the load stops rising, its load the reactions summed.
#include <cmath>
#include <iostream>
#include <limits>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "core/model_facts.h"
#include "io/outputs.h"
#include "run/closed_forms.h"
#include "run/request.h"
#include "run/run_files.h"
#include "run/setup.h"

namespace soilfem {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr int kMcC = 2, kMcPhi = 3, kMcPsi = 4; // Props positions of our model 2
// Without a stated settlement the run steps on until collapse: a first
// stretch of this many footing widths, then stretches twice as long with
// steps twice as long, up to the bound (a soft soil collapses late).
constexpr double kFirstStretch = 0.1;
constexpr double kSettlementBound = 6.4;
// The longest step over the first, in the first stretch.
constexpr double kLongestStep = 4.0;

// A domain that holds Prandtl's mechanism with room to spare: its passive
// wedge reaches 2 r cos(45 - Phi/2) beyond the edge, r growing from the
// active wedge's side by e^(pi/2 tan Phi).
FootingGeometry geometry_for(const FootingRequest& r, double phi_degrees) {
  const double phi = phi_degrees * kDegree;
  const double b = r.width;
  const double side = 0.5 * b / std::cos(kPi / 4 + phi / 2);
  const double reach = 2 * side * std::exp(kPi / 2 * std::tan(phi)) * std::cos(kPi / 4 - phi / 2);
  FootingGeometry g;
  g.half_width = 0.5 * b;
  g.wide = r.domain_width > 0 ? r.domain_width / 2 : g.half_width + 1.5 * reach + b;
  g.deep = r.domain_depth > 0 ? r.domain_depth : std::max(2.0 * b, 0.6 * g.wide);
  g.grade_reach = std::max(1.5 * b, reach);
  return g;
}

} // namespace

Outcome run_footing(const FootingRequest& r) {
  Setup s = prepare(r.common, r.circular ? "circular_footing" : "footing");
  if (!(r.width > 0)) throw soillab::InputError("--width must be above 0");
  if (r.surcharge < 0) throw soillab::InputError("--surcharge must be 0 or more (compression positive)");
  if (r.gamma < 0) throw soillab::InputError("--gamma must be 0 or more");
  if (r.domain_width < 0 || (r.domain_width > 0 && r.domain_width <= r.width))
    throw soillab::InputError("--domain-width must be wider than the footing (or 0: from the mechanism)");
  if (r.domain_depth < 0) throw soillab::InputError("--domain-depth must be above 0 (or 0: from the mechanism)");
  const soillab::OurModel ours = soillab::our_model(*s.library, s.material.model);
  const double phi = ours == soillab::OurModel::MC ? s.material.props[kMcPhi] : 0.0;
  const double psi = ours == soillab::OurModel::MC ? s.material.props[kMcPsi] : 0.0;
  // Dilating faster than friction allows has no physical ground.
  if (psi > phi && process_rank() == 0)
    std::cerr << "soilfem: warning: Psi " << psi << " exceeds Phi " << phi
              << ": the closed form (for associated flow) does not hold\n";
  const FootingGeometry geometry = geometry_for(r, phi);
  Problem p;
  p.axisymmetric = r.circular;
  p.mesh = footing_mesh(geometry, s.element, s.fineness);
  p.materials = {s.material};
  p.clear_conditions();
  for (int node : p.mesh.nodes_of("axis")) p.prescribe(node, 0);
  for (int node : p.mesh.nodes_of("side")) p.prescribe(node, 0);
  for (int node : p.mesh.nodes_of("base")) {
    p.prescribe(node, 0);
    p.prescribe(node, 1);
  }
  const std::vector<int> footing = p.mesh.nodes_of("footing");
  for (int node : footing) {
    p.prescribe(node, 1, -1.0);
    if (r.rough) p.prescribe(node, 0);
  }
  // The surcharge beside the footing, and the weight.
  p.add_pressure(p.dead_load, "surface", r.surcharge);
  if (r.gamma > 0) p.add_weight(p.dead_load, {r.gamma});
  const double k0 = k0_of(r.common, s.material);
  const double q0 = r.surcharge, gamma = r.gamma;
  p.initial_stress = [=](double, double y, int) {
    const double v = -(q0 + gamma * std::max(0.0, -y));
    return Vec6{k0 * v, v, k0 * v, 0, 0, 0};
  };

  Analysis analysis(p, s.solver);
  analysis.initialise();

  // The load on the whole footing: twice the half's (a strip), or 2 pi
  // times the radian's (circular); the pressure over its area.
  const double area = r.circular ? kPi * r.width * r.width / 4 : r.width;
  auto load_of = [&](const Analysis& a, double& load, double& pressure) {
    double half = 0.0;
    for (int node : footing) half -= a.internal_force()[2 * node + 1];
    load = r.circular ? 2 * kPi * half : 2 * half;
    pressure = load / area;
  };
  const bool stated = r.settlement > 0;
  Stepping stepping;
  stepping.control_rate = 1.0;
  stepping.total = stated ? r.settlement : kFirstStretch * r.width;
  stepping.first = stepping.total / r.steps;
  stepping.largest = kLongestStep * stepping.first;
  stepping.smallest = stepping.first / 1024;
  stepping.watch_collapse = true;
  stepping.easy = std::max(1, s.solver.max_iterations / 10);
  const double bound = stated ? r.settlement : kSettlementBound * r.width;

  RunFiles files(s, p, analysis);
  files.step(0);
  RunResult result;
  {
    ProgressLine progress(s, r.common.quiet);
    auto on_row = [&](const StepRow& row) {
      files.step(row.step);
      progress.step(row, "settlement");
    };
    result = run_steps(analysis, stepping, load_of, on_row);
    // Stretch after stretch until the load stops rising.
    while (!stated && result.end == RunEnd::Reached && stepping.control_offset + stepping.total < bound) {
      stepping.control_offset += stepping.total;
      stepping.total = std::min(stepping.control_offset, bound - stepping.control_offset);
      stepping.first = stepping.largest;
      stepping.largest *= 2;
      stepping.smallest *= 2;
      RunResult more = run_steps(analysis, stepping, load_of, on_row, static_cast<int>(result.rows.size()));
      more.rows.insert(more.rows.begin(), result.rows.begin(), result.rows.end());
      result = std::move(more);
    }
  }
  const double reached = result.rows.empty() ? 0.0 : result.rows.back().control;

  // The closed form, where one exists for the case.
  const double c = ours == soillab::OurModel::MC ? s.material.props[kMcC] : 0.0;
  // Drained strength only: an undrained soil with friction has no Prandtl.
  const double closed = ours == soillab::OurModel::MC && gamma == 0.0 && !(r.common.undrained && phi > 0)
                            ? bearing_closed_form(c, phi, q0, r.circular, r.rough)
                            : std::numeric_limits<double>::quiet_NaN();
  Outcome out;
  out.rows = result.rows;
  out.stem = s.stem;
  nlohmann::ordered_json j = common_metadata(s, r.common, p.mesh, analysis, k0);
  j["benchmark"] = r.circular ? "circular footing" : "strip footing";
  j["options"] = {{"width", r.width},
                  {"rough", r.rough},
                  {"circular", r.circular},
                  {"surcharge", r.surcharge},
                  {"gamma", r.gamma},
                  {"settlement", stated ? nlohmann::ordered_json(r.settlement) : nlohmann::ordered_json(nullptr)},
                  {"settlement_bound", bound},
                  {"domain_width", 2 * geometry.wide},
                  {"domain_depth", geometry.deep}};
  const bool found = result.end == RunEnd::Collapse;
  const bool any = !result.rows.empty();
  const double load = any ? result.rows.back().load : 0.0;
  const double pressure = any ? result.rows.back().pressure : 0.0;
  nlohmann::ordered_json collapse;
  collapse["found"] = found;
  collapse["criterion"] = kRiseCriterion;
  collapse["settlement"] = reached;
  if (!found)
    collapse["note"] = any ? "no collapse by the settlement reached: load and pressure are those at the end, "
                             "not a collapse load"
                           : "no step converged";
  collapse["load"] = any ? nlohmann::ordered_json(load) : nlohmann::ordered_json(nullptr);
  collapse["pressure"] = any ? nlohmann::ordered_json(pressure) : nlohmann::ordered_json(nullptr);
  collapse["closed_form"] = std::isfinite(closed) ? nlohmann::ordered_json(closed) : nlohmann::ordered_json(nullptr);
  if (std::isfinite(closed) && psi != phi) collapse["closed_form_for"] = "associated flow (Psi = Phi)";
  // A difference only for a collapse load: a pressure on the way up is none.
  collapse["difference"] =
      std::isfinite(closed) && closed != 0.0 && found ? nlohmann::ordered_json((pressure - closed) / closed) : nullptr;
  if (std::isfinite(closed) && closed != 0.0 && !found && any)
    collapse["difference_at_end"] = (pressure - closed) / closed;
  j["collapse"] = collapse;
  // A soil without tension and without initial stress has no strength to start from.
  const std::string hint =
      !any && (result.end == RunEnd::Failed || result.end == RunEnd::Aborted) && q0 == 0.0 && gamma == 0.0
          ? "no tension and no initial stress: add a surcharge or Tens > 0"
          : "";
  if (!hint.empty()) j["hint"] = hint;
  const std::string length = "L";
  const std::vector<Column> columns = {
      {"settlement", length}, {"load", load_unit(s.stress_unit, r.circular)}, {"pressure", s.stress_unit}};
  out.status = files.finish(result, j, columns, closed, out);
  std::string line = std::string(r.circular ? "circular" : "strip") + " footing, " + s.material.name + ": ";
  if (found)
    line += "collapse at settlement " + std::to_string(reached) + ", mean pressure ";
  else if (result.end == RunEnd::Reached)
    line += "NO COLLAPSE by settlement " + std::to_string(reached) + " (" +
            (stated ? "--settlement" : "the bound of " + std::to_string(kSettlementBound) + " B") +
            "): mean pressure at the end ";
  else
    line += "at the last converged step, mean pressure ";
  line += std::to_string(pressure) + " " + s.stress_unit;
  if (std::isfinite(closed)) {
    line += " (closed form " + std::to_string(closed);
    if (any && closed != 0.0) line += ", " + std::to_string(100 * (pressure - closed) / closed) + " %";
    if (psi != phi) line += ", for associated flow";
    line += ")";
  }
  line += ", K0 " + std::to_string(k0) + ", " + std::to_string(result.rows.size()) + " steps";
  out.summary = line + files.end_text(result) + (hint.empty() ? "" : "; hint: " + hint);
  return out;
}

} // namespace soilfem
