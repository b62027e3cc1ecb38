// The compiled half of the Python module: the same jobs as the command line
// (jobs/: a test's run, a fit's set-up, the tests' options and defaults,
// what an exception means) and the sweep engine, with numpy arrays out. The
// library runs with the GIL released, so that sweeps on threads use every
// core. soillab/__init__.py gives the friendly API.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/digest.h"
#include "base/errors.h"
#include "core/library.h"
#include "core/model_facts.h"
#include "core/parameters.h"
#include "core/path_runner.h"
#include "core/point.h"
#include "core/standard_tests.h"
#include "core/suggest.h"
#include "fit/experiment.h"
#include "fit/fit.h"
#include "fit/fit_figures.h"
#include "fit/fit_report.h"
#include "fit/fit_report_format.h"
#include "fit/fit_report_html.h"
#include "fit/sweep.h"
#include "io/columns.h"
#include "io/csv_line.h"
#include "io/csv_schema.h"
#include "io/file_names.h"
#include "io/metadata.h"
#include "base/numbers.h"
#include "base/parallel.h"
#include "io/path_file.h"
#include "io/summary.h"
#include "io/test_plot.h"
#include "io/test_report.h"
#include "jobs/outcome.h"
#include "jobs/run_fit.h"
#include "jobs/run_test.h"
#include "jobs/test_options.h"

namespace py = pybind11;
using namespace soillab;

namespace {

// The table for Python: per test its name, summary, notes and options (name,
// kind, default text, help).
py::list test_options_table() {
  py::list out;
  for (const TestTable& t : test_tables()) {
    py::list options;
    for (const TestOption& o : t.options)
      options.append(py::dict(py::arg("name") = o.name, py::arg("kind") = option_kind_name(o.kind),
                              py::arg("default") = o.default_text, py::arg("help") = o.help));
    out.append(py::dict(py::arg("test") = t.name, py::arg("summary") = t.summary, py::arg("notes") = t.notes,
                        py::arg("options") = options));
  }
  return out;
}

// A test's options as keyword arguments: a standard test's values, with
// the table's defaults, or a path file's text or file.
struct TestOptionsIn {
  TestValues values;
  std::string path_text, path_file;
};

// The module names an option by its keyword.
std::string keyword(const std::string& name) { return name; }

std::string type_name(const py::handle& v) { return py::str(py::type::handle_of(v).attr("__qualname__")); }

// Python's numbers and numpy's, by the abstract classes numpy registers its
// scalars with; a bool is not taken for a number, a text or an array is not
// one.
bool is_number_of(const py::handle& v, const char* abstract_class) {
  return !py::isinstance<py::bool_>(v) && py::isinstance(v, py::module_::import("numbers").attr(abstract_class));
}

double as_real(const py::handle& v, const std::string& what) {
  if (!is_number_of(v, "Real")) throw InputError(what + " must be a number (got " + type_name(v) + ")");
  const double x = PyFloat_AsDouble(v.ptr());
  if (x == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw InputError(what + " is too large for a double");
  }
  return x;
}

// A whole number as its decimal text, for the command line's readers to
// check its range: Python's int of any size, numpy's integers.
std::string whole_number_text(const py::handle& v, const std::string& what) {
  if (!is_number_of(v, "Integral")) throw InputError(what + " must be a whole number (got " + type_name(v) + ")");
  return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr())));
}

// The most starts a fit takes.
constexpr long long kMaxStarts = 1000;

// A fit's starts: Python's int of any size or numpy's integers, from 1 to
// kMaxStarts.
int fit_starts(const py::handle& v) {
  const std::string range = "starts must be a whole number from 1 to " + std::to_string(kMaxStarts);
  if (!is_number_of(v, "Integral")) throw InputError(range + " (got " + type_name(v) + ")");
  const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
  int overflow = 0;
  const long long starts = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  if (overflow != 0 || starts < 1 || starts > kMaxStarts)
    throw InputError(range + " (got " + std::string(py::str(whole)) + ")");
  return static_cast<int>(starts);
}

