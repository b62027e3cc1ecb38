// soillab._soilfem: soilfem's runs from Python, through the same requests
// and outcomes as the command line; numpy arrays out.
#include <map>
#include <string>

#include <petscsys.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base/errors.h"
#include "base/numbers.h"
#include "run/request.h"

namespace py = pybind11;
using namespace soilfem;

namespace {

// Starts PETSc at the first run and leaves it up: a later call finds it started and does nothing,
// as it also does when something else in the same Python process started it first.
void start_petsc() {
  PetscBool started = PETSC_FALSE;
  PetscInitialized(&started);
  if (!started && PetscInitializeNoArguments() != 0) throw std::runtime_error("PETSc did not start");
}

// Options by keyword, each read once; an unknown one is refused.
class Options {
 public:
  // Borrowing takes a reference to each value, so the values stay alive independently of the dict.
  // Keys go through str().
  explicit Options(const py::dict& d) {
    for (auto item : d) values_[py::str(item.first)] = py::reinterpret_borrow<py::object>(item.second);
  }
  // Looks without marking the key as read, so a caller that finds it here must still read it, or
  // done() will refuse it.
  bool has(const std::string& k) const { return values_.count(k) != 0; }
  double real(const std::string& k, double fallback) {
    if (!take(k)) return fallback;
    const py::object v = values_.at(k);
    // Python's bool is a subclass of int, so without the first test True would pass as 1. A whole
    // number is welcome: width=2 reads as 2.0.
    if (py::isinstance<py::bool_>(v) || !(py::isinstance<py::float_>(v) || py::isinstance<py::int_>(v)))
      throw soillab::InputError(k + " must be a number");
    return v.cast<double>();
  }
  int whole(const std::string& k, int fallback) {
    if (!take(k)) return fallback;
    const py::object v = values_.at(k);
    // A float is refused even without a fraction: steps=100.0 raises where steps=100 reads as 100.
    if (py::isinstance<py::bool_>(v) || !py::isinstance<py::int_>(v))
      throw soillab::InputError(k + " must be a whole number");
    return v.cast<int>();
  }
  bool flag(const std::string& k, bool fallback) {
    if (!take(k)) return fallback;
    const py::object v = values_.at(k);
    if (!py::isinstance<py::bool_>(v)) throw soillab::InputError(k + " must be True or False");
    return v.cast<bool>();
  }
  std::string text(const std::string& k, const std::string& fallback) {
    if (!take(k)) return fallback;
    const py::object v = values_.at(k);
    if (!py::isinstance<py::str>(v)) throw soillab::InputError(k + " must be a text");
    return v.cast<std::string>();
  }
  // Must come after the last read, since a key counts as known only once a getter has asked for
  // it. With {"widht": 2} the reads ask for "width" and take its fallback, and this then names
  // "widht".
  void done(const std::string& what) const {
    for (const auto& [k, v] : values_)
      if (!used_.count(k)) throw soillab::InputError("unknown option '" + k + "' of " + what);
  }

