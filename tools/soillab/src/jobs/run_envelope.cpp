// The envelope job: its request checked before the first library call, the
// start state, the probes, and the files written under the name's lock.
#include "jobs/run_envelope.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/input_file.h"
#include "base/interrupt.h"
#include "base/name_lock.h"
#include "base/numbers.h"
#include "core/closed_forms.h"
#include "core/path_runner.h"
#include "core/record.h"
#include "core/point.h"
#include "io/csv_line.h"
#include "io/envelope_outputs.h"
#include "io/file_names.h"
#include "io/metadata.h"
#include "io/path_file.h"
#include "io/lab_outputs.h"

namespace soillab {
namespace {

using ordered_json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Brings a material point to a start state, by a loading path or an isotropic stress, and probes
// it with strain and stress increments of fixed size in many directions of a plane. The request's
// values are checked before the point is made; whether a Rendulic plane fits can be told only once
// the start is reached. A failure on the way returns early with no rows, while an interrupt is
// thrown. The values, metadata and summary are built in memory whether or not a folder is given,
// and the files are written from them.
constexpr int kMostDirections = 3600;
// For the printed summary's measured values only.
constexpr int kSummaryDigits = 6;

// JSON has no form for infinity or NaN, so these become null.
ordered_json real(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

ordered_json vector_json(const Vec6& v) {
  ordered_json out = ordered_json::array();
  for (double x : v) out.push_back(real(x));
  return out;
}

// Returns the value so that a setting is checked and assigned in one step. NaN fails the first
// comparison, infinity the second.
double positive_size(double v, const char* what) {
  if (!(v > 0.0) || !std::isfinite(v) || v > kMaxMagnitude)
    throw InputError(std::string(what) + " must be above 0 and at most " + max_magnitude_text() + " (got " +
                     shortest_real(v) + ")");
  return v;
}

// The largest and smallest size of the responses of one kind of probe.
std::string response_range(const std::vector<EnvelopeRow>& rows, const EnvelopePlane& plane, bool stress_probe) {
  // Starts at infinity so that the first converged probe replaces it: sizes 3e-5 and 5e-5 leave lo
  // at 3e-5 and hi at 5e-5.
  double lo = HUGE_VAL, hi = 0.0;
  int plastic = 0, failed = 0, count = 0;
  for (const EnvelopeRow& r : rows) {
    if (r.stress_probe != stress_probe) continue;
    // Counted before the convergence test, so the total includes failed probes while the sizes and
    // the plastic count do not: 36 probes with 2 failed and 20 plastic read "20 of 36, 2 not
    // converged".
    ++count;
    if (!r.converged) {
      ++failed;
      continue;
    }
    // The response is the quantity that was not imposed: strain for a stress probe, stress for a
    // strain probe.
    const Vec6& response = stress_probe ? r.dstrain : r.dsig;
    // The length within the plane: coordinates 3e-5 and 4e-5 give 5e-5, and whatever lies outside
    // the plane is not counted.
    const double size = std::hypot(plane_coordinate(plane, response, false), plane_coordinate(plane, response, true));
    lo = std::min(lo, size);
    hi = std::max(hi, size);
    plastic += r.iPlastic != 0 ? 1 : 0;
  }
  std::ostringstream s;
  s << (stress_probe ? "strain" : "stress") << " response in the plane from " << format_real(lo, kSummaryDigits)
    << " to " << format_real(hi, kSummaryDigits) << " in size, iPlastic not 0 in " << plastic << " of " << count;
  if (failed) s << ", " << failed << " not converged";
  return s.str();
}

} // namespace

EnvelopeOutcome run_envelope(Library& library, const EnvelopeRequest& request) {
  EnvelopeOutcome outcome;
  const std::string unit = checked_unit(request.unit);
  const int model = choose_model(library, request.model);
  const ParameterSet set = assemble_parameters(library, model, request.params);
  // A reference into the outcome, so the settings are there for the caller even when the job
  // returns early with a failure.
  EnvelopeSettings& settings = outcome.settings;
  settings.plane = parse_envelope_plane(request.plane, "the plane");
  if (request.directions < 2 || request.directions > kMostDirections)
    throw InputError("the number of directions must be from 2 to " + std::to_string(kMostDirections) + " (got " +
                     std::to_string(request.directions) + ")");
  settings.directions = request.directions;
  settings.strain_size = positive_size(request.strain_size, "the strain increment's size");
  settings.stress_size = positive_size(request.stress_size, "the stress increment's size");
  const bool from_path = !request.path_file.empty() || !request.path_text.empty();
  // p0 is checked only when it is used, since a path brings its own initial stress. Zero is
  // allowed; NaN fails the comparison and is refused.
  if (!from_path && (!(request.p0 >= 0.0) || request.p0 > kMaxMagnitude))
    throw InputError("p0 must not be negative and at most " + max_magnitude_text());
  // path_file wins when both a file and a text are given. Without either, only the initial stress
  // is set and the rest of the path keeps its defaults.
  LoadingPath path;
  if (from_path)
    path = request.path_file.empty() ? parse_path(request.path_text, "envelope") : read_path_file(request.path_file);
  else
    path.initial_sig = isotropic_stress(request.p0);
  // A name made from the model's label is first turned into a plain stem; a given one is taken as
  // it stands. Both must then pass check_file_stem, as the stem becomes part of file paths.
  outcome.name = request.name.empty() ? plain_file_stem("envelope_" + library.model_label(model)) : request.name;
  check_file_stem(outcome.name);
  const std::string log_dir = request.log_dir.empty() ? request.out_dir : request.log_dir;
  // Either folder may be empty here, unlike in a job that always writes, and an empty one is not
  // made.
  for (const std::string& dir : {request.out_dir, log_dir})
    if (!dir.empty()) make_folder(dir);
  if (!request.out_dir.empty()) check_writable(request.out_dir, outcome.name + ".csv");

  // Declared before the point, which gets the raw pointer, so that it is destroyed after it. A
  // caller with a loaded library may leave lib empty; the record then names the library's own
  // path.
  std::unique_ptr<Recorder> recorder;
  if (!request.record.empty())
    recorder = std::make_unique<Recorder>(request.record, request.lib.empty() ? library.path() : request.lib,
                                          library.export_set());
  MaterialPoint point(library, model, set.props, path.undrained, log_dir, recorder.get());
  // Set before the first step, so that the path to the start runs under the host's strategy too.
  point.set_strategy(request.host);
  int last_step = 0;
  // Each row overwrites the one before, so when the path ends the start is its last state.
  // Returning false on a signal ends the path at that row.
  const PathOutcome reached = run_path(point, path, [&](const Row& row) {
    outcome.start = row.state;
    last_step = row.step;
    return !stop_requested();
  });
  // Builds the exception without throwing it, so that the throw stays visible where it happens.
  const auto interrupted = [](const std::string& when) {
    return ReadInterrupted(std::string("interrupted (") + stop_signal_name() + ") " + when);
  };
  if (reached.stopped) throw interrupted("on the way to the envelope's start");
  // Returned rather than thrown: rows, columns and metadata are still empty, so a caller has to
  // look at failure before using them.
  if (reached.failure) {
    outcome.failure = reached.failure;
    return outcome;
  }
  // A path can end in any stress state, so this has to wait for the start; an isotropic start
  // meets it by itself.
  if (settings.plane.rendulic && !axisymmetric(outcome.start.sig))
    throw InputError(
        "the start state is not axisymmetric about axis 1 (sig22 = sig33 and no shear), so it has no "
        "Rendulic plane: name a plane of two components, e.g. 11,22");
  // The probes are given the step after the path's last one, 201 for a path that ends at step 200.
  // A full run has two probes for each direction, so 36 directions make 72 rows.
  outcome.rows = response_envelope(point, outcome.start, last_step + 1, settings);
  // Asked before anything is built or written, so an interrupted envelope leaves no partial
  // outputs; the rows done so far are only counted in the message.
  if (stop_requested())
    throw interrupted("after " + std::to_string(outcome.rows.size()) + " of " +
                      std::to_string(2 * settings.directions) + " probes");

  const std::string shown_unit = plain_stress_unit(library, model, unit);
  outcome.columns = envelope_columns(shown_unit);
  for (const EnvelopeRow& r : outcome.rows) outcome.values.push_back(envelope_values(settings.plane, r));

  const Invariants start = invariants(outcome.start.sig);
  // Ordered JSON keeps the order of insertion, so the order of the assignments below is the order
  // of the keys in the file.
  ordered_json j;
  j["soillab"] = SOILLAB_VERSION;
  j["started"] = request.started.empty() ? utc_now() : request.started;
  j["command"] = request.command_line;
  j["name"] = outcome.name;
  j["test"] = "envelope";
  j["library"] = library.path();
  j["library_sha256"] = library.sha256();
  j["export_set"] = library.export_set();
  j["model"] = library.model_label(model);
  j["model_number"] = model;
  j["stress_unit"] = shown_unit;
  ordered_json params = ordered_json::object();
  // names and props run in parallel, one value for each name.
  for (std::size_t k = 0; k < set.names.size(); ++k) params[set.names[k]] = real(set.props[k]);
  j["parameters"] = params;
  j["start"] = {{"from", from_path ? (request.path_file.empty() ? "a path" : request.path_file) : "p0"},
                {"p0", from_path ? ordered_json(nullptr) : ordered_json(request.p0)},
                {"step", last_step},
                {"sig", vector_json(outcome.start.sig)},
                {"Pw", real(outcome.start.pw)},
                {"p'", real(start.p)},
                {"q", real(start.q)},
                {"state_variables", std::vector<double>(outcome.start.statev.begin(), outcome.start.statev.end())}};
  j["plane"] = {{"name", settings.plane.rendulic ? "rendulic"
                                                 : std::string(kComponentNames[settings.plane.x]) + "," +
                                                       kComponentNames[settings.plane.y]},
                {"x", plane_axis(settings.plane, false)},
                {"y", plane_axis(settings.plane, true)}};
  j["directions"] = settings.directions;
  j["strain_size"] = settings.strain_size;
  j["stress_size"] = settings.stress_size;
  j["iteration"] = {{"newton", strategy_name(request.host.newton)}, {"on_abort", policy_name(request.host.on_abort)}};
  // Filled only from rows with an abort message, but present as an empty array when there are
  // none.
  ordered_json aborted = ordered_json::array();
  for (const EnvelopeRow& r : outcome.rows)
    if (!r.abort.empty())
      aborted.push_back({{"stress_probe", r.stress_probe}, {"direction", r.direction}, {"message", r.abort}});
  j["aborted"] = aborted;
  ordered_json columns = ordered_json::array();
  for (const CsvColumn& c : outcome.columns)
    columns.push_back(
        {{"name", c.name}, {"unit", c.unit}, {"meaning", envelope_column_meaning(c.name, settings.plane)}});
  j["columns"] = columns;
  outcome.metadata = j.dump(2) + "\n";

  std::ostringstream s;
  s << outcome.name << ": model " << library.model_label(model) << " (" << model << "), " << library.path()
    << ", stresses in " << shown_unit << "\n  start         "
    << (from_path ? "the end of the path, step " + std::to_string(last_step)
                  : "isotropic, p0 " + shortest_real(request.p0))
    << ": p' " << format_real(start.p, kSummaryDigits) << ", q " << format_real(start.q, kSummaryDigits)
    << "\n  probes        " << settings.directions << " directions in the "
    << (settings.plane.rendulic ? std::string("Rendulic plane")
                                : "plane " + plane_axis(settings.plane, false) + "-" + plane_axis(settings.plane, true))
    << ", strain increments of " << shortest_real(settings.strain_size) << ", stress increments of "
    << shortest_real(settings.stress_size) << "\n  strain probes "
    << response_range(outcome.rows, settings.plane, false) << "\n  stress probes "
    << response_range(outcome.rows, settings.plane, true) << "\n";
  if (!request.out_dir.empty()) {
    const std::string base = (fs::path(request.out_dir) / outcome.name).string();
    // Held to the end of the block, over the three files and the plot, so that another run holding
    // the same name's lock cannot mix its files with these. The atomic writes alone would protect
    // each file but not the set.
    const NameLock lock(request.out_dir, outcome.name);
    std::string csv = csv_header_line(outcome.columns);
    for (const std::vector<double>& v : outcome.values) csv += csv_line(outcome.columns, v);
    write_file_atomic(base + ".csv", csv);
    write_file_atomic(base + ".json", outcome.metadata);
    write_file_atomic(base + ".gp",
                      envelope_script(outcome.name, settings.plane, marked_stress_unit(library, model, unit),
                                      outcome.name + ": model " + library.model_label(model)));
    // Comes last because the plot is drawn from the script and the CSV, which must be on disk by
    // then.
    s << render_gnuplot(request.out_dir, outcome.name, request.plots,
                        "files         " + base + ".csv " + base + ".json " + base + ".gp")
      << "\n";
  }
  outcome.printed = s.str();
  return outcome;
}

// For a caller without a loaded library: it is loaded before the rest of the request is checked
// and lives only for this call.
EnvelopeOutcome run_envelope(const EnvelopeRequest& request) {
  Library library(request.lib);
  return run_envelope(library, request);
}

} // namespace soillab