TestOptionsIn test_options(const std::string& test, const py::dict& options) {
  TestOptionsIn o;
  o.values = default_values(test_kind(test, "test"));
  TestValues& v = o.values;
  std::vector<std::string> allowed;
  if (const TestTable* table = test_table(v.kind)) {
    for (const TestOption& option : table->options) allowed.push_back(option.name);
  } else {
    allowed = {"path_text", "path_file"};
  }
  for (const auto& [key_handle, value] : options) {
    const std::string key = py::str(key_handle);
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      throw InputError("unknown option '" + key + "' of the " + test + " test" + did_you_mean(key, allowed) + " (use " +
                       joined(allowed) + ")");
    if (key == "steps") {
      // The range is checked by the command line's reader, with its message.
      v.steps = parse_steps(whole_number_text(value, "steps"));
    } else if (bool* flag = v.flag(key)) {
      if (!py::isinstance<py::bool_>(value)) throw InputError(key + " must be True or False");
      *flag = value.cast<bool>();
    } else if (key == "path_text" || key == "path_file") {
      (key == "path_text" ? o.path_text : o.path_file) = py::str(value);
    } else if (key == "path_slope") {
      if (!value.is_none()) v.path_slope = as_real(value, key);
    } else {
      *v.real(key) = as_real(value, key);
    }
  }
  return o;
}

LoadingPath make_path(const TestOptionsIn& o) {
  if (o.values.kind != TestKind::PathFile) return standard_test_path(o.values, keyword);
  return o.path_file.empty() ? parse_path(o.path_text, "run") : read_path_file(o.path_file);
}

// Every option of a test with its value, as the command line's metadata has them.
nlohmann::ordered_json options_json(const TestOptionsIn& o) {
  if (o.values.kind == TestKind::PathFile)
    return {{"path_file", o.path_file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(o.path_file)}};
  return test_options_json(o.values);
}

// How often a computation on its own thread lets Python look for signals.
constexpr std::chrono::milliseconds kSignalPoll{50};

// Runs work on a thread beside this one (base/parallel), outside the GIL,
// while this thread looks for signals every kSignalPoll: Python runs its
// handlers (Ctrl-C's KeyboardInterrupt) only on the main thread and only
// between bytecodes, so a computation that kept this thread would finish
// before they ran. A signal whose handler raises sets stop, which work looks
// at after every step; once work has ended the handler's exception is
// raised here, else work's own.

// Tests of at most this many steps run on the calling thread (outside the
// GIL): they end within a fraction of a second even for a slow model, and
// handing them to another thread would cost more than they take.
constexpr long long kInlineSteps = 100;

template <class Work>
void run_interruptibly(std::atomic<bool>& stop, Work&& work, long long steps = kInlineSteps + 1) {
  if (steps <= kInlineSteps) {
    {
      py::gil_scoped_release release;
      work();
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return;
  }
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  run_beside([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  {
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, kSignalPoll, [&] { return done; })) {
      if (stop) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        // The exception stays set on this thread until it is raised below.
        if (PyErr_CheckSignals() != 0) stop = true;
      }
      lock.lock();
    }
  }
  if (stop) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

// Parameters as a dict by name, or a sequence by position, read by the very
// code that reads --set and --props.
ParameterInput parameter_input(const py::object& params) {
  ParameterInput in;
  if (py::isinstance<py::dict>(params)) {
    for (const auto& [k, v] : params.cast<py::dict>()) {
      const std::string name = py::str(k);
      in.sets.push_back(name + "=" + shortest_real(as_real(v, "parameter " + name)));
    }
  } else if (py::isinstance<py::sequence>(params) && !py::isinstance<py::str>(params) &&
             !(py::isinstance<py::array>(params) && params.cast<py::array>().ndim() != 1)) {
    int position = 0;
    // The iterator holds each item while it is read: a numpy array's items
    // are made as they are taken, and a sequence's accessor would free them.
    for (const py::handle v : params)
      in.props += (in.props.empty() ? "" : ",") +
                  shortest_real(as_real(v, "params: parameter " + std::to_string(++position) + " by position"));
    if (in.props.empty()) throw InputError("no parameters");
  } else {
    throw InputError("params must be a dict by name or a 1-D sequence of numbers by position (got " +
                     (py::isinstance<py::array>(params)
                          ? std::to_string(params.cast<py::array>().ndim()) + "-D " + type_name(params)
                          : type_name(params)) +
                     ")");
  }
  return in;
}

int model_of(Library& library, const py::object& model) { return choose_model(library, py::str(model)); }

// The CSV's columns of a run as (name, unit, integer), and its values.
py::tuple columns_and_values(const TestReport& report, const std::vector<Row>& rows) {
  const std::vector<CsvColumn> columns = csv_columns(report);
  py::list names;
  for (const CsvColumn& c : columns) names.append(py::make_tuple(c.name, c.unit, c.integer));
  py::array_t<double> values({static_cast<py::ssize_t>(rows.size()), static_cast<py::ssize_t>(columns.size())});
  auto v = values.mutable_unchecked<2>();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<double> row = csv_values(report, rows[r]);
    for (std::size_t c = 0; c < row.size(); ++c) v(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(c)) = row[c];
  }
  return py::make_tuple(names, values);
}

