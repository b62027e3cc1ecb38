"""The results: a test's columns (Result), a sweep's table (Table) and a
fit (FitResult)."""

import json
import os

import numpy as np

from . import _display, _figures, _soillab, _tables
from ._arguments import path_of
from ._errors import InputError, UnknownColumn



def _write_named_files(files):
    """Files of one name, the first's, put in place by the core under the
    name's lock: (path, text) each."""
    folder, name = os.path.split(os.path.abspath(files[0][0]))
    stem = name[:-4] if name.lower().endswith(".csv") else name
    if not stem:
        raise InputError("path %r names a folder, not a file" % files[0][0])
    _soillab.write_named_files(folder, stem, [(p, text) for p, text in files])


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

        As the command line, it takes the lock on the file's name (NAME.csv:
        .NAME.lock beside it) and writes each file under a temporary name
        that it renames: two threads or processes writing one name leave one
        result whole, and a link planted at the name is replaced, never
        written through.

        Parameters
        ----------
        path : path
            The CSV file; its folder is made when missing.
        """
        files = [(path_of(path, "path"), _soillab.format_csv(self._columns, self._values))]
        if self.metadata:
            stem = files[0][0][:-4] if files[0][0].lower().endswith(".csv") else files[0][0]
            files.append((stem + ".json", json.dumps(self.metadata, indent=2) + "\n"))
        _write_named_files(files)

    def __repr__(self):
        return "<soillab.Result %s: %d rows, columns %s>" % (
            self.metadata.get("name", "test"), len(self), ", ".join(self.columns))


class Table:
    """A sweep's table: one row per parameter set, the inputs and the
    summary values as numpy arrays by name.

    ``t["peak_q"]`` is a column, ``t.columns`` the names in order,
    ``len(t)`` the rows; ``t.curves`` each set's Result when the sweep kept
    them (keep="curves"), else None; ``t.units`` {column: unit} for the
    columns that have one (the varied parameters, the stresses, the state
    variables).
    """

    def __init__(self, columns, curves=None, units=None):
        self._columns = dict(columns)
        self.curves = curves
        self.units = dict(units or {})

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
            The CSV file; written as Result.to_csv writes, whole or not at all.
        """
        lines = [",".join(self.columns)]
        for k in range(len(self)):
            cells = []
            for name in self.columns:
                v = self._columns[name][k]
                if isinstance(v, (float, np.floating)):
                    cells.append("%.17g" % v)
                else:
                    text = str(v)
                    cells.append('"%s"' % text.replace('"', '""') if ("," in text or '"' in text) else text)
            lines.append(",".join(cells))
        _write_named_files([(path_of(path, "path"), "\n".join(lines) + "\n")])

    def __repr__(self):
        return "<soillab.Table: %d rows, columns %s>" % (len(self), ", ".join(self.columns))


class FitResult(dict):
    """A fit: its fields by the names of scipy's OptimizeResult, and as a
    dict the content of fit.json (fit["free"]["Phi"]["value"],
    json.dump(fit, file), fit == a loaded fit.json). Its attribute
    ``values`` is the parameters: the dict's own values are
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
        Per test: its data file, kind, the parameters it sets for itself ("set"), RMS and scale of each compared
        column, and the CSV written.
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
            # No parameter with a standard error (one cell pressure for C and Phi): an empty 0 x 0 matrix.
            size = len(covariance["names"])
            matrix = np.array(covariance["matrix"], dtype=float).reshape(size, size)
            self.covariance = matrix[np.ix_(order, order)]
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


# Pickles name the classes where users find them.
for _class in (Result, Table, FitResult):
    _class.__module__ = "soillab"
del _class
