// The compiled half of the Python module: it translates Python's arguments
// into the requests of jobs/ (a test, a fit, a sweep, the checks) and their
// outcomes into numpy arrays, dicts and exceptions; the jobs do the work.
// The library runs with the GIL released, so that sweeps on threads use
// every core. The soillab package gives the friendly API.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base/errors.h"
#include "base/library_call.h"
#include "base/parallel.h"
#include "base/working_folder.h"
#include "jobs/catalogue.h"
#include "jobs/lab_options.h"
#include "jobs/lab_test.h"
#include "jobs/outcome.h"
#include "jobs/run_checks.h"
#include "jobs/run_envelope.h"
#include "jobs/run_fit.h"
#include "jobs/run_sweep.h"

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
    // The host's iteration: not given unless given, as on the command line.
    for (const TestOption& o : host_options())
      options.append(py::dict(py::arg("name") = o.name, py::arg("kind") = option_kind_name(o.kind),
                              py::arg("default") = "",
                              py::arg("help") = std::string(o.help) + " (default " + o.default_text + ")"));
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

std::string type_name(const py::handle& v) { return py::str(py::type::handle_of(v).attr("__qualname__")); }

// Python's numbers and numpy's, by the abstract classes numpy registers its
// scalars with; a bool is not taken for a number, a text or an array is not
// one.
bool is_number_of(const py::handle& v, const char* abstract_class) {
  // A 0-d array is the number it holds, as numpy and scipy take it.
  if (py::isinstance<py::array>(v) && py::reinterpret_borrow<py::array>(v).ndim() == 0)
    return is_number_of(v[py::tuple()], abstract_class);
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

// A fit's starts: Python's int of any size or numpy's integers; the job
// checks the range of one that fits an int.
int fit_starts(const py::handle& v) {
  if (!is_number_of(v, "Integral")) throw InputError(starts_range() + " (got " + type_name(v) + ")");
  const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
  int overflow = 0;
  const long long starts = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  if (overflow != 0 || starts < kMinStarts || starts > kMaxStarts)
    throw InputError(starts_range() + " (got " + std::string(py::str(whole)) + ")");
  return static_cast<int>(starts);
}

TestOptionsIn test_options(const std::string& test, const py::dict& options) {
  TestOptionsIn o;
  o.values = default_values(test_kind(test, "test"));
  TestValues& v = o.values;
  for (const auto& [key_handle, value] : options) {
    const std::string key = py::str(key_handle);
    check_test_keyword(v.kind, key);
    if (key == "steps") {
      // The range is checked by the command line's reader, with its message.
      v.steps = checked_steps(whole_number_text(value, "steps"));
    } else if (bool* flag = v.flag(key)) {
      if (!py::isinstance<py::bool_>(value)) throw InputError(key + " must be True or False");
      *flag = value.cast<bool>();
    } else if (key == "newton" || key == "on_abort") {
      if (value.is_none()) continue;
      if (!py::isinstance<py::str>(value)) {
        std::string names;
        for (const std::string& n : option_choices(key)) names += (names.empty() ? "" : ", ") + n;
        throw InputError(key + " must be a text: " + names);
      }
      set_host_option(v, key, py::str(value), nullptr);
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
  // The job's files go where the caller's folder says, whatever folder the library changes to.
  const HeldWorkingFolder held;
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

// Parameters as a dict by name, or a sequence by position, as numbers.
ParameterInput parameter_input(const py::object& params) {
  ParameterInput in;
  if (py::isinstance<py::dict>(params)) {
    for (const auto& [k, v] : params.cast<py::dict>()) {
      const std::string name = py::str(k);
      in.named.emplace_back(name, as_real(v, "parameter " + name));
    }
  } else if (py::isinstance<py::sequence>(params) && !py::isinstance<py::str>(params) &&
             !(py::isinstance<py::array>(params) && params.cast<py::array>().ndim() != 1)) {
    int position = 0;
    // The iterator holds each item while it is read: a numpy array's items
    // are made as they are taken, and a sequence's accessor would free them.
    for (const py::handle v : params)
      in.positional.push_back(as_real(v, "params: parameter " + std::to_string(++position) + " by position"));
    if (in.positional.empty()) throw InputError("no parameters");
  } else {
    throw InputError("params must be a dict by name or a 1-D sequence of numbers by position (got " +
                     (py::isinstance<py::array>(params)
                          ? std::to_string(params.cast<py::array>().ndim()) + "-D " + type_name(params)
                          : type_name(params)) +
                     ")");
  }
  return in;
}

// The CSV's columns of a run as (name, unit, integer), and its values.
py::tuple columns_and_values(const std::vector<CsvColumn>& columns, const std::vector<std::vector<double>>& rows) {
  py::list names;
  for (const CsvColumn& c : columns) names.append(py::make_tuple(c.name, c.unit, c.integer));
  py::array_t<double> values({static_cast<py::ssize_t>(rows.size()), static_cast<py::ssize_t>(columns.size())});
  auto v = values.mutable_unchecked<2>();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      v(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(c)) = rows[r][c];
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

// Units by name, as a dict.
py::dict units_dict(const std::vector<std::pair<std::string, std::string>>& units) {
  py::dict out;
  for (const auto& [name, unit] : units) out[py::str(name)] = unit;
  return out;
}

class PyLibrary {
 public:
  explicit PyLibrary(const std::string& path) : library_(path) {}

  std::string path() const { return library_.path(); }
  std::string export_set() const { return library_.export_set(); }

  // The catalogue, and what TaskStateCount and TaskAttributes answer with
  // every parameter 0, as soillab info shows them.
  py::list models(const std::string& log_dir) const {
    py::list out;
    for (const ModelInfo& m : shown_catalogue(library_)) {
      py::list params;
      for (const ParamInfo& p : m.params) params.append(py::dict(py::arg("name") = p.name, py::arg("unit") = p.unit));
      py::list states;
      for (const ParamInfo& v : m.state_vars)
        states.append(py::dict(py::arg("name") = v.name, py::arg("unit") = v.unit));
      const ModelAttributes a = shown_attributes(library_, m.number, log_dir);
      const py::dict attributes(py::arg("nStat") = a.n_stat, py::arg("NonSym") = a.non_sym,
                                py::arg("StrsDep") = a.strs_dep, py::arg("TimeDep") = a.time_dep,
                                py::arg("Tangent") = a.tangent);
      out.append(py::dict(py::arg("number") = m.number, py::arg("name") = m.name, py::arg("parameters") = params,
                          py::arg("state_variables") = states, py::arg("attributes") = attributes));
    }
    return out;
  }

  // One test on the host's first point, as the command line runs it.
  py::dict run_test(const std::string& test, const py::object& model_in, const py::object& params_in,
                    const py::dict& options, const std::string& log_dir, const std::string& command,
                    const std::string& unit) {
    TestRequest request;
    request.model = py::str(model_in);
    request.params = parameter_input(params_in);
    request.test = test;
    const TestOptionsIn o = test_options(test, options);
    request.values = o.values;
    request.path_file = o.path_file;
    request.path_text = o.path_text;
    request.unit = unit;
    request.log_dir = log_dir;
    request.keep_values = true;
    request.command_line = command;
    TestJob job(library_, request);
    std::atomic<bool> stop{false};
    TestOutcome outcome;
    TestSink sink;
    sink.row = [&](const Row&) { return !stop.load(); };
    run_interruptibly(
        stop, [&] { outcome = job.run(sink); }, job.total_steps());
    const py::tuple cv = columns_and_values(outcome.columns, outcome.values);
    py::dict out;
    out["columns"] = cv[0];
    out["values"] = cv[1];
    out["metadata"] = outcome.metadata;
    out["panels"] = panels_list(outcome.panels);
    out["summary"] = outcome.summary;
    if (outcome.failure) {
      const StageFailure& f = *outcome.failure;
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

  // Response envelopes, as the command line's envelope: the CSV's columns
  // and values, the metadata, and what the command line prints.
  py::dict envelope(const py::object& model_in, const py::object& params_in, double p0, const std::string& path_text,
                    const std::string& path_file, const std::string& plane, int directions, double strain_size,
                    double stress_size, const py::dict& host, const std::string& log_dir, const std::string& out_dir,
                    const std::string& name, bool plots, const std::string& unit, const std::string& command) {
    EnvelopeRequest request;
    request.model = py::str(model_in);
    request.params = parameter_input(params_in);
    request.p0 = p0;
    request.path_text = path_text;
    request.path_file = path_file;
    request.plane = plane;
    request.directions = directions;
    request.strain_size = strain_size;
    request.stress_size = stress_size;
    TestValues values;
    for (const auto& [key, value] : host) set_host_option(values, py::str(key), py::str(value), nullptr);
    request.host = values.host;
    request.unit = unit;
    request.out_dir = out_dir;
    request.log_dir = log_dir;
    request.name = name;
    request.plots = plots;
    request.command_line = command;
    EnvelopeOutcome outcome;
    {
      py::gil_scoped_release release;
      outcome = run_envelope(library_, request);
    }
    if (outcome.failure) throw InputError("the path to the envelope's start failed: " + outcome.failure->message());
    py::list names;
    for (const CsvColumn& c : outcome.columns) names.append(py::make_tuple(c.name, c.unit, c.integer));
    py::array_t<double> table(
        {static_cast<py::ssize_t>(outcome.values.size()), static_cast<py::ssize_t>(outcome.columns.size())});
    auto t = table.mutable_unchecked<2>();
    for (std::size_t r = 0; r < outcome.values.size(); ++r)
      for (std::size_t c = 0; c < outcome.values[r].size(); ++c)
        t(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(c)) = outcome.values[r][c];
    // No panels of a test: its own plot is the gnuplot script's.
    return py::dict(py::arg("columns") = names, py::arg("values") = table, py::arg("metadata") = outcome.metadata,
                    py::arg("failure") = py::none(), py::arg("panels") = py::list(),
                    py::arg("summary") = outcome.printed);
  }

  // The fit as the command line makes it: fit.json's text ("json", the
  // files written when an output folder is given) and the summary the
  // command line prints ("summary").
  py::dict fit(const py::kwargs& given) {
    FitRequest request;
    request.figures = true;
    // The request's fields by keyword: the package gives each it sets.
    using Setter = std::function<void(FitRequest&, const py::handle&)>;
    static const std::vector<std::pair<const char*, Setter>> fields = {
        {"experiment_text", [](FitRequest& r, const py::handle& v) { r.experiment_text = v.cast<std::string>(); }},
        {"experiment_file", [](FitRequest& r, const py::handle& v) { r.experiment_file = v.cast<std::string>(); }},
        {"model", [](FitRequest& r, const py::handle& v) { r.model = py::str(v); }},
        {"params",
         [](FitRequest& r, const py::handle& v) {
           if (!v.is_none()) r.fixed = parameter_input(py::reinterpret_borrow<py::object>(v));
         }},
        {"free",
         [](FitRequest& r, const py::handle& v) {
           for (const auto& [name, bounds] : v.cast<std::vector<std::pair<std::string, std::vector<double>>>>()) {
             FreeBounds free{name, bounds.at(0), bounds.at(1), std::nullopt};
             if (bounds.size() > 2) free.start = bounds[2];
             r.free_given.push_back(free);
           }
         }},
        {"starts", [](FitRequest& r, const py::handle& v) { r.starts = fit_starts(v); }},
        {"threads", [](FitRequest& r, const py::handle& v) { r.threads = v.cast<unsigned>(); }},
        {"seed", [](FitRequest& r, const py::handle& v) { r.seed = v.cast<std::uint64_t>(); }},
        {"intervals", [](FitRequest& r, const py::handle& v) { r.intervals = v.cast<bool>(); }},
        {"unit", [](FitRequest& r, const py::handle& v) { r.unit = v.cast<std::string>(); }},
        {"out_dir", [](FitRequest& r, const py::handle& v) { r.out_dir = v.cast<std::string>(); }},
        {"log_dir", [](FitRequest& r, const py::handle& v) { r.log_dir = v.cast<std::string>(); }},
        {"stem", [](FitRequest& r, const py::handle& v) { r.stem = v.cast<std::string>(); }},
        {"plots", [](FitRequest& r, const py::handle& v) { r.plots = v.cast<bool>(); }},
        {"command_line", [](FitRequest& r, const py::handle& v) { r.command_line = v.cast<std::string>(); }},
    };
    for (const auto& [key, value] : given) {
      const std::string name = py::str(key);
      const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return name == f.first; });
      if (field == fields.end()) throw std::logic_error("the fit takes no keyword " + name);
      try {
        field->second(request, value);
      } catch (const py::cast_error&) {
        // As pybind11 refuses an argument of the wrong type.
        throw py::type_error("fit: " + name + " cannot be a " + type_name(value));
      }
    }
    FitOutcome outcome;
    {
      const HeldWorkingFolder held;
      py::gil_scoped_release release;
      outcome = run_fit(library_, request);
    }
    return py::dict(py::arg("json") = outcome.json, py::arg("summary") = outcome.summary,
                    py::arg("figures") = figures_list(outcome.figures), py::arg("html") = outcome.html,
                    py::arg("units") = units_dict(outcome.units));
  }

  // Runs of one test over parameter sets: the summary per set, and the
  // curves when asked.
  py::dict sweep(const std::string& test, const py::object& model_in, const py::object& base,
                 const std::vector<std::string>& varied,
                 const py::array_t<double, py::array::c_style | py::array::forcecast>& sets, const py::dict& options,
                 unsigned threads, bool keep_curves, const std::string& log_dir) {
    SweepJobRequest request;
    request.model = py::str(model_in);
    request.base = parameter_input(base);
    request.varied = varied;
    if (sets.ndim() != 2 || static_cast<std::size_t>(sets.shape(1)) != varied.size())
      throw InputError("the parameter sets must be a table with one column per varied parameter");
    auto s = sets.unchecked<2>();
    for (py::ssize_t r = 0; r < s.shape(0); ++r) {
      std::vector<double> row;
      for (py::ssize_t c = 0; c < s.shape(1); ++c) row.push_back(s(r, c));
      request.sets.push_back(row);
    }
    const TestOptionsIn o = test_options(test, options);
    request.values = o.values;
    request.path_file = o.path_file;
    request.path_text = o.path_text;
    request.log_dir = log_dir;
    request.threads = threads;
    request.keep_curves = keep_curves;
    std::atomic<bool> stop{false};
    request.stop = &stop;
    const SweepJob job(library_, request);
    SweepOutcome outcome;
    run_interruptibly(stop, [&] { outcome = job.run(); });
    const std::vector<SweepRow>& rows = outcome.rows;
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
    }
    for (const SweepCurve& curve : outcome.curves) {
      const py::tuple cv = columns_and_values(curve.columns, curve.values);
      curves.append(py::make_tuple(cv[0], cv[1], panels_list(curve.panels)));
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
    for (std::size_t j = 0; j < outcome.state_names.size(); ++j) {
      py::array_t<double> end(n);
      for (std::size_t k = 0; k < n; ++k)
        end.mutable_at(k) = j < rows[k].end_state.size() ? rows[k].end_state[j] : std::nan("");
      out[py::str(outcome.state_names[j])] = end;
    }
    out["state_variables"] = outcome.state_names;
    out["units"] = units_dict(outcome.units);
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
  // A row wider than the columns would be written past its end.
  if (values.ndim() != 2 || static_cast<std::size_t>(values.shape(1)) != c.size())
    throw InputError("the values must be a table with one column per column named");
  auto v = values.unchecked<2>();
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(v.shape(0)), std::vector<double>(c.size()));
  for (py::ssize_t r = 0; r < v.shape(0); ++r)
    for (py::ssize_t k = 0; k < v.shape(1); ++k)
      rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = v(r, k);
  return csv_text(c, rows);
}

// A check job's outcome: the table it printed, whether it passed, why not
// and the files it wrote; each job's results as values beside.
py::dict outcome_dict(const CheckOutcome& outcome, const std::string& table) {
  return py::dict(py::arg("table") = table, py::arg("passed") = outcome.passed,
                  py::arg("interrupted") = outcome.interrupted, py::arg("complaint") = outcome.complaint,
                  py::arg("files") = outcome.files);
}

py::object number_or_none(double v) { return std::isnan(v) ? py::object(py::none()) : py::object(py::float_(v)); }

py::dict verify_values(const VerifyOutcome& o, const std::string& table) {
  py::dict d = outcome_dict(o, table);
  py::list libraries;
  for (const VerifiedLibrary& l : o.result.libraries) {
    py::list checks;
    for (const VerifyEntry& e : l.entries)
      checks.append(
          py::dict(py::arg("check") = e.name, py::arg("test") = e.test, py::arg("passed") = e.pass(),
                   py::arg("computed") = number_or_none(e.computed), py::arg("expected") = number_or_none(e.expected),
                   py::arg("deviation") = e.note.empty() ? number_or_none(e.deviation) : py::object(py::none()),
                   py::arg("limit") = e.limit, py::arg("limit_basis") = e.limit_basis, py::arg("note") = e.note,
                   py::arg("step") = e.step >= 0 ? py::object(py::int_(e.step)) : py::object(py::none()),
                   py::arg("quantity") = e.quantity, py::arg("value") = number_or_none(e.value),
                   py::arg("reference") = number_or_none(e.reference), py::arg("against") = e.against));
    libraries.append(py::dict(py::arg("library") = l.path, py::arg("exports") = l.export_set,
                              py::arg("sha256") = l.sha256, py::arg("note") = l.note, py::arg("checks") = checks));
  }
  d["libraries"] = libraries;
  py::list comparisons;
  for (const BuildComparison& c : o.result.comparisons)
    comparisons.append(py::dict(py::arg("library") = c.library, py::arg("against") = c.against,
                                py::arg("difference") = c.difference, py::arg("limit") = c.limit,
                                py::arg("where") = c.where, py::arg("passed") = c.pass()));
  d["comparisons"] = comparisons;
  return d;
}

py::dict distance_dict(const TangentDistance& t) {
  return py::dict(py::arg("difference") = t.difference, py::arg("row") = t.row + 1, py::arg("column") = t.column + 1,
                  py::arg("model_entry") = t.model_entry, py::arg("numerical_entry") = t.numerical_entry,
                  py::arg("largest") = t.largest, py::arg("compared") = t.compared);
}

py::dict tangent_values(const TangentOutcome& o, const std::string& table) {
  py::dict d = outcome_dict(o, table);
  const TangentKind kind = tangent_kind(o.run, o.report.tolerance);
  d["claims_tangent"] = o.run.claims_tangent;
  d["kind"] = o.run.claims_tangent ? tangent_kind_name(kind) : "not claimed";
  d["meaning"] = o.run.claims_tangent ? tangent_kind_meaning(kind) : "";
  d["tolerance"] = o.report.tolerance;
  py::list steps;
  for (const TangentStep& s : o.run.steps)
    steps.append(py::dict(py::arg("step") = s.step, py::arg("stage") = s.stage, py::arg("iPlastic") = s.iPlastic,
                          py::arg("perturbation") = s.perturbation, py::arg("consistent") = distance_dict(s.consistent),
                          py::arg("continuum") = distance_dict(s.continuum)));
  d["steps"] = steps;
  return d;
}

py::dict probe_values(const ProbeOutcome& o, const std::string& table) {
  py::dict d = outcome_dict(o, table);
  d["findings"] = o.result.findings();
  py::list kinds;
  for (const FindingKind& k : finding_kinds(o.result))
    kinds.append(py::dict(py::arg("kind") = k.kind, py::arg("count") = k.count, py::arg("first_case") = k.first_case,
                          py::arg("text") = k.first_text));
  d["kinds"] = kinds;
  py::list cases;
  for (const ProbeCase& c : o.result.cases) {
    py::list findings;
    for (const ProbeEntry& f : c.findings)
      findings.append(py::dict(py::arg("kind") = f.kind, py::arg("text") = f.text));
    cases.append(py::dict(py::arg("group") = c.group, py::arg("name") = c.name, py::arg("outcome") = c.outcome,
                          py::arg("detail") = c.detail, py::arg("seconds") = c.seconds, py::arg("calls") = c.calls,
                          py::arg("findings") = findings, py::arg("notes") = c.notes));
  }
  d["cases"] = cases;
  return d;
}

// Runs a check job without the interpreter's lock, its table kept.
template <class Outcome, class Request>
py::dict run_check(Outcome (*job)(const Request&, std::ostream&), const Request& request,
                   py::dict (*values)(const Outcome&, const std::string&)) {
  std::ostringstream table;
  Outcome outcome;
  {
    const HeldWorkingFolder held;
    py::gil_scoped_release release;
    outcome = job(request, table);
  }
  return values(outcome, table.str());
}

py::dict verify_job(const std::vector<std::string>& libs, const std::string& out_dir, const std::string& model,
                    const py::object& params, const std::string& log_dir) {
  VerifyRequest request;
  request.libs = libs;
  request.out_dir = out_dir;
  request.log_dir = log_dir;
  request.model = model;
  if (!params.is_none()) request.params = parameter_input(params);
  return run_check(&run_verify, request, &verify_values);
}

TangentRequest tangent_request(const std::string& lib, const py::object& model, const py::object& params,
                               const py::dict& options, const std::string& path_file, double tolerance,
                               const std::string& out_dir, const std::string& log_dir) {
  TangentRequest request;
  request.lib = lib;
  request.model = py::str(model);
  request.params = parameter_input(params);
  request.triaxial = test_options("triaxial", options).values;
  for (const auto& item : options) request.triaxial_given.emplace_back(py::str(item.first));
  request.path_file = path_file;
  request.tolerance = tolerance;
  request.out_dir = out_dir;
  request.log_dir = log_dir;
  return request;
}

py::dict tangent_job(const std::string& lib, const py::object& model, const py::object& params, const py::dict& options,
                     const std::string& path_file, double tolerance, const std::string& out_dir,
                     const std::string& log_dir) {
  return run_check(&run_tangent, tangent_request(lib, model, params, options, path_file, tolerance, out_dir, log_dir),
                   &tangent_values);
}

ProbeRequest probe_request(const std::string& lib, const py::object& model, const py::object& params, double p0,
                           double time_limit, unsigned threads, bool reentrant, const std::string& out_dir,
                           const std::string& log_dir) {
  ProbeRequest request;
  request.lib = lib;
  request.model = py::str(model);
  request.params = parameter_input(params);
  request.p0 = p0;
  request.time_limit = time_limit;
  request.threads = threads;
  request.reentrant = reentrant;
  request.out_dir = out_dir;
  request.log_dir = log_dir;
  return request;
}

py::dict probe_job(const std::string& lib, const py::object& model, const py::object& params, double p0,
                   double time_limit, unsigned threads, bool reentrant, const std::string& out_dir,
                   const std::string& log_dir) {
  return run_check(&run_probe, probe_request(lib, model, params, p0, time_limit, threads, reentrant, out_dir, log_dir),
                   &probe_values);
}

py::dict library_check_values(const LibraryCheckOutcome& o, const std::string& table) {
  py::dict d = outcome_dict(o, table);
  d["verify"] = verify_values(o.verify, "");
  d["tangent"] = tangent_values(o.tangent, "");
  d["probe"] = probe_values(o.probe, "");
  return d;
}

py::dict check_job(const std::string& lib, const py::object& model, const py::object& params, const py::dict& options,
                   const std::string& path_file, double tolerance, double time_limit, unsigned threads, bool reentrant,
                   const std::string& out_dir, const std::string& log_dir) {
  LibraryCheckRequest request;
  request.lib = lib;
  request.model = py::str(model);
  request.params = parameter_input(params);
  request.out_dir = out_dir;
  request.log_dir = log_dir;
  request.tangent = tangent_request(lib, model, params, options, path_file, tolerance, out_dir, log_dir);
  request.probe =
      probe_request(lib, model, params, request.tangent.triaxial.p0, time_limit, threads, reentrant, out_dir, log_dir);
  return run_check(&run_library_check, request, &library_check_values);
}

} // namespace

PYBIND11_MODULE(_soillab, m) {
  m.doc() = "soillab's core: laboratory tests, fits and sweeps through a loaded soil-model library";
  m.attr("__version__") = SOILLAB_VERSION;
  // A library that crashes or calls exit() in a call ends Python as it ends
  // the command line: one line naming the call, status 5, no temporaries.
  guard_library_calls();
  m.attr("max_starts") = kMaxStarts;
  // Error is the base of every exception the module raises, beside the
  // built-in one a caller may already catch (ValueError for bad input).
  // Each C++ exception is raised as its outcome says (jobs/outcome.h): any
  // exception that is not one of ours is a fault of soillab's, InternalError;
  // Python's own exceptions pass, and std::bad_alloc becomes MemoryError.
  static py::exception<std::exception> error(m, "Error", PyExc_Exception);
  static py::exception<std::logic_error> internal(m, "InternalError",
                                                  py::make_tuple(error, py::handle(PyExc_RuntimeError)));
  // Bad input of either kind Python knows: a value (ValueError) or a type (TypeError).
  static py::exception<InputError> input_error(
      m, "InputError", py::make_tuple(error, py::handle(PyExc_ValueError), py::handle(PyExc_TypeError)));
  static py::exception<ModelAbort> model_abort(m, "ModelAbort", py::make_tuple(error, py::handle(PyExc_RuntimeError)));
  static py::exception<FitFailure> fit_failure(m, "FitFailure", py::make_tuple(error, py::handle(PyExc_RuntimeError)));
  static py::exception<LibraryFault> library_fault(m, "LibraryFault",
                                                   py::make_tuple(error, py::handle(PyExc_RuntimeError)));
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
      case Outcome::LibraryFault: library_fault(what.c_str()); return;
      case Outcome::Interrupted: PyErr_SetString(PyExc_KeyboardInterrupt, what.c_str()); return;
      case Outcome::OutOfMemory: std::rethrow_exception(thrown); // pybind11's own translator: MemoryError
      case Outcome::Internal: internal(what.c_str()); return;
    }
  });
  py::class_<PyLibrary>(m, "Library")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def_property_readonly("path", &PyLibrary::path)
      .def_property_readonly("export_set", &PyLibrary::export_set)
      .def("models", &PyLibrary::models)
      .def("envelope", &PyLibrary::envelope)
      .def("run_test", &PyLibrary::run_test)
      .def("fit", &PyLibrary::fit)
      .def("sweep", &PyLibrary::sweep);
  m.def("format_csv", &format_csv);
  m.def("write_named_files", &write_named_files, py::call_guard<py::gil_scoped_release>());
  m.def("test_options", &test_options_table);
  // The check jobs, as the command line's verify, tangent, probe and check run them.
  m.attr("default_tangent_tolerance") = kDefaultTangentTolerance;
  m.attr("max_probe_threads") = kMaxProbeThreads;
  m.def("verify", &verify_job, py::arg("libs"), py::arg("out_dir"), py::arg("model") = "",
        py::arg("params") = py::none(), py::arg("log_dir") = "");
  m.def("tangent", &tangent_job, py::arg("lib"), py::arg("model"), py::arg("params"), py::arg("options") = py::dict(),
        py::arg("path_file") = "", py::arg("tolerance") = kDefaultTangentTolerance, py::arg("out_dir") = "out",
        py::arg("log_dir") = "");
  m.def("probe", &probe_job, py::arg("lib"), py::arg("model"), py::arg("params"), py::arg("p0") = 100.0,
        py::arg("time_limit") = 2.0, py::arg("threads") = 0U, py::arg("reentrant") = false, py::arg("out_dir") = "out",
        py::arg("log_dir") = "");
  m.def("check", &check_job, py::arg("lib"), py::arg("model"), py::arg("params"), py::arg("options") = py::dict(),
        py::arg("path_file") = "", py::arg("tolerance") = kDefaultTangentTolerance, py::arg("time_limit") = 2.0,
        py::arg("threads") = 0U, py::arg("reentrant") = false, py::arg("out_dir") = "out", py::arg("log_dir") = "");
}