// The panels the command line draws for a test, and the overlays of a fit,
// as lists of dicts for the Python half to draw with matplotlib.
py::list terms_list(const std::vector<ColumnTerm>& terms) {
  py::list out;
  for (const ColumnTerm& t : terms) out.append(py::make_tuple(t.column, t.factor));
  return out;
}

py::list panels_list(const std::vector<PlotPanel>& panels) {
  py::list out;
  for (const PlotPanel& p : panels) {
    py::list curves;
    for (const PanelCurve& c : p.curves)
      curves.append(py::dict(py::arg("title") = c.title, py::arg("x") = c.x, py::arg("y") = c.y,
                             py::arg("x_terms") = terms_list(c.x_terms), py::arg("y_terms") = terms_list(c.y_terms),
                             py::arg("points") = c.points));
    py::list lines;
    for (const PanelLine& l : p.lines)
      lines.append(py::dict(py::arg("title") = l.title, py::arg("intercept") = l.intercept, py::arg("slope") = l.slope,
                            py::arg("dotted") = l.dotted));
    const PanelRanges& r = p.ranges;
    out.append(py::dict(py::arg("x_label") = p.x_label, py::arg("y_label") = p.y_label, py::arg("curves") = curves,
                        py::arg("lines") = lines, py::arg("x_range") = py::make_tuple(r.x_min, r.x_max),
                        py::arg("y_range") = py::make_tuple(r.y_min, r.y_max)));
  }
  return out;
}

py::list figures_list(const std::vector<OverlayFigure>& figures) {
  py::list out;
  for (const OverlayFigure& f : figures) {
    py::list tests;
    for (const OverlayCurve& t : f.tests)
      tests.append(py::dict(py::arg("label") = t.label, py::arg("colour") = t.colour, py::arg("control") = t.control,
                            py::arg("measured") = t.measured, py::arg("fitted") = t.fitted));
    out.append(py::dict(py::arg("title") = f.title, py::arg("control") = f.control, py::arg("column") = f.column,
                        py::arg("x_label") = f.x_label, py::arg("y_label") = f.y_label, py::arg("tests") = tests));
  }
  return out;
}

// Each parameter's unit as the report shows it, by name.
py::dict parameter_units(const FitProblem& problem) {
  py::dict units;
  for (std::size_t k = 0; k < problem.param_names.size(); ++k)
    units[py::str(problem.param_names[k])] = parameter_unit(problem, k);
  return units;
}

// The unit of each column of a sweep's table that has one: the varied
// parameters' as the catalogue gives them, the stresses', the state
// variables'.
py::dict sweep_units(const Library& library, int model, const std::vector<std::string>& varied,
                     const std::vector<int>& positions, const std::vector<ParamInfo>& state_vars) {
  py::dict units;
  const ModelInfo* info = library.entry(model);
  for (std::size_t j = 0; j < varied.size(); ++j)
    units[py::str(varied[j])] = info ? plain_unit(info->params[static_cast<std::size_t>(positions[j])].unit) : "";
  const std::string stress = plain_stress_unit(library, model, "");
  for (const char* name : {"peak_q", "end_q", "p_at_failure", "u_at_failure"}) units[name] = stress;
  const std::vector<std::string> names = state_column_names(state_vars);
  for (std::size_t j = 0; j < names.size(); ++j) units[py::str(names[j])] = plain_unit(state_vars[j].unit);
  return units;
}

class PyLibrary {
 public:
  explicit PyLibrary(const std::string& path) : library_(path) {}

  std::string path() const { return library_.path(); }
  std::string export_set() const { return library_.export_set(); }

