"""soillab from Python: laboratory tests, fits and parameter sweeps through a
loaded soil-model library, with numpy arrays out.

    import numpy as np, soillab
    lib = soillab.Library("dist/linux-x86_64/soilmodels32b.so")
    r = lib.triaxial("MC", {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5},
                     p0=100, strain=0.2, steps=200)
    r["q"], r["eps_a"], r.columns, r.metadata
    r.to_csv("out/t.csv")

The signs are those of soillab's CSV files: the tensor columns (eps11 ...,
sig11 ..., Pw) as the library sees them, tension positive; the laboratory
columns (eps_a, eps_v, eps_r, p', q, u, sig_a, sig_r) compression positive.
"""

import ast
import inspect
import json
import numbers
import os
import shlex
import sys
import tempfile
import warnings

try:
    import numpy as np
except ImportError as _numpy_missing:
    from ._build import PYTHON_EXECUTABLE as _BUILT_FOR, PYTHON_VERSION as _BUILT_VERSION

    raise ImportError(
        "soillab needs numpy, which this interpreter cannot import: %s (Python %s). The module is built for "
        "%s (Python %s): run it with that interpreter, or install numpy for this one (Debian's interpreter is "
        "/usr/bin/python3, its numpy `apt-get install python3-numpy`)"
        % (sys.executable or "an unknown interpreter", sys.version.split()[0], _BUILT_FOR, _BUILT_VERSION)
    ) from _numpy_missing

from . import _display, _figures, _soillab, _tables
from ._extras import MissingPackage
from ._soillab import Error, FitFailure, InputError, InternalError, ModelAbort

__version__ = _soillab.__version__
__all__ = ["Library", "Result", "Table", "FitResult", "Error", "InputError", "ModelAbort", "StageFailure",
           "FitFailure", "ClusterFailure", "UnknownColumn", "InternalError", "ParameterWarning", "MissingPackage",
           "sweep", "dask_sweep"]

# Error, the base of every exception the module raises, and the exceptions
# of the compiled core are defined there:
#   InputError(Error, ValueError)     bad input, the command line's exit status 2
#   ModelAbort(Error, RuntimeError)   the model set AbortFlag (exit status 3)
#   FitFailure(Error, RuntimeError)   no start of a fit was feasible, or it did not converge
#   InternalError(Error, RuntimeError) a fault of soillab's own: please report it


class ParameterWarning(UserWarning):
    """A parameter the model accepts but changes (model 1 limits nu to
    0.495) or that is unusual (Psi above Phi): the test runs on."""


class UnknownColumn(Error, KeyError):
    """A Result or a Table asked for a column it does not have."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""


class ClusterFailure(Error, RuntimeError):
    """dask_sweep's own cluster did not start its workers."""


class StageFailure(Error, RuntimeError):
    """A stage could not reach its target: the material reached a limit
    (material_limit), or the iteration did not converge.

    stage and step are 1-based, component names the stress component
    ("22", ...); partial holds the steps computed before it."""

    def __init__(self, message, stage, step, component, partial, material_limit=False):
        super().__init__(message)
        self.stage = stage
        self.step = step
        self.component = component
        self.partial = partial
        self.material_limit = material_limit


class Result:
    """One test: the columns of its CSV as numpy arrays, by name.

    ``r["q"]`` is a column (an integer array for step, stage and
    iterations), ``"q" in r`` asks for one, ``len(r)`` counts the rows (row 0
    the initial state).

    Attributes
    ----------
    columns : list of str
        The column names, as the CSV's header gives them without units.
    units : dict
        {column: unit}, the unit of the CSV's header ("-" for a strain).
    metadata : dict
        The content of the command line's NAME.json: the library and its SHA-256, the model, the parameters,
        every option, the closed-form checks, the Python call.
    panels : list of dict or None
        The panels the command line draws for the test (what plot() draws).
    summary : str
        The summary the command line prints.
    """

    def __init__(self, columns, values, metadata=None, panels=None, summary=""):
        self._columns = [tuple(c) for c in columns]
        self._values = np.asarray(values, dtype=float)
        self.metadata = metadata or {}
        self.panels = panels
        self.summary = summary

    to_pandas = _tables.result_frame
    plot = _figures.result_figure
    _repr_html_ = _display.result_html

    @property
    def columns(self):
        """The column names, as the CSV's header gives them without units."""
        return [c[0] for c in self._columns]

    @property
    def units(self):
        return {c[0]: c[1] for c in self._columns}

    def __getitem__(self, name):
        try:
            k = self.columns.index(name)
        except ValueError:
            raise UnknownColumn("no column %r (the columns: %s)" % (name, ", ".join(self.columns))) from None
        column = self._values[:, k]
        return column.astype(int) if self._columns[k][2] else column

    def __contains__(self, name):
        return name in self.columns

    def __len__(self):
        return self._values.shape[0]

    def to_array(self):
        """Every column, one row per step (row 0 the initial state)."""
        return self._values.copy()

    def to_csv(self, path):
        """Writes the very CSV the command line writes for this test, and
        beside it its metadata (NAME.json for NAME.csv), as the command line
        does.

        Parameters
        ----------
        path : path
            The CSV file; its folder is made when missing.
        """
        text = _soillab.format_csv(self._columns, self._values)
        path = os.fspath(path)
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, exist_ok=True)
        with open(path, "w", newline="", encoding="utf-8") as f:
            f.write(text)
        if self.metadata:
            stem = path[:-4] if path.lower().endswith(".csv") else path
            with open(stem + ".json", "w", newline="", encoding="utf-8") as f:
                f.write(json.dumps(self.metadata, indent=2) + "\n")

    def __repr__(self):
        return "<soillab.Result %s: %d rows, columns %s>" % (
            self.metadata.get("name", "test"), len(self), ", ".join(self.columns))


