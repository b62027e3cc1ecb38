// The units, names and texts the outputs of a fit share.
#include "fit/fit_report_format.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/library.h"
#include "io/columns.h"
#include "base/numbers.h"
#include "core/units.h"

namespace soillab {

// The stress unit as written, markup included, for the figures.
std::string marked_unit_of(const FitProblem& p) { return marked_stress_unit(*p.library, p.model, p.unit); }

std::string unit_of(const FitProblem& p) { return plain_stress_unit(*p.library, p.model, p.unit); }

std::string unit_for(const std::string& column, const std::string& stress_unit) {
  return is_strain_column(column) || column.rfind("eps", 0) == 0 || column == "step" || column == "iPlastic"
             ? "-"
             : stress_unit;
}

std::string test_csv_name(const FitContext& c, const ExperimentTest& t) { return c.stem + "_" + t.label + ".csv"; }

// A parameter's unit as text shows it: the catalogue's, a stress in the
// unit the user names the stresses in; empty without a catalogue.
std::string parameter_unit(const FitProblem& p, std::size_t k) {
  const ModelInfo* info = p.library->entry(p.model);
  if (!info || k >= info->params.size()) return "";
  const std::string& unit = info->params[k].unit;
  return plain_unit(!p.unit.empty() && is_stress_unit(unit) ? p.unit : unit);
}

// ", K stopped early by the screening", or nothing when none was.
std::string stopped_early_text(const FitResult& result) {
  const auto k = std::count(result.stopped_early.begin(), result.stopped_early.end(), true);
  return k ? ", " + std::to_string(k) + " stopped early by the screening" : std::string();
}

bool any_interval(const FitResult& result) {
  return std::any_of(result.intervals.begin(), result.intervals.end(),
                     [](const ProfileInterval& i) { return i.computed; });
}

// "[lo, hi]", an open side as "open".
std::string interval_text(const ProfileInterval& i, int digits) {
  const auto end = [&](const std::optional<double>& v) { return v ? format_real(*v, digits) : std::string("open"); };
  return "[" + end(i.lo) + ", " + end(i.hi) + "]";
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace soillab