  py::list models() const {
    py::list out;
    for (const ModelInfo& m : library_.models()) {
      py::list params;
      for (const ParamInfo& p : m.params)
        params.append(py::dict(py::arg("name") = p.name, py::arg("unit") = plain_unit(p.unit)));
      py::list states;
      for (const ParamInfo& v : m.state_vars)
        states.append(py::dict(py::arg("name") = v.name, py::arg("unit") = plain_unit(v.unit)));
      out.append(py::dict(py::arg("number") = m.number, py::arg("name") = m.name, py::arg("parameters") = params,
                          py::arg("state_variables") = states));
    }
    return out;
  }

  // One test on the host's first point, as the command line runs it.
  py::dict run_test(const std::string& test, const py::object& model_in, const py::object& params_in,
                    const py::dict& options, const std::string& log_dir, const std::string& command,
                    const std::string& unit) {
    checked_unit(unit);
    const int model = model_of(library_, model_in);
    const ParameterInput input = parameter_input(params_in);
    const ParameterSet set = assemble_parameters(library_, model, input);
    const TestOptionsIn o = test_options(test, options);
    LoadingPath path = make_path(o);
    TestProvenance info;
    info.started = utc_now();
    info.command = command;
    info.test = test;
    info.options = options_json(o);
    TestRun run(library_, model, set, std::move(path), "", unit, o.path_file, std::move(info));
    PathRows result;
    std::atomic<bool> stop{false};
    run_interruptibly(
        stop,
        [&] {
          run.start(log_dir, nullptr);
          result.failure = run.run([&](const Row& row) {
                                result.rows.push_back(row);
                                return !stop.load();
                              })
                               .failure;
        },
        total_steps(run.path()));
    const TestReport& report = run.report();
    const py::tuple cv = columns_and_values(report, result.rows);
    py::dict out;
    out["columns"] = cv[0];
    out["values"] = cv[1];
    out["metadata"] = test_metadata(report, run.info(), result.rows.size()).dump();
    out["panels"] = panels_list(test_panels(report));
    std::ostringstream summary;
    print_summary(report, summary);
    out["summary"] = summary.str();
    if (result.failure) {
      const StageFailure& f = *result.failure;
      const std::string component = f.non_finite        ? std::string()
                                    : f.control.empty() ? std::string(kComponentNames[f.component])
                                                        : f.control;
      out["failure"] = py::dict(py::arg("message") = f.message(), py::arg("stage") = f.stage, py::arg("step") = f.step,
                                py::arg("component") = component, py::arg("material_limit") = f.material_limit);
    } else {
      out["failure"] = py::none();
    }
    return out;
  }

  // The fit as the command line makes it: fit.json's text ("json", the
  // files written when an output folder is given) and the summary the
  // command line prints ("summary").
  py::dict fit(const std::string& experiment_text, const std::string& experiment_file, const py::object& model_in,
               const py::object& fixed, const std::vector<std::string>& free, const py::object& starts_in,
               unsigned threads, std::uint64_t seed, const std::string& out_dir, const std::string& stem, bool plots,
               const std::string& log_dir, const std::string& command_line, const std::string& unit, bool intervals) {
    const int starts = fit_starts(starts_in);
    const int model = model_of(library_, model_in);
    const ParameterInput input = fixed.is_none() ? ParameterInput{} : parameter_input(fixed);
    FitProblem problem = pose_fit(library_, model, input, free, unit, log_dir);
    read_fit_experiment(problem, [&](OurModel ours, const std::vector<ParamInfo>& state_vars) {
      return experiment_text.empty() ? read_experiment(experiment_file, ours, state_vars)
                                     : parse_experiment(experiment_text, experiment_file, ours, state_vars);
    });
    FitOptions options;
    options.starts = starts;
    options.threads = threads;
    options.seed = seed;
    options.intervals = intervals;
    FitContext context;
    context.command_line = command_line;
    context.out_dir = out_dir;
    context.stem = stem;
    context.plots = plots;
    check_file_stem(context.stem);
    FitResult result;
    std::string json;
    {
      py::gil_scoped_release release;
      result = soillab::fit(problem, options);
      if (out_dir.empty()) {
        json = fit_json(problem, result, context);
      } else {
        std::error_code error;
        std::filesystem::create_directories(out_dir, error);
        if (!std::filesystem::is_directory(out_dir)) throw InputError("cannot create folder '" + out_dir + "'");
        // The fit.json written, which lists the files in the folder.
        write_fit_outputs(problem, result, context, &json);
      }
    }
    std::ostringstream summary;
    print_fit_summary(problem, result, summary);
    return py::dict(
        py::arg("json") = json, py::arg("summary") = summary.str(),
        py::arg("figures") = figures_list(overlay_figures(problem, result, figures_of(problem, result, context))),
        py::arg("html") = parameter_tables_html(problem, result), py::arg("units") = parameter_units(problem));
  }