class Table:
    """A sweep's table: one row per parameter set, the inputs and the
    summary values as numpy arrays by name.

    ``t["peak_q"]`` is a column, ``t.columns`` the names in order,
    ``len(t)`` the rows; ``t.curves`` each set's Result when the sweep kept
    them (keep="curves"), else None.
    """

    def __init__(self, columns, curves=None):
        self._columns = dict(columns)
        self.curves = curves

    to_pandas = _tables.table_frame
    plot = _figures.table_figure
    _repr_html_ = _display.table_html

    @property
    def columns(self):
        return list(self._columns)

    def __getitem__(self, name):
        try:
            return self._columns[name]
        except KeyError:
            raise UnknownColumn("no column %r (the columns: %s)" % (name, ", ".join(self._columns))) from None

    def __contains__(self, name):
        return name in self._columns

    def __len__(self):
        return len(next(iter(self._columns.values()))) if self._columns else 0

    def equals(self, other):
        """The same columns with the same values, NaN equal to NaN."""
        if self.columns != other.columns:
            return False
        for name in self.columns:
            a, b = self[name], other[name]
            if a.dtype.kind == "f":
                if not np.array_equal(a, b, equal_nan=True):
                    return False
            elif not np.array_equal(a, b):
                return False
        return True

    def to_csv(self, path):
        """Writes the table as a CSV: a header of the column names, then a
        line per set, reals with 17 significant digits (read back exactly),
        texts quoted where they hold a comma or a quote.

        Parameters
        ----------
        path : path
            The CSV file.
        """
        with open(path, "w", newline="", encoding="utf-8") as f:
            f.write(",".join(self.columns) + "\n")
            for k in range(len(self)):
                cells = []
                for name in self.columns:
                    v = self._columns[name][k]
                    if isinstance(v, (float, np.floating)):
                        cells.append("%.17g" % v)
                    else:
                        text = str(v)
                        cells.append('"%s"' % text.replace('"', '""') if ("," in text or '"' in text) else text)
                f.write(",".join(cells) + "\n")

    def __repr__(self):
        return "<soillab.Table: %d rows, columns %s>" % (len(self), ", ".join(self.columns))


