// The metadata file of a test: the run's facts, the parameters and what
// each CSV column holds, as ordered JSON.
#include "io/metadata.h"

#include <cmath>
#include <ctime>

#include "core/parameters.h"
#include "io/columns.h"
#include "io/csv_schema.h"
#include "base/sha256.h"
#include "io/lab_report.h"

namespace soillab {
namespace {

using ordered_json = nlohmann::ordered_json;

// A real as JSON: NaN and the infinities have no JSON form and become null.
ordered_json real(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

// Pairs names and values by position and stops at the shorter list, so slots of props without a
// name are left out. Starting from object() makes a model without names give {} and not null.
ordered_json parameters(const std::vector<std::string>& names, const std::array<double, kProps>& props) {
  ordered_json out = ordered_json::object();
  for (std::size_t k = 0; k < names.size() && k < props.size(); ++k) out[names[k]] = real(props[k]);
  return out;
}

} // namespace

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  // Windows takes the result first, gmtime_r takes it second. Both fill the caller's own struct,
  // where plain gmtime would share one between threads.
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The JSON keeps insertion order, so the order of the assignments below is the order of the keys
// in the file.
ordered_json test_metadata(const TestReport& r, const TestProvenance& info, std::size_t csv_row_count) {
  ordered_json j;
  j["soillab"] = SOILLAB_VERSION;
  j["started"] = info.started;
  j["command"] = info.command;
  j["name"] = r.name;
  j["test"] = info.test;
  j["options"] = info.options;
  j["library"] = r.library.path;
  j["library_sha256"] = r.library.sha256;
  j["export_set"] = r.library.export_set;
  j["model"] = r.library.model_label;
  j["model_number"] = r.model;
  j["stress_unit"] = unit_of(r);
  j["undrained"] = r.path.undrained;
  j["parameters"] = parameters(info.parameter_names, r.params);
  j["initialised"] = parameters(info.parameter_names, info.initialised);
  j["warnings"] = info.warnings;
  // Starting from array() writes [] for a run without inputs, where an untouched value would be
  // null.
  ordered_json inputs = ordered_json::array();
  for (const std::string& file : info.inputs) inputs.push_back({{"file", file}, {"sha256", file_sha256(file)}});
  j["inputs"] = inputs;
  // Must match the stem that write_outputs gives the CSV.
  j["csv"] = r.name + (r.partial ? ".partial" : "") + ".csv";
  j["rows"] = csv_row_count;
  j["every"] = r.every;
  // Row 0 is the state before the first step, so 101 rows in the digest are 100 steps. "rows"
  // counts the CSV's lines instead: with every = 7 that run has 16, namely row 0, 14 multiples of
  // 7 and the last.
  j["steps"] = r.run ? static_cast<long long>(r.run->rows()) - 1 : 0;
  j["complete"] = !r.partial;
  j["end"] = info.end;
  // Without a digest this key and matrix_calls are absent, so a reader must not expect them.
  if (r.run) j["stress_calls"] = {{"total", r.run->total_iterations()}, {"most_in_a_step", r.run->most_iterations()}};
  j["iteration"] = {{"newton", strategy_name(r.strategy.newton)}, {"on_abort", policy_name(r.strategy.on_abort)}};
  if (r.run) j["matrix_calls"] = r.run->total_stiffness_calls();
  ordered_json columns = ordered_json::array();
  const std::vector<CsvColumn> csv = csv_columns(r);
  // Relies on csv_columns putting the state variables last, one column each: of 30 columns with 4
  // state variables, the first is at index 26 and is numbered 1.
  const std::size_t first_state = csv.size() - r.state_vars.size();
  for (std::size_t k = 0; k < csv.size(); ++k) {
    const CsvColumn& c = csv[k];
    // Position is tested before the name, so a state variable is described as one whatever the
    // model calls it. iPlastic gets its general meaning only for our own models, since another
    // model's codes are its own.
    const std::string meaning = k >= first_state ? "state variable " + std::to_string(k - first_state + 1) +
                                                       " after the step, as the model wrote it to StateVar"
                                : c.name == "iPlastic" && r.ours == OurModel::None
                                    ? "as the model returned it, the model's own"
                                    : column_meaning(r.path.kind, c.name);
    columns.push_back({{"name", c.name}, {"unit", c.unit}, {"meaning", meaning}});
  }
  j["columns"] = columns;
  ordered_json checks = ordered_json::array();
  // real() guards the figures that can come out as NaN or infinite when a run goes wrong.
  for (const Check& c : r.checks)
    checks.push_back({{"name", c.name},
                      {"computed", real(c.computed)},
                      {"expected", real(c.expected)},
                      {"deviation", real(c.deviation)},
                      {"tolerance", c.tolerance},
                      {"note", c.note},
                      {"passed", c.pass()}});
  j["checks"] = checks;
  return j;
}

} // namespace soillab