  // Runs of one test over parameter sets: the summary per set, and the
  // curves when asked.
  py::dict sweep(const std::string& test, const py::object& model_in, const py::object& base,
                 const std::vector<std::string>& varied,
                 const py::array_t<double, py::array::c_style | py::array::forcecast>& sets, const py::dict& options,
                 unsigned threads, bool keep_curves, const std::string& log_dir) {
    const int model = model_of(library_, model_in);
    SweepRequest request;
    request.library = &library_;
    request.model = model;
    const ParameterSet set = assemble_parameters(library_, model, parameter_input(base), {});
    request.base = set.props;
    for (const std::string& name : varied) request.varied.push_back(parameter_index(library_, model, name));
    if (sets.ndim() != 2 || static_cast<std::size_t>(sets.shape(1)) != varied.size())
      throw InputError("the parameter sets must be a table with one column per varied parameter");
    auto s = sets.unchecked<2>();
    for (py::ssize_t r = 0; r < s.shape(0); ++r) {
      std::vector<double> row;
      for (py::ssize_t c = 0; c < s.shape(1); ++c) {
        if (!std::isfinite(s(r, c)))
          throw InputError("parameter " + varied[static_cast<std::size_t>(c)] + " of set " + std::to_string(r + 1) +
                           " is not a finite number");
        row.push_back(s(r, c));
      }
      request.sets.push_back(row);
    }
    request.path = make_path(test_options(test, options));
    request.log_dir = log_dir;
    request.threads = threads;
    request.keep_curves = keep_curves;
    std::vector<SweepRow> rows;
    std::atomic<bool> stop{false};
    request.stop = &stop;
    std::vector<ParamInfo> state_vars;
    run_interruptibly(stop, [&] {
      state_vars = state_variables(library_, model, request.base, log_dir);
      rows = soillab::sweep(request);
    });
    const std::vector<std::string> state_names = state_column_names(state_vars);
    const std::size_t n = rows.size();
    py::array_t<double> peak_q(n), end_q(n), p_f(n), u_f(n);
    py::array_t<int> steps(n), plastic(n);
    py::array_t<bool> ok(n);
    py::list reasons, curves;
    for (std::size_t k = 0; k < n; ++k) {
      peak_q.mutable_at(k) = rows[k].peak_q;
      end_q.mutable_at(k) = rows[k].end_q;
      p_f.mutable_at(k) = rows[k].p_at_failure;
      u_f.mutable_at(k) = rows[k].u_at_failure;
      steps.mutable_at(k) = rows[k].steps;
      plastic.mutable_at(k) = rows[k].steps_plastic;
      ok.mutable_at(k) = rows[k].ok;
      reasons.append(rows[k].reason);
      if (keep_curves) {
        TestReport report;
        report.path = &request.path;
        report.model = model;
        report.ours = our_model(library_, model);
        report.params = request.base;
        for (std::size_t j = 0; j < varied.size(); ++j) report.params[request.varied[j]] = request.sets[k][j];
        report.library = &library_;
        report.state_vars = state_vars;
        const py::tuple cv = columns_and_values(report, rows[k].curve);
        curves.append(py::make_tuple(cv[0], cv[1], panels_list(test_panels(report))));
      }
    }
    py::dict out;
    out["peak_q"] = peak_q;
    out["end_q"] = end_q;
    out["p_at_failure"] = p_f;
    out["u_at_failure"] = u_f;
    out["steps"] = steps;
    out["steps_plastic"] = plastic;
    out["ok"] = ok;
    out["reason"] = reasons;
    // Each state variable's value after the last step; NaN where no step ran.
    for (std::size_t j = 0; j < state_names.size(); ++j) {
      py::array_t<double> end(n);
      for (std::size_t k = 0; k < n; ++k)
        end.mutable_at(k) = j < rows[k].end_state.size() ? rows[k].end_state[j] : std::nan("");
      out[py::str(state_names[j])] = end;
    }
    out["state_variables"] = state_names;
    out["units"] = sweep_units(library_, model, varied, request.varied, state_vars);
    if (keep_curves) out["curves"] = curves;
    return out;
  }