class FitResult(dict):
    """A fit: its fields by the names of scipy's OptimizeResult, and the
    content of fit.json as the dict fit returned before (fit["free"]["Phi"]
    ["value"], json.dump(fit, file), fit == a loaded fit.json). Its
    attribute ``values`` is the parameters: the dict's own values are
    dict.values(fit).

    Attributes
    ----------
    values : dict
        The free parameters at the optimum, by name.
    x : numpy.ndarray
        The same values, in the order of ``values``.
    parameters : dict
        Every parameter at the optimum (the fixed ones too), by name.
    stderr : dict
        The standard error of each free parameter; NaN at a bound or where the data cannot determine it.
    intervals : dict
        With intervals=True, each free parameter's 95 % profile-likelihood interval, [lo, hi], None for a
        side the profile leaves open at a bound; empty otherwise.
    correlation, covariance : numpy.ndarray
        The parameters' correlation and covariance matrices, over the names in ``correlation_names``
        (the free parameters with a standard error).
    success : bool
        Whether the best start converged (fit.json's "converged").
    message : str
        Why its iteration ended (fit.json's "stopped").
    nfev : int
        The model evaluations of every start (fit.json's "evaluations").
    objective : float
        The sum of squared scaled residuals at the optimum (fit.json's "objective").
    cost : float
        Half of it, as scipy's least_squares defines its cost.
    tests : list of dict
        Per test: its data file, kind, RMS and scale of each compared column, and the CSV written.
    report : str
        The summary the command line prints.
    report_path : str or None
        The HTML report, when the fit wrote its files (out=).
    figures : list of dict or None
        The report's overlays (what plot() draws); None for a fit loaded from fit.json.
    html : str
        The report's parameter and correlation tables, as HTML.
    units : dict
        Each parameter's unit, by name.
    """

    def __init__(self, content, report="", out=None, figures=None, html="", units=None):
        super().__init__(content)
        self.figures = figures
        self.html = html
        self.units = dict(units or {})
        free = self.get("free", {})
        self.values = {name: f["value"] for name, f in free.items()}
        self.x = np.array(list(self.values.values()), dtype=float)
        self.parameters = dict(self.get("parameters", {}))
        self.stderr = {name: np.nan if f["stderr"] is None else f["stderr"] for name, f in free.items()}
        # With intervals=True: [lo, hi] per free parameter, None for an open side.
        self.intervals = {name: f["interval"] for name, f in free.items() if "interval" in f}
        correlation = self.get("correlation", {"names": [], "matrix": []})
        self.correlation_names = list(correlation["names"])
        n = len(self.correlation_names)
        self.correlation = np.array(correlation["matrix"], dtype=float).reshape(n, n)
        if "covariance" in self:
            covariance = self["covariance"]
            order = [covariance["names"].index(name) for name in self.correlation_names]
            self.covariance = np.array(covariance["matrix"], dtype=float)[np.ix_(order, order)]
        else:
            sigma = np.array([self.stderr[name] for name in self.correlation_names], dtype=float)
            self.covariance = self.correlation * np.outer(sigma, sigma)
        self.success = bool(self.get("converged", False))
        self.message = self.get("stopped", "")
        self.nfev = int(self.get("evaluations", 0))
        self.objective = float(self.get("objective", np.nan))
        self.cost = 0.5 * self.objective
        self.tests = list(self.get("tests", []))
        self.report = report
        self.report_path = None
        if out is not None:
            for written in self.get("files", []):
                if os.path.basename(written).endswith("report.html"):
                    self.report_path = os.path.join(os.fspath(out), os.path.basename(written))

    def __repr__(self):
        return "<soillab.FitResult %s: %s, objective %.6g, %s>" % (
            self.get("model", "?"), ", ".join("%s=%.6g" % kv for kv in self.values.items()), self.objective,
            "converged" if self.success else "not converged (%s)" % self.message)

    to_pandas = _tables.fit_frame
    plot = _figures.fit_figure
    _repr_html_ = _display.fit_html


def _log_dir(log_dir):
    # The library opens its log on the first call of the process, in the
    # folder of that call; by default the system's temporary folder.
    folder = log_dir if log_dir is not None else tempfile.gettempdir()
    os.makedirs(folder, exist_ok=True)
    return folder


def _result(raw):
    metadata = json.loads(raw["metadata"])
    for text in metadata.get("warnings", []):
        warnings.warn(text, ParameterWarning, stacklevel=4)
    result = Result(raw["columns"], raw["values"], metadata, raw["panels"], raw["summary"])
    failure = raw["failure"]
    if failure is not None:
        raise StageFailure(failure["message"], failure["stage"], failure["step"], failure["component"], result,
                           failure["material_limit"])
    return result


def _unit(unit):
    """The stress unit as the core takes it: a text, empty for the catalogue's."""
    if unit is None:
        return ""
    if not isinstance(unit, str) or not unit:
        raise InputError("unit must be a non-empty text, such as 'kPa'")
    return unit


def _is_number(value, kind=numbers.Real):
    # numpy's scalars are registered with the abstract classes; a bool is
    # not taken for a number.
    return isinstance(value, kind) and not isinstance(value, (bool, np.bool_))


def _real(value, what):
    if not _is_number(value):
        raise InputError("%s must be a number (got %s)" % (what, type(value).__qualname__))
    return "%.17g" % float(value)


def _whole(value, what, lo, hi):
    """A whole number from lo to hi: Python's int or numpy's integers."""
    if not _is_number(value, numbers.Integral):
        raise InputError("%s must be a whole number from %d to %d (got %s)" % (what, lo, hi, type(value).__qualname__))
    if not lo <= int(value) <= hi:
        raise InputError("%s must be a whole number from %d to %d (got %d)" % (what, lo, hi, int(value)))
    return int(value)