 private:
  // Marks the key even when it is absent: used_ holds the names the reads asked for, values_ those
  // the caller gave, and done() compares the two.
  bool take(const std::string& k) {
    used_[k] = true;
    return values_.count(k) != 0;
  }
  std::map<std::string, py::object> values_;
  std::map<std::string, bool> used_;
};

// The parameters: a dict by catalogue name, or a sequence by position.
void read_parameters(const py::object& params, soillab::ParameterInput& in) {
  if (py::isinstance<py::dict>(params)) {
    // Each entry becomes the NAME=VALUE text that --set takes on the command line. Seventeen
    // significant digits bring a double back from text unchanged.
    for (auto item : params.cast<py::dict>())
      in.sets.push_back(std::string(py::str(item.first)) + "=" +
                        soillab::format_real(py::reinterpret_borrow<py::object>(item.second).cast<double>(), 17));
    return;
  }
  // A sequence becomes one comma-separated text, as --props takes it, with a comma before each
  // value but the first. An empty sequence leaves in.props as it was.
  for (const py::handle v : params)
    in.props += (in.props.empty() ? "" : ",") + soillab::format_real(v.cast<double>(), 17);
}

// Reads the options that footing, slope and run share. It leaves done() to the caller, who may
// still have options of its own to read.
void read_common(Options& o, CommonRequest& c, const std::string& what) {
  c.out = o.text("out", "out");
  c.name = o.text("name", "");
  c.element = o.text("element", "tri6");
  c.mesh = o.text("mesh", "medium");
  c.solver.method = o.text("method", "auto");
  c.solver.linear = o.text("linear", "direct");
  c.solver.tolerance = o.real("tolerance", 1e-6);
  c.solver.max_iterations = o.whole("max_iterations", 500);
  c.solver.threads = o.whole("threads", 1);
  c.record = o.text("record", "");
  c.undrained = o.flag("undrained", false);
  // The option is positive and the request's field negative: plot=False gives no_plot = true.
  c.no_plot = !o.flag("plot", true);
  c.quiet = true;
  c.unit = o.text("unit", "");
  // An absent k0 leaves c.k0 as the request has it, so the run can choose one by the model. The
  // 0.5 is never taken, as has() was true.
  if (o.has("k0")) c.k0 = soillab::format_real(o.real("k0", 0.5), 17);
  c.command = "soillab.fem." + what + " (Python)";
}

// columns must hold three names, for control, load and pressure in that order, because the same
// StepRow fields mean different things in each run: control is a footing's settlement but a
// slope's factor.
py::dict result_of(const Outcome& out, const std::vector<std::string>& columns) {
  py::dict r;
  r["status"] = out.status;
  r["summary"] = out.summary;
  r["stem"] = out.stem;
  r["metadata"] = out.metadata;
  const std::size_t n = out.rows.size();
  py::array_t<double> control(n), load(n), pressure(n), residual(n);
  py::array_t<long long> step(n), iterations(n), plastic(n), calls(n);
  for (std::size_t k = 0; k < n; ++k) {
    const StepRow& row = out.rows[k];
    step.mutable_at(k) = row.step;
    control.mutable_at(k) = row.control;
    load.mutable_at(k) = row.load;
    pressure.mutable_at(k) = row.pressure;
    iterations.mutable_at(k) = row.iterations;
    residual.mutable_at(k) = row.residual;
    plastic.mutable_at(k) = row.plastic;
    calls.mutable_at(k) = row.calls;
  }
  py::dict curve;
  curve["step"] = step;
  curve[columns[0].c_str()] = control;
  curve[columns[1].c_str()] = load;
  curve[columns[2].c_str()] = pressure;
  curve["iterations"] = iterations;
  curve["residual"] = residual;
  curve["plastic_points"] = plastic;
  curve["stress_calls"] = calls;
  r["curve"] = curve;
  const std::size_t nodes = out.nodes.size();
  py::array_t<double> xy({nodes, std::size_t{2}}), u({nodes, std::size_t{2}});
  for (std::size_t k = 0; k < nodes; ++k)
    for (std::size_t d = 0; d < 2; ++d) {
      xy.mutable_at(k, d) = out.nodes[k][d];
      // The displacements are flat, two to a node: node 3 has entries 6 and 7.
      u.mutable_at(k, d) = out.displacement[2 * k + d];
    }
  r["nodes"] = xy;
  r["displacement"] = u;
  const std::size_t m = out.points.size();
  py::array_t<double> where({m, std::size_t{2}}), sig({m, std::size_t{6}}), pw(m);
  py::array_t<int> ip(m), element(m), point(m);
  for (std::size_t k = 0; k < m; ++k) {
    const PointOutput& p = out.points[k];
    where.mutable_at(k, 0) = p.x;
    where.mutable_at(k, 1) = p.y;
    for (std::size_t c = 0; c < 6; ++c) sig.mutable_at(k, c) = p.state.sig[c];
    pw.mutable_at(k) = p.state.pw;
    ip.mutable_at(k) = p.state.iPlastic;
    // Elements and points count from 0 inside and from 1 outside, as in --record ELEMENT:POINT.
    element.mutable_at(k) = p.element + 1;
    point.mutable_at(k) = p.point + 1;
  }
  py::dict points;
  points["position"] = where;
  points["sig"] = sig;
  points["Pw"] = pw;
  points["iPlastic"] = ip;
  points["element"] = element;
  points["point"] = point;
  r["points"] = points;
  return r;
}

// Runs a request with soillab's exceptions: InputError, ModelAbort,
// InternalError for anything else.
template <class Run>
py::dict guarded(Run run) {
  // Imported outside the try, so a failed import reaches Python as its own error.
  const py::module_ core = py::module_::import("soillab._soillab");
  try {
    start_petsc();
    return run();
  } catch (const py::error_already_set&) {
    // An error Python already raised passes through as it is. This catch has to stand before the
    // std::exception one, which would otherwise turn it into an InternalError.
    throw;
  } catch (const soillab::InputError& e) {
    PyErr_SetString(core.attr("InputError").ptr(), e.what());
  } catch (const soillab::ModelAbort& e) {
    PyErr_SetString(core.attr("ModelAbort").ptr(), e.what());
  } catch (const std::exception& e) {
    PyErr_SetString(core.attr("InternalError").ptr(), e.what());
  }
  // The catches above only set Python's error indicator; this exception picks it up and carries it
  // through pybind11 to the caller.
  throw py::error_already_set();
}

} // namespace