 private:
  Library library_;
};

// The CSV text of a table of values with the given columns: the bytes the
// command line writes.
std::string format_csv(const std::vector<std::tuple<std::string, std::string, bool>>& columns,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& values) {
  std::vector<CsvColumn> c;
  c.reserve(columns.size());
  for (const auto& [name, unit, integer] : columns) c.push_back({name, unit, integer});
  std::string text = csv_header_line(c);
  auto v = values.unchecked<2>();
  std::vector<double> row(c.size());
  for (py::ssize_t r = 0; r < v.shape(0); ++r) {
    for (py::ssize_t k = 0; k < v.shape(1); ++k) row[static_cast<std::size_t>(k)] = v(r, k);
    text += csv_line(c, row);
  }
  return text;
}

} // namespace

PYBIND11_MODULE(_soillab, m) {
  m.doc() = "soillab's core: laboratory tests, fits and sweeps through a loaded soil-model library";
  m.attr("__version__") = SOILLAB_VERSION;
  m.attr("max_starts") = kMaxStarts;
  // Error is the base of every exception the module raises, beside the
  // built-in one a caller may already catch (ValueError for bad input).
  // Each C++ exception is raised as its outcome says (jobs/outcome.h): any
  // exception that is not one of ours is a fault of soillab's, InternalError;
  // Python's own exceptions pass, and std::bad_alloc becomes MemoryError.
  static py::exception<std::exception> error(m, "Error", PyExc_Exception);
  static py::exception<std::logic_error> internal(m, "InternalError",
                                                  py::make_tuple(error, py::handle(PyExc_RuntimeError)));
  static py::exception<InputError> input_error(m, "InputError", py::make_tuple(error, py::handle(PyExc_ValueError)));
  static py::exception<ModelAbort> model_abort(m, "ModelAbort", py::make_tuple(error, py::handle(PyExc_RuntimeError)));
  static py::exception<FitFailure> fit_failure(m, "FitFailure", py::make_tuple(error, py::handle(PyExc_RuntimeError)));
  // NOLINTNEXTLINE(performance-unnecessary-value-param): pybind11's translator type takes it by value
  py::register_exception_translator([](std::exception_ptr thrown) {
    if (!thrown) return;
    try {
      std::rethrow_exception(thrown);
    } catch (const py::error_already_set&) {
      throw;
    } catch (const py::builtin_exception&) {
      throw;
    } catch (...) {
    }
    const std::string what = what_of(thrown);
    switch (outcome_of(thrown)) {
      case Outcome::BadInput: input_error(what.c_str()); return;
      case Outcome::Failed: fit_failure(what.c_str()); return;
      case Outcome::Aborted: model_abort(what.c_str()); return;
      case Outcome::Interrupted: PyErr_SetString(PyExc_KeyboardInterrupt, what.c_str()); return;
      case Outcome::OutOfMemory: std::rethrow_exception(thrown); // pybind11's own translator: MemoryError
      case Outcome::Internal: internal(what.c_str()); return;
    }
  });
  py::class_<PyLibrary>(m, "Library")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def_property_readonly("path", &PyLibrary::path)
      .def_property_readonly("export_set", &PyLibrary::export_set)
      .def_property_readonly("models", &PyLibrary::models)
      .def("run_test", &PyLibrary::run_test)
      .def("fit", &PyLibrary::fit, py::arg("experiment_text"), py::arg("experiment_file"), py::arg("model"),
           py::arg("fixed"), py::arg("free"), py::arg("starts"), py::arg("threads"), py::arg("seed"),
           py::arg("out_dir"), py::arg("stem"), py::arg("plots"), py::arg("log_dir"), py::arg("command_line"),
           py::arg("unit"), py::arg("intervals") = false)
      .def("sweep", &PyLibrary::sweep);
  m.def("format_csv", &format_csv);
  m.def("test_options", &test_options_table);
}