# The ranges of the counts the module takes beside the command line's.
_MAX_THREADS = 4096
_MAX_STARTS = 1000
_MAX_SEED = 2**64 - 1
_MAX_CHUNK = 2**31 - 1


# Each standard test's options, names and defaults as the command line
# declares them, from the compiled core.
_TESTS = {t["test"]: t for t in _soillab.test_options()}


def _default(option):
    text = option["default"]
    if option["kind"] == "flag":
        return False
    if not text:
        return None
    number = float(text)
    return int(number) if option["kind"] == "count" or number.is_integer() else number


_OPTION_TYPES = {"number": "float", "count": "int", "flag": "bool", "optional number": "float, optional"}

# What a test's docstring says beyond the command line's description.
_TEST_NOTES = {
    "triaxial": "From the isotropic p0: drained by default, the cell pressure held; undrained holds the total lateral "
                "stress; constant_p holds p' at p0 and path_slope follows dq/dp' = S (both drained, the lateral "
                "stresses equal; give one of them).",
    "oedometer": "Loading to strain, then unloading to unload_to, the lateral strains held at zero.",
    "isotropic": "From the isotropic p0 to p.",
    "shear": "Simple shear at constant vertical stress p0.",
}

def _one_of(params, old, old_name):
    """params, or the older keyword it replaces (fixed= of fit, base= of the sweeps), never both."""
    if old is None:
        return params
    if params is not None:
        raise InputError("give params= or %s= (its older name), not both" % old_name)
    return old


_MODEL_DOC = """model : int or str
    Model number or catalogue name (DP or MC: ours, in a library without a catalogue)."""

_PARAMS_DOC = """params : dict or sequence of float
    The parameters: {NAME: value} by catalogue name, or every one by position."""

_LOG_UNIT_DOC = """log_dir : path, optional
    Folder of the library's log; by default the system's temporary folder.
unit : str, optional
    Stress unit to label the columns and the metadata with, as --unit does (a label: nothing is converted);
    by default the catalogue's."""

_TEST_RETURNS = """Returns
-------
Result
    The test's CSV columns by name (row 0 the initial state), their units and the metadata.

Raises
------
InputError
    Bad input: an unknown model, parameter or option, a value of the wrong type or range.
ModelAbort
    The model set AbortFlag (it refused its parameters, say).
StageFailure
    A stage could not reach its target; the exception holds the rows computed before it."""


def _option_doc(option):
    default = _default(option)
    kind = _OPTION_TYPES[option["kind"]]
    tail = "" if default is None else ", default %r" % default
    return "%s : %s%s\n    %s." % (option["name"], kind, tail, option["help"][:1].upper() + option["help"][1:])


def _fill_doc(function, indent, *parts):
    """Puts the shared parts of a docstring in its %s places, at its indent
    (python -OO leaves no docstring to fill)."""
    if function.__doc__ is not None:
        function.__doc__ = function.__doc__ % tuple(part.replace("\n", "\n" + indent) for part in parts)