PYBIND11_MODULE(_soilfem, m) {
  m.doc() = "soilfem from Python: the footing, the slope and a problem file through a plug-in library";
  m.def(
      "footing",
      [](const std::string& lib, const std::string& model, const py::object& params, const py::dict& options) {
        return guarded([&] {
          FootingRequest r;
          r.common.lib = lib;
          r.common.model = model;
          read_parameters(params, r.common.parameters);
          Options o(options);
          read_common(o, r.common, "footing");
          r.width = o.real("width", 1.0);
          r.rough = o.flag("rough", false);
          r.circular = o.flag("circular", false);
          r.surcharge = o.real("surcharge", 0.0);
          r.gamma = o.real("gamma", 0.0);
          r.settlement = o.real("settlement", 0.0);
          r.steps = o.whole("steps", 100);
          r.domain_width = o.real("domain_width", 0.0);
          r.domain_depth = o.real("domain_depth", 0.0);
          // Checked before the run, so that a misspelt option costs no analysis.
          o.done("footing");
          const Outcome out = run_footing(r);
          return result_of(out, {"settlement", "load", "pressure"});
        });
      },
      py::arg("lib"), py::arg("model"), py::arg("params"), py::arg("options"));
  m.def(
      "slope",
      [](const std::string& lib, const std::string& model, const py::object& params, const py::dict& options) {
        return guarded([&] {
          SlopeRequest r;
          r.common.lib = lib;
          r.common.model = model;
          read_parameters(params, r.common.parameters);
          Options o(options);
          read_common(o, r.common, "slope");
          r.height = o.real("height", 10.0);
          r.ratio = o.real("ratio", 2.0);
          r.angle = o.real("angle", 0.0); // in place of the ratio where given
          r.gamma = o.real("gamma", 20.0);
          const std::string reduce = o.text("reduce", "");
          // Splits the comma-separated names. For "c,Phi" the comma is at 1 and "c" is pushed;
          // from 2 none is found, min turns npos into the size 5, "Phi" is pushed and at = 6 ends
          // the loop. An empty text adds nothing.
          for (std::size_t at = 0; at < reduce.size();) {
            const std::size_t comma = std::min(reduce.find(',', at), reduce.size());
            r.reduce.push_back(reduce.substr(at, comma - at));
            at = comma + 1;
          }
          o.done("slope");
          const Outcome out = run_slope(r);
          return result_of(out, {"factor", "converged", "displacement"});
        });
      },
      py::arg("lib"), py::arg("model"), py::arg("params"), py::arg("options"));
  m.def(
      "run",
      [](const std::string& problem, const py::dict& options) {
        return guarded([&] {
          ProblemRequest r;
          r.problem_file = problem;
          Options o(options);
          read_common(o, r.common, "run");
          // This run takes the shared options only, so a footing's width is refused here.
          o.done("run");
          const Outcome out = run_problem(r);
          return result_of(out, {"stage_time", "reaction", "displacement"});
        });
      },
      py::arg("problem"), py::arg("options"));
}
