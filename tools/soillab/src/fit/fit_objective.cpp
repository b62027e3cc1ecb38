// The fit's objective: the tests prepared along their data rows (the
// standard tests' series of stages, a path file's steps), each column's
// scale, and the evaluation that runs every test through the loaded library
// and scales its residuals.
#include "fit/fit_objective.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "base/errors.h"
#include "base/interrupt.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/standard_tests.h"
#include "core/suggest.h"
#include "io/columns.h"
#include "io/csv_schema.h"
#include "base/numbers.h"
#include "io/lab_report.h"

namespace soillab {
namespace {

// k counts from 0, while the message counts tests from 1.
std::string where_of(const ExperimentTest& t, std::size_t k) {
  return "test " + std::to_string(k + 1) + " (" + t.data_file + ")";
}

// Every data row's control value is the end of a step (of substeps steps),
// starting from the test's initial state.
void along_data(PreparedTest& p, const ExperimentTest& t) {
  const std::vector<double>& control = t.data.control.values;
  // In a path file's sheet the control value is itself the step number. It is checked before the
  // cast below: a fraction, a negative number or one past the path's end is refused, and so is a
  // NaN, which is unequal to its own floor.
  if (!is_standard_test(t.kind)) {
    p.path = t.run_path;
    const long long total = total_steps(p.path);
    for (std::size_t i = 0; i < control.size(); ++i) {
      const double step = control[i];
      if (step != std::floor(step) || step < 0 || step > static_cast<double>(total))
        throw InputError(t.data_file + ":" + std::to_string(t.data.lines[i]) + ": step " + shortest_real(step) +
                         " is not a step of the path (0 to " + std::to_string(total) + ")");
      p.rows.push_back(static_cast<std::size_t>(step));
    }
    return;
  }
  p.path = standard_test_series(t.kind, t.p0, t.undrained, control, t.substeps);
  p.path.name = t.label;
  // Data row i is the end of stage i, so with 50 substeps the first row is read at step 50 and the
  // third at step 150. The initial state at step 0 is not compared.
  for (std::size_t i = 0; i < control.size(); ++i) p.rows.push_back((i + 1) * static_cast<std::size_t>(t.substeps));
}

// Turns a test into what evaluate needs, so that bad input is refused here, before any model run.
// The result points into t and its data, which must stay in place as long as it is used.
PreparedTest prepare(const ExperimentTest& t, std::size_t k, OurModel ours, const std::vector<ParamInfo>& state_vars) {
  // resolve_test_parameters has to run first: evaluate pairs set_index[j] with set[j], so the two
  // lists must be equally long.
  if (t.set_index.size() != t.set.size()) throw std::logic_error("a test's \"set\" was not resolved to parameters");
  PreparedTest p;
  p.test = &t;
  const std::string where = where_of(t, k);
  along_data(p, t);
  const std::vector<std::string> allowed = comparable_columns(t.kind, ours, t.undrained, state_vars);
  std::vector<CsvColumn> csv;
  // For kinds with laboratory columns csv stays empty, so their csv_index is -1 and evaluate takes
  // the value from the state instead.
  if (!has_laboratory_columns(t.kind)) csv = csv_columns(t.kind, ours, t.undrained, "", state_vars);
  const std::vector<std::string> state_names = state_column_names(state_vars);
  if (t.columns.empty()) {
    for (const MeasuredColumn& c : t.data.observed) p.columns.push_back(c.name);
    if (p.columns.empty())
      throw InputError(t.data_file + ": no observed column in the header (a " + t.kind_name + " test compares any of " +
                       joined(allowed) + ")");
  } else {
    // A name must be known for this kind of test, be in the sheet and come once; a repeated one
    // would count its residuals twice.
    for (const std::string& c : t.columns) {
      if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
        throw InputError(where + ": \"columns\" names '" + printable(c) + "', not a column of a " + t.kind_name +
                         " test" + did_you_mean(c, allowed) + " (use " + joined(allowed) + ")");
      if (!t.data.find(c))
        throw InputError(where + ": \"columns\" names '" + printable(c) + "', which the data file has not");
      if (std::find(p.columns.begin(), p.columns.end(), c) != p.columns.end())
        throw InputError(where + ": \"columns\" names '" + printable(c) + "' twice");
      p.columns.push_back(c);
    }
  }
  // A sigma for a column that is not compared would have no effect, so it is refused rather than
  // passed over.
  for (const auto& [name, sigma] : t.sigma)
    if (std::find(p.columns.begin(), p.columns.end(), name) == p.columns.end())
      throw InputError(where + ": \"sigma\" of '" + name + "', which is not a compared column (" + joined(p.columns) +
                       ")");
  const double n = static_cast<double>(t.data.rows());
  for (const std::string& c : p.columns) {
    const MeasuredColumn* m = t.data.find(c);
    double scale = 0.0;
    if (auto s = t.sigma.find(c); s != t.sigma.end()) {
      scale = s->second;
    } else {
      // Without a sigma the measured range is the scale. A constant column would give 0 and a
      // division by zero in the factor; the negated comparison also catches a NaN.
      const auto [lo, hi] = std::minmax_element(m->values.begin(), m->values.end());
      scale = *hi - *lo;
      if (!(scale > 0.0))
        throw InputError(where + ": column '" + c +
                         "' never changes, so it has no range to scale by: give "
                         "\"sigma\": {\"" +
                         c + "\": ...}, or leave it out with \"columns\"");
    }
    p.measured.push_back(m);
    p.scale.push_back(scale);
    // Dividing by sqrt(n) makes a column's sum of squares a mean over its rows, so a long sheet
    // does not outweigh a short one. With weight 1, scale 200 and 25 rows the factor is 1 / (200 *
    // 5) = 0.001, and a difference of 10 becomes a residual of 0.01.
    p.factor.push_back(t.weight / (scale * std::sqrt(n)));
    int index = -1;
    for (std::size_t j = 0; j < csv.size(); ++j)
      if (csv[j].name == c) index = static_cast<int>(j);
    p.csv_index.push_back(index);
    p.state_index.push_back(state_column_index(state_names, c));
  }
  // A path file's sheet may list its steps in any order and repeat them, while a run passes them
  // in ascending order. For rows {40, 10, 40} the order is {1, 0, 2}, which lets evaluate go
  // through them with a single cursor.
  p.order.resize(p.rows.size());
  std::iota(p.order.begin(), p.order.end(), std::size_t{0});
  std::stable_sort(p.order.begin(), p.order.end(), [&](std::size_t a, std::size_t b) { return p.rows[a] < p.rows[b]; });
  return p;
}

} // namespace

// The prepared tests point into problem.experiment, so the problem must outlive them and its list
// of tests must not change meanwhile.
std::vector<PreparedTest> prepared_tests(const FitProblem& problem) {
  std::vector<PreparedTest> prepared;
  for (std::size_t k = 0; k < problem.experiment.tests.size(); ++k)
    prepared.push_back(prepare(problem.experiment.tests[k], k, problem.ours, problem.state_vars));
  return prepared;
}

Objective::Objective(const FitProblem& problem, std::vector<PreparedTest> tests)
    : problem_(problem), tests_(std::move(tests)) {
  // The residual vector has one entry per compared column and data row: two columns over 30 rows
  // add 60.
  for (const PreparedTest& t : tests_) size_ += static_cast<int>(t.columns.size() * t.rows.size());
}

// x[k] belongs to problem_.free[k] and replaces the fixed value at that parameter's position. A
// test's own "set" values come later, in evaluate.
std::array<double, kProps> Objective::props_at(const std::vector<double>& x) const {
  std::array<double, kProps> props = problem_.props;
  for (std::size_t k = 0; k < x.size(); ++k) props[problem_.free[k].index] = x[k];
  return props;
}

// Fills r test by test, within a test column by column, and within a column in the sheet's row
// order. On false, r and detail may be only partly filled and must not be used.
bool Objective::evaluate(const std::vector<double>& x, Eigen::VectorXd& r, std::vector<TestFit>* detail) const {
  r.resize(size_);
  // After an interrupt every point looks infeasible: the optimiser stops
  // within a few evaluations, and the fit reports nothing.
  if (stop_requested()) return false;
  ++evaluations_;
  const std::array<double, kProps> props = props_at(x);
  int at = 0;
  if (detail) detail->assign(tests_.size(), {});
  for (std::size_t ti = 0; ti < tests_.size(); ++ti) {
    const PreparedTest& t = tests_[ti];
    TestReport report = test_report(*problem_.library, problem_.model, props, t.path, "", problem_.state_vars);
    // The compared values are taken from the rows as they are computed, column by column:
    // a run's rows are not held, however long the sheet.
    const std::size_t n = t.rows.size();
    // One flat block holds the columns one after another: row i of column c is at c * n + i.
    std::vector<double> simulated(t.columns.size() * n);
    PathOutcome end;
    try {
      // The test's own parameters over the shared ones.
      std::array<double, kProps> own = props;
      // The values go into a copy made for this test, so they do not carry over to the next one.
      for (std::size_t j = 0; j < t.test->set_index.size(); ++j)
        own[static_cast<std::size_t>(t.test->set_index[j])] = t.test->set[j].second;
      MaterialPoint point(*problem_.library, problem_.model, own, t.path.undrained, problem_.log_dir, nullptr,
                          kUnloggedElement);
      std::size_t next = 0; // in t.order
      end = run_path(point, t.path, [&](const Row& row) {
        // TaskInitState has run at row 0: Props as the model works with them.
        if (row.step == 0) report.params = point.props();
        // A path file's columns come from its CSV row, formed once per data row.
        std::vector<double> csv;
        // A loop rather than a single test, because several data rows may name the same step.
        // Storing at i, not at next, puts the value back in the sheet's order, beside its measured
        // one.
        for (; next < n && t.rows[t.order[next]] == static_cast<std::size_t>(row.step); ++next) {
          const std::size_t i = t.order[next];
          if (!has_laboratory_columns(t.path.kind) && csv.empty()) csv = csv_values(report, row);
          for (std::size_t c = 0; c < t.columns.size(); ++c)
            simulated[c * n + i] = t.csv_index[c] >= 0
                                       ? csv[static_cast<std::size_t>(t.csv_index[c])]
                                       : observed_value(t.path.kind, t.state_index[c], t.columns[c], row.state);
        }
        return true;
      });
    } catch (const ModelAbort& e) {
      // A model that aborts at these parameters makes the point infeasible; it does not end the
      // fit.
      return infeasible(x, e.what());
    }
    if (end.failure) return infeasible(x, where_of(*t.test, ti) + ": " + end.failure->message());
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      ColumnFit* column = nullptr;
      if (detail) {
        (*detail)[ti].columns.push_back({t.columns[c], t.scale[c], t.measured[c]->values, {}, 0.0});
        // The pointer stays good through the row loop, as nothing more is added to this list until
        // the next column.
        column = &(*detail)[ti].columns.back();
      }
      for (std::size_t i = 0; i < n; ++i) {
        const double value = simulated[c * n + i];
        if (!std::isfinite(value))
          return infeasible(x, where_of(*t.test, ti) + ": the simulated " + t.columns[c] + " is not finite");
        const double residual = (value - t.measured[c]->values[i]) * t.factor[c];
        // A finite value over a tiny scale can still overflow.
        if (!std::isfinite(residual))
          return infeasible(x, where_of(*t.test, ti) + ": the scaled residual of " + t.columns[c] +
                                   " is not finite (weight / (scale sqrt(rows)) is " + format_real(t.factor[c], 3) +
                                   ")");
        // at runs on across columns and tests and reaches size_ only when the whole evaluation
        // succeeds.
        r(at++) = residual;
        if (column) column->simulated.push_back(value);
      }
    }
  }
  return true;
}

// Returns false in every case, so that evaluate can return the call directly. Only the first
// reason is kept, with the free parameters' values; the text is never empty once written, so
// emptiness serves as the flag. The mutex guards it against evaluations on other threads.
bool Objective::infeasible(const std::vector<double>& x, const std::string& why) const {
  ++infeasible_;
  std::lock_guard<std::mutex> lock(mutex_);
  if (first_infeasible_.empty()) {
    std::ostringstream s;
    s << why << " (at";
    for (std::size_t k = 0; k < x.size(); ++k) s << ' ' << problem_.free[k].name << " = " << format_real(x[k], 8);
    s << ')';
    first_infeasible_ = s.str();
  }
  return false;
}

// evaluate answers an interrupt only with false, which looks like an infeasible point; this call
// is what turns the request into an exception.
void stop_if_interrupted() {
  if (stop_requested()) throw FitInterrupted(std::string("interrupted (") + stop_signal_name() + ")");
}

} // namespace soillab