def _test_method(test):
    """Library.<test>: the keyword arguments and docstring from the core's
    table; unknown keywords reach the core, which names the nearest."""
    table = _TESTS[test]

    def method(self, model, params, *, log_dir=None, unit=None, **options):
        return self._test(test, model, params, log_dir, unit, options)

    keyword = inspect.Parameter.KEYWORD_ONLY
    parameters = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD),
                  inspect.Parameter("model", inspect.Parameter.POSITIONAL_OR_KEYWORD),
                  inspect.Parameter("params", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    parameters += [inspect.Parameter(o["name"], keyword, default=_default(o)) for o in table["options"]]
    parameters += [inspect.Parameter("log_dir", keyword, default=None), inspect.Parameter("unit", keyword, default=None)]
    method.__signature__ = inspect.Signature(parameters)
    method.__name__ = test
    method.__qualname__ = "Library." + test
    summary = table["summary"][:1].upper() + table["summary"][1:]
    method.__doc__ = "\n".join([
        "%s, as `soillab %s` runs it." % (summary, test), "", _TEST_NOTES[test], "",
        "Parameters", "----------", _MODEL_DOC, _PARAMS_DOC, *[_option_doc(o) for o in table["options"]],
        _LOG_UNIT_DOC, "", _TEST_RETURNS])
    return method


class Library:
    """A deliverable loaded as the host loads it.

    Parameters
    ----------
    path : path
        The library file (.so); a test, a fit or a sweep runs through it.

    Raises
    ------
    InputError
        The file cannot be loaded or does not export the host's functions.
    """

    def __init__(self, path):
        self._lib = _soillab.Library(os.fspath(path))

    @property
    def path(self):
        """The library file as loaded."""
        return self._lib.path

    @property
    def export_set(self):
        """The functions the library exports, by the host's names."""
        return self._lib.export_set

    @property
    def models(self):
        """The catalogue: number, name and parameters (name, unit) of each
        model; empty for a deliverable without one."""
        return self._lib.models

    def _test(self, test, model, params, log_dir, unit, options):
        labels = [] if unit is None else ["unit=%r" % unit]
        arguments = ", ".join([repr(model), repr(params)] + ["%s=%r" % kv for kv in options.items()] + labels)
        command = "soillab.Library(%r).%s(%s)" % (self.path, test, arguments)
        return _result(self._lib.run_test(test, model, params, options, _log_dir(log_dir), command,
                                          _unit(unit)))

    triaxial = _test_method("triaxial")
    oedometer = _test_method("oedometer")
    isotropic = _test_method("isotropic")
    shear = _test_method("shear")

    def run(self, path, model, params, *, log_dir=None, unit=None):
        """A path of stages, as `soillab run FILE` runs it.

        Parameters
        ----------
        path : dict or path
            The path: a dict in the form of a path file, or the file's name.
        %s
        %s
        %s

        %s
        """
        return self._test("run", model, params, log_dir, unit, _path_options(path))

    def fit(self, experiment, model, params=None, free=None, *, starts=8, threads=0, seed=1, out=None, name="fit",
            plots=True, log_dir=None, unit=None, intervals=False, check=True, fixed=None):
        """Fits the free parameters to measured curves, as `soillab fit` does.

        Parameters
        ----------
        experiment : dict or path
            The tests and their data: a dict in the form of an experiment file (its data paths relative to the
            current folder), or the file's name.
        %s
        params : dict or sequence of float, optional
            The parameters held fixed, {NAME: value} (as --set), or by position (as --props).
        free : dict
            The free parameters, {NAME: (lo, hi)} or {NAME: (lo, hi, start)} (as --free).
        starts : int, default 8
            Starts spread over the bounds (1 to 1000).
        threads : int, default 0
            Threads for the starts (0: one per core).
        seed : int, default 1
            Seed of the start design.
        out : path, optional
            Output folder: the command line's files (fit.json, the per-test CSVs, report.html, plots) go there.
        name : str, default "fit"
            File stem of the per-test CSVs and the overlays.
        plots : bool, default True
            Render the overlay plots (False: as --no-plot).
        log_dir : path, optional
            Folder of the library's log; by default out, else the system's temporary folder.
        unit : str, optional
            Stress unit to label the outputs with, as --unit does.
        intervals : bool, default False
            Give each free parameter its 95 %% profile-likelihood interval, as --intervals does: in
            ``result["free"][NAME]["interval"]`` and ``result.intervals``, [lo, hi] with None for an open side.
        check : bool, default True
            Raise FitFailure when the best start did not converge; with False the result comes back with
            success False and the reason in message.
        fixed : dict or sequence of float, optional
            The older name of params, still taken.

        Returns
        -------
        FitResult
            The fit: the content of fit.json as a dict, and its fields as attributes.

        Raises
        ------
        InputError
            Bad input: the experiment, a parameter, a bound or an option.
        FitFailure
            No start was feasible; or (check=True) the best start did not converge, the result in its
            ``result`` attribute.
        """
        fixed = _one_of(params, fixed, "fixed")
        if not free:
            raise InputError("no free parameters: give free={NAME: (lo, hi)}")
        free_texts = []
        for name_, bounds in free.items():
            bounds = tuple(bounds) if isinstance(bounds, (list, tuple, np.ndarray)) else ()
            if len(bounds) not in (2, 3):
                raise InputError("--free %s needs (lo, hi) or (lo, hi, start)" % name_)
            free_texts.append("%s=%s" % (name_, ":".join(_real(b, "free %s" % name_) for b in bounds)))
        starts = _whole(starts, "starts", 1, _MAX_STARTS)
        threads = _whole(threads, "threads", 0, _MAX_THREADS)
        seed = _whole(seed, "seed", 0, _MAX_SEED)
        if not isinstance(check, (bool, np.bool_)):
            raise InputError("check must be True or False")
        if isinstance(experiment, dict):
            text, file = json.dumps(experiment), "<experiment>"
        else:
            text, file = "", os.fspath(experiment)
        command = "soillab.fit(%s)" % shlex.quote(file)
        out_dir = "" if out is None else os.fspath(out)
        raw = self._lib.fit(text, file, model, fixed if fixed else None, free_texts, starts, threads, seed, out_dir,
                            name, plots, _log_dir(log_dir if log_dir is not None else out), command, _unit(unit),
                            bool(intervals))
        result = FitResult(json.loads(raw["json"]), raw["summary"], out_dir or None, raw["figures"], raw["html"],
                           raw["units"])
        if check and not result.success:
            failure = FitFailure("the fit did not converge: %s" % result.message)
            failure.result = result
            raise failure
        return result

    _fill_doc(run, "        ", _MODEL_DOC, _PARAMS_DOC, _LOG_UNIT_DOC, _TEST_RETURNS)
    _fill_doc(fit, "        ", _MODEL_DOC)


def _path_options(path):
    if isinstance(path, dict):
        return {"path_text": json.dumps(path)}
    return {"path_file": os.fspath(path)}


def _values(values, what):
    """A 1-D sequence of numbers, as a sweep varies one parameter."""
    if isinstance(values, (str, bytes)) or np.ndim(values) != 1:
        shape = "a text" if isinstance(values, (str, bytes)) else "%d-D" % np.ndim(values)
        raise InputError("%s must be a 1-D sequence of numbers, e.g. [25, 30, 35] (got %s)" % (what, shape))
    column = np.asarray(values)
    if column.dtype.kind not in "iuf" and not (column.dtype.kind == "O" and all(_is_number(v) for v in column)):
        raise InputError("%s must hold numbers (got %s)" % (
            what, ", ".join(sorted({type(v).__qualname__ for v in column if not _is_number(v)}))))
    return column.astype(float)


def _sets(vary, samples):
    """The parameter sets: vary is a grid (every combination, the last
    name varying fastest), samples are rows given side by side."""
    if (vary is None) == (samples is None):
        raise InputError("give vary= (a grid) or samples= (rows side by side), one of them")
    source = vary if vary is not None else samples
    what = "vary" if vary is not None else "samples"
    if not isinstance(source, dict):
        raise InputError("%s= must be a dict {NAME: values} (got %s)" % (what, type(source).__qualname__))
    names = list(source)
    columns = [_values(source[n], "%s[%r]" % (what, n)) for n in names]
    if vary is not None:
        grid = np.meshgrid(*columns, indexing="ij")
        table = np.column_stack([g.ravel() for g in grid]) if names else np.empty((0, 0))
    else:
        lengths = {len(c) for c in columns}
        if len(lengths) != 1:
            raise InputError("samples= needs columns of one length (got %s)" % sorted(lengths))
        table = np.column_stack(columns)
    return names, np.ascontiguousarray(table, dtype=float)


_SUMMARY = ["peak_q", "end_q", "p_at_failure", "u_at_failure", "steps", "steps_plastic", "ok", "reason"]


def _table(names, sets, raw, keep):
    columns = {}
    for k, name in enumerate(names):
        columns[name] = sets[:, k].copy()
    for name in _SUMMARY:
        columns[name] = np.asarray(raw[name], dtype=object) if name == "reason" else raw[name]
    for name in raw["state_variables"]:
        columns[name] = raw[name]
    curves = None
    if keep == "curves":
        curves = [Result(c, v, None, panels) for c, v, panels in raw["curves"]]
    return Table(columns, curves)


# The options of every test, as sweep and dask_sweep take them: each test
# takes its own (see Library.triaxial ...), None its default.
_SWEEP_OPTIONS = ["p0", "strain", "steps", "unload_to", "p", "gamma", "extension", "undrained", "constant_p",
                  "path_slope"]


def _sweep_options(test, path, options):
    """The options given (None: the test's default) as the core takes them."""
    given = {k: v for k, v in options.items() if v is not None}
    if test == "run":
        if path is None:
            raise InputError("the run test needs path= (a dict in the form of a path file, or its file name)")
        if given:
            raise InputError("the run test takes path= only; its stages give the rest (got %s)" % ", ".join(given))
        return _path_options(path)
    if path is not None:
        raise InputError("path= is an option of the run test, not of the %s test" % test)
    return given


def _library(library):
    """A Library, or the path of one to load."""
    if isinstance(library, Library):
        return library
    if isinstance(library, (str, bytes, os.PathLike)):
        return Library(library)
    raise InputError("library must be a soillab.Library or the path of a library file (got %s)"
                     % type(library).__qualname__)


def _library_path(library):
    """The absolute path of a Library, or of a path, as every worker loads it."""
    if isinstance(library, Library):
        return os.path.abspath(library.path)
    if isinstance(library, (str, bytes, os.PathLike)):
        return os.path.abspath(os.fsdecode(library))
    raise InputError("library must be a soillab.Library or the path of a library file (got %s)"
                     % type(library).__qualname__)


_SWEEP_PARAMETERS_DOC = """library : Library or path
    The library, loaded or by its file name.
test : str
    triaxial, oedometer, isotropic, shear or run.
model : int or str
    Model number or catalogue name.
params : dict or sequence of float
    Every parameter, by name or by position; the varied ones take each set's values (``base=``, its older
    name, is still taken).
vary : dict, optional
    {NAME: values}: a grid of every combination, the last name varying fastest.
samples : dict, optional
    {NAME: values}: rows side by side, the columns of one length. Give vary or samples.
keep : {None, "curves"}, default None
    "curves" keeps each run's Result in table.curves.
log_dir : path, optional
    Folder of the library's log; by default the system's temporary folder.
path : dict or path, optional
    The run test's path of stages (a dict in the form of a path file, or its file name).
p0, strain, steps, unload_to, p, gamma, extension, undrained, constant_p, path_slope : optional
    The test's options as the test functions take them (Library.triaxial ...); None or left out: the test's
    default. An option the test does not take is an InputError."""

_SWEEP_RETURNS_DOC = """Returns
-------
Table
    One row per set: the varied parameters, then peak_q, end_q, p_at_failure and u_at_failure (at the first
    plastic step), steps, steps_plastic, ok and reason (why a set failed: it is a row, and the sweep goes on),
    then each of the model's state variables after the last step (NaN where none ran), by its CSV column name.

Raises
------
InputError
    Bad input: the library, the test, a parameter, a set or an option."""


def sweep(library, test, model, params=None, vary=None, samples=None, *, threads=0, keep=None, log_dir=None,
          path=None, p0=None, strain=None, steps=None, unload_to=None, p=None, gamma=None, extension=None,
          undrained=None, constant_p=None, path_slope=None, base=None):
    """Runs one test over parameter sets on threads, the library outside the GIL.

    Parameters
    ----------
    %s
    threads : int, default 0
        Threads to run the sets on (0: every core).

    %s
    """
    base = _one_of(params, base, "base")
    if base is None:
        raise InputError("params= is needed: every parameter, {NAME: value} or by position")
    if keep not in (None, "curves"):
        raise InputError("keep must be None or 'curves'")
    threads = _whole(threads, "threads", 0, _MAX_THREADS)
    options = _sweep_options(test, path, dict(p0=p0, strain=strain, steps=steps, unload_to=unload_to, p=p,
                                              gamma=gamma, extension=extension, undrained=undrained,
                                              constant_p=constant_p, path_slope=path_slope))
    lib = _library(library)
    names, sets = _sets(vary, samples)
    raw = lib._lib.sweep(test, model, base, names, sets, options, threads, keep == "curves", _log_dir(log_dir))
    return _table(names, sets, raw, keep)


_WORKER_LIBRARIES = {}


def _sweep_chunk(library_path, test, model, base, names, sets, options, keep, log_dir):
    # Each worker process loads the library once and keeps it.
    lib = _WORKER_LIBRARIES.get(library_path)
    if lib is None:
        lib = _WORKER_LIBRARIES[library_path] = Library(library_path)
    raw = lib._lib.sweep(test, model, base, names, sets, options, 1, keep == "curves", _log_dir(log_dir))
    return _table(names, sets, raw, keep)


# How long the workers of dask_sweep's own cluster may take to start.
_WORKER_START_SECONDS = 30

_HOW_TO_RUN = ('run it from a script file (python3 sweep.py) with the call under if __name__ == "__main__":')


def _is_main_guard(node):
    """Whether a statement is `if __name__ == "__main__":` (either way round)."""
    if not (isinstance(node, ast.If) and isinstance(node.test, ast.Compare) and len(node.test.ops) == 1
            and isinstance(node.test.ops[0], ast.Eq)):
        return False
    sides = [node.test.left, node.test.comparators[0]]
    names = [isinstance(x, ast.Name) and x.id == "__name__" for x in sides]
    texts = [isinstance(x, ast.Constant) and x.value == "__main__" for x in sides]
    return (names[0] and texts[1]) or (names[1] and texts[0])


def _check_workers_can_import_main():
    """Worker processes are spawned: each starts by importing the main
    script (as __mp_main__), unless it runs interactively. A script they
    cannot read (standard input) makes every worker fail at once, and one
    whose top level starts the sweep makes every worker start it again:
    either way the cluster restarts its workers without end."""
    main = sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    if path is None:
        return  # interactive, or python3 -c: the workers import nothing of it
    if getattr(main, "__spec__", None) is None and not os.path.isfile(path):
        raise InputError("dask_sweep's worker processes start by importing the main script, and %r is not a file "
                         "they can read: %s" % (path, _HOW_TO_RUN))
    frame = sys._getframe(1)
    while frame is not None and not (frame.f_globals is vars(main) and frame.f_code.co_name == "<module>"):
        frame = frame.f_back
    if frame is None:
        return  # not called from the script's top level
    try:
        with open(path, "rb") as f:
            tree = ast.parse(f.read(), path)
    except (OSError, SyntaxError, ValueError):
        return
    line = frame.f_lineno
    for node in tree.body:
        if node.lineno <= line <= (node.end_lineno or node.lineno):
            if not _is_main_guard(node):
                raise InputError("%s, line %d runs dask_sweep outside if __name__ == \"__main__\": each worker process "
                                 "imports the script and would start the sweep again; %s" % (path, line, _HOW_TO_RUN))
            return


def dask_sweep(library, test, model, params=None, vary=None, samples=None, *, workers=2, client=None, chunk=None,
               keep=None, log_dir=None, path=None, p0=None, strain=None, steps=None, unload_to=None, p=None,
               gamma=None, extension=None, undrained=None, constant_p=None, path_slope=None, base=None):
    """sweep on a Dask distributed cluster: the table has the columns and rows of sweep's.

    Each worker process loads the library by its absolute path (the same path must hold it on every worker)
    and takes chunks of parameter sets.

    Parameters
    ----------
    %s
    workers : int, default 2
        Worker processes of the LocalCluster started when no client is given.
    client : dask.distributed.Client, optional
        A cluster of one's own; by default a LocalCluster of ``workers`` processes, closed at the end.
    chunk : int, optional
        Parameter sets per task; by default about four tasks per worker.

    %s
    ClusterFailure
        The own cluster's workers did not start in time.
    """
    from dask.distributed import Client, LocalCluster

    base = _one_of(params, base, "base")
    if base is None:
        raise InputError("params= is needed: every parameter, {NAME: value} or by position")
    library_path = _library_path(library)
    names, sets = _sets(vary, samples)
    options = _sweep_options(test, path, dict(p0=p0, strain=strain, steps=steps, unload_to=unload_to, p=p,
                                              gamma=gamma, extension=extension, undrained=undrained,
                                              constant_p=constant_p, path_slope=path_slope))
    own = client is None
    cluster = None
    if own:
        workers = _whole(workers, "workers", 1, _MAX_THREADS)
        _check_workers_can_import_main()
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        if own:
            try:
                client.wait_for_workers(workers, timeout=_WORKER_START_SECONDS)
            except Exception as e:  # dask's TimeoutError, or the worker's own failure
                raise ClusterFailure("dask_sweep's %d worker processes did not start within %d s (%s); if the script "
                                   "cannot be imported by them, %s" % (workers, _WORKER_START_SECONDS, e,
                                                                        _HOW_TO_RUN)) from None
        n_workers = max(1, len(client.scheduler_info().get("workers", {})) or workers)
        size = (_whole(chunk, "chunk", 1, _MAX_CHUNK) if chunk is not None
                else max(1, -(-len(sets) // (4 * n_workers))))
        futures = [client.submit(_sweep_chunk, library_path, test, model, base, names,
                                 sets[k:k + size], options, keep, log_dir, pure=False)
                   for k in range(0, len(sets), size)]
        parts = client.gather(futures)
    finally:
        if own:
            client.close()
            cluster.close()
    columns = {}
    for name in parts[0].columns if parts else names + _SUMMARY:
        columns[name] = np.concatenate([p[name] for p in parts]) if parts else np.empty(0)
    curves = None
    if keep == "curves":
        curves = [c for p in parts for c in p.curves]
    return Table(columns, curves)


_fill_doc(sweep, "    ", _SWEEP_PARAMETERS_DOC, _SWEEP_RETURNS_DOC)
_fill_doc(dask_sweep, "    ", _SWEEP_PARAMETERS_DOC, _SWEEP_RETURNS_DOC)
