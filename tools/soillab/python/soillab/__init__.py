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

from . import _soillab
from ._soillab import FitFailure, InputError, ModelAbort

__version__ = _soillab.__version__
__all__ = ["Library", "Result", "Table", "InputError", "ModelAbort", "StageFailure", "FitFailure",
           "ParameterWarning", "sweep", "dask_sweep"]


class ParameterWarning(UserWarning):
    """A parameter the model accepts but changes (model 1 limits nu to
    0.495) or that is unusual (Psi above Phi): the test runs on."""


class StageFailure(RuntimeError):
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
    """One test: the columns of its CSV as numpy arrays, by name."""

    def __init__(self, columns, values, metadata=None):
        self._columns = [tuple(c) for c in columns]
        self._values = np.asarray(values, dtype=float)
        self.metadata = metadata or {}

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
            raise KeyError("no column %r (the columns: %s)" % (name, ", ".join(self.columns))) from None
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
        does."""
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
    summary values as numpy arrays by name."""

    def __init__(self, columns, curves=None):
        self._columns = dict(columns)
        self.curves = curves

    @property
    def columns(self):
        return list(self._columns)

    def __getitem__(self, name):
        try:
            return self._columns[name]
        except KeyError:
            raise KeyError("no column %r (the columns: %s)" % (name, ", ".join(self._columns))) from None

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
    result = Result(raw["columns"], raw["values"], metadata)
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


class Library:
    """A deliverable loaded as the host loads it."""

    def __init__(self, path):
        self._lib = _soillab.Library(os.fspath(path))

    @property
    def path(self):
        return self._lib.path

    @property
    def export_set(self):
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

    def triaxial(self, model, params, log_dir=None, unit=None, **options):
        """Triaxial compression (extension=True for extension) from the
        isotropic p0; undrained=True holds the total lateral stress;
        constant_p=True holds p' at p0 and path_slope=S follows dq/dp' = S
        (both drained, the lateral stresses equal). Options and defaults as
        the command line: p0=100, strain=0.2, steps=100. unit names the
        stress unit of the columns and the metadata, as --unit does (a
        label, nothing is converted); by default the catalogue's."""
        return self._test("triaxial", model, params, log_dir, unit, options)

    def oedometer(self, model, params, log_dir=None, unit=None, **options):
        """Loading to strain, unloading to unload_to (p0=0, strain=0.1, unload_to=0.05, steps=100)."""
        return self._test("oedometer", model, params, log_dir, unit, options)

    def isotropic(self, model, params, log_dir=None, unit=None, **options):
        """Isotropic compression from p0 to p (p0=0, p=100, steps=100)."""
        return self._test("isotropic", model, params, log_dir, unit, options)

    def shear(self, model, params, log_dir=None, unit=None, **options):
        """Simple shear at constant vertical stress (p0=100, gamma=0.1, steps=100)."""
        return self._test("shear", model, params, log_dir, unit, options)

    def run(self, path, model, params, log_dir=None, unit=None):
        """A path of stages: a dict in the form of a path file, or its file name."""
        return self._test("run", model, params, log_dir, unit, _path_options(path))

    def fit(self, experiment, model, fixed=None, free=None, starts=8, threads=0, seed=1, out=None, name="fit",
            plots=True, log_dir=None, unit=None, intervals=False):
        """Fits the free parameters, {NAME: (lo, hi)} or (lo, hi, start), with
        the others fixed ({NAME: value}). experiment is a dict in the form of
        an experiment file (data paths relative to the current folder) or
        its file name. Returns the content of fit.json; out writes the
        command line's files there too. unit labels the stresses as --unit does;
        intervals adds free[NAME]["interval"], [lo, hi], as --intervals does."""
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
        if isinstance(experiment, dict):
            text, file = json.dumps(experiment), "<experiment>"
        else:
            text, file = "", os.fspath(experiment)
        command = "soillab.fit(%s)" % shlex.quote(file)
        out_dir = "" if out is None else os.fspath(out)
        raw = self._lib.fit(text, file, model, fixed if fixed else None, free_texts, starts, threads, seed, out_dir,
                            name, plots, _log_dir(log_dir if log_dir is not None else out), command, _unit(unit),
                            bool(intervals))
        return json.loads(raw)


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
        curves = [Result(c, v) for c, v in raw["curves"]]
    return Table(columns, curves)


def _sweep_options(test, options):
    options = dict(options)
    if test == "run":
        options = _path_options(options.pop("path"))
    return options


def sweep(lib, test, model, base, vary=None, samples=None, threads=0, keep=None, log_dir=None, **options):
    """Runs one test over parameter sets on threads (0: every core), with the
    library outside the GIL. base holds every parameter; vary={NAME: values}
    makes a grid, samples={NAME: values} rows side by side. Returns a Table:
    the varied parameters, then peak_q, end_q, p_at_failure and u_at_failure
    (at the first plastic step), steps, steps_plastic, ok and reason (why a
    set failed: it is a row, and the sweep goes on), then each of the
    model's state variables after the last step (NaN where none ran), by
    its CSV column name. keep="curves" keeps
    each run's Result in table.curves."""
    if keep not in (None, "curves"):
        raise InputError("keep must be None or 'curves'")
    threads = _whole(threads, "threads", 0, _MAX_THREADS)
    names, sets = _sets(vary, samples)
    raw = lib._lib.sweep(test, model, base, names, sets, _sweep_options(test, options), threads, keep == "curves",
                         _log_dir(log_dir))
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


def dask_sweep(library_path, test, model, base, vary=None, samples=None, workers=2, client=None, chunk=None,
               keep=None, log_dir=None, **options):
    """sweep on a Dask distributed cluster: with no client a LocalCluster of
    `workers` processes; each worker loads the library (the same path must
    hold it on every worker) and takes chunks of parameter sets. The table
    has the columns and rows of sweep's."""
    from dask.distributed import Client, LocalCluster

    names, sets = _sets(vary, samples)
    options = _sweep_options(test, options)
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
                raise RuntimeError("dask_sweep's %d worker processes did not start within %d s (%s); if the script "
                                   "cannot be imported by them, %s" % (workers, _WORKER_START_SECONDS, e,
                                                                        _HOW_TO_RUN)) from None
        n_workers = max(1, len(client.scheduler_info().get("workers", {})) or workers)
        size = (_whole(chunk, "chunk", 1, _MAX_CHUNK) if chunk is not None
                else max(1, -(-len(sets) // (4 * n_workers))))
        futures = [client.submit(_sweep_chunk, os.path.abspath(library_path), test, model, base, names,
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
