"""soillab in a notebook: the command line's panels drawn by matplotlib
against the CSV, results as pandas DataFrames, a fit shown with the report's
own parameter table, the missing extras named, and the worked notebook run
from start to end."""

import csv
import html.parser
import json
import math
import os
import re
import shutil
import sys

os.environ.setdefault("MPLBACKEND", "Agg")

import numpy as np
import pytest

import soillab

LIB = os.environ["SOILLAB_LIB_32B"]
PLUGIN = os.environ["SOILLAB_EXAMPLE_PLUGIN"]
WORK = os.environ["SOILLAB_WORK_DIR"]
EXAMPLES = os.environ["SOILLAB_EXAMPLES"]
NOTEBOOK = os.path.join(EXAMPLES, "notebook", "soillab.ipynb")
EXPERIMENT = os.path.join(EXAMPLES, "fit", "experiment.json")

MC = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5}
FREE = {"G": (1000, 50000), "nu": (0.05, 0.45), "C": (0, 50), "Phi": (15, 45), "Psi": (0, 20)}
AXIAL = "axial strain eps_a, compression positive [-]"
EPS_V = "volumetric strain eps_v, compression positive [-]"


def work(name):
    path = os.path.join(WORK, "python_notebook_" + name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


@pytest.fixture(scope="module")
def lib():
    return soillab.Library(LIB)


@pytest.fixture(scope="module")
def fit(lib):
    return lib.fit(EXPERIMENT, "MC", {"Tens": 5}, FREE, intervals=True, out=work("fit"), plots=False)


def read_csv(path):
    """The CSV as written, by column name, and its header's units."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    names = [cell.split(" [")[0] for cell in rows[0]]
    units = {n: cell[len(n) + 2:-1] if " [" in cell else "" for n, cell in zip(names, rows[0])}
    values = np.array(rows[1:], dtype=float)
    return {n: values[:, k] for k, n in enumerate(names)}, units, rows[0]


def run_triaxial(lib):
    return lib.triaxial("MC", MC, p0=100, strain=0.2, steps=100, log_dir=WORK)


def run_cyclic(lib):
    return lib.run(os.path.join(EXAMPLES, "paths", "cyclic_triaxial.json"), "MC", MC, unit="kPa", log_dir=WORK)


# Per test the panels as the command line labels them, and each curve's
# values from the CSV: a path's CSV has no eps_a, eps_v or signed deviator,
# which come from its tensor columns with the laboratory signs.
PANELS = [
    ("triaxial", run_triaxial, [
        (AXIAL, "deviator q = s'a - s'r [F/L^2]", [("q", lambda c: c["eps_a"], lambda c: c["q"])]),
        (AXIAL, EPS_V, [("eps_v", lambda c: c["eps_a"], lambda c: c["eps_v"])]),
        ("mean effective stress p' [F/L^2]", "q = s'a - s'r [F/L^2]",
         [("stress path", lambda c: c["p'"], lambda c: c["q"])]),
    ]),
    ("cyclic path", run_cyclic, [
        (AXIAL, "deviator s'a - s'r [kPa]",
         [("s'a - s'r", lambda c: -c["eps11"], lambda c: -c["sig11"] + (c["sig22"] + c["sig33"]) / 2)]),
        ("mean effective stress p' [kPa]", "q = s'a - s'r [kPa]",
         [("stress path", lambda c: c["p'"], lambda c: -c["sig11"] + (c["sig22"] + c["sig33"]) / 2)]),
        (AXIAL, EPS_V, [("eps_v", lambda c: -c["eps11"], lambda c: -(c["eps11"] + c["eps22"] + c["eps33"]))]),
        (AXIAL, "yield function after the step [kPa]",
         [("f_MC", lambda c: -c["eps11"], lambda c: c["f_MC"]), ("f_T", lambda c: -c["eps11"], lambda c: c["f_T"])]),
    ]),
]


@pytest.mark.parametrize("name,run,panels", PANELS, ids=[p[0] for p in PANELS])
def test_a_figure_draws_the_command_lines_panels_from_the_csv(lib, name, run, panels):
    r = run(lib)
    path = os.path.join(work("figure"), "t.csv")
    r.to_csv(path)
    columns, _, _ = read_csv(path)
    figure = r.plot()
    axes = [ax for ax in figure.axes if ax.get_visible()]
    assert [(ax.get_xlabel(), ax.get_ylabel()) for ax in axes] == [(x, y) for x, y, _ in panels]
    for ax, (_, _, curves) in zip(axes, panels):
        lines = {line.get_label(): line for line in ax.get_lines()}
        for title, x, y in curves:
            # The CSV holds 17 significant digits of each value.
            np.testing.assert_allclose(lines[title].get_xdata(), x(columns), rtol=1e-15, atol=1e-300)
            np.testing.assert_allclose(lines[title].get_ydata(), y(columns), rtol=1e-15, atol=1e-14)


def test_the_stress_paths_failure_line_is_the_models(lib):
    # Model 2's compression side: q = 6 (c cos Phi + p' sin Phi) / (3 - sin Phi),
    # with Phi = 30 degrees 1.2 sqrt(3) c + 1.2 p'.
    panel = run_triaxial(lib).panels[2]
    [line] = panel["lines"]
    assert line["title"] == "failure line, compression"
    assert math.isclose(line["intercept"], 1.2 * math.sqrt(3) * MC["C"], rel_tol=1e-14)
    assert math.isclose(line["slope"], 1.2, rel_tol=1e-14)
    # The axes start at the origin of q and go 10 % beyond the largest p'.
    r = run_triaxial(lib)
    assert panel["x_range"] == (0.0, pytest.approx(1.1 * r["p'"].max(), rel=1e-15))
    assert panel["y_range"][0] == 0.0 and math.isnan(panel["y_range"][1])


def test_a_figure_goes_into_the_callers_axes(lib):
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(2, 2)
    r = run_triaxial(lib)
    assert r.plot(axes) is figure
    assert [ax.get_ylabel() for ax in axes.ravel()[:3]] == [p["y_label"] for p in r.panels]
    assert not axes.ravel()[3].has_data()
    with pytest.raises(soillab.InputError, match="draws 3 panels: give at least 3 axes"):
        r.plot(axes.ravel()[:2])
    plt.close("all")


def test_a_sweeps_curves_draw_their_panels(lib):
    table = soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": [25, 35]}, keep="curves", p0=100, strain=0.1,
                          steps=20, log_dir=WORK)
    curve = table.curves[1]
    figure = curve.plot()
    line = figure.axes[0].get_lines()[0]
    np.testing.assert_array_equal(line.get_ydata(), curve["q"])
    figure = table.plot("Phi", "peak_q")
    np.testing.assert_array_equal(figure.axes[0].get_lines()[0].get_ydata(), table["peak_q"])
    assert (figure.axes[0].get_xlabel(), figure.axes[0].get_ylabel()) == ("Phi", "peak_q")
    with pytest.raises(soillab.InputError, match="column 'reason' holds texts"):
        table.plot("Phi", "reason")


def test_a_fits_overlays_are_its_measured_and_fitted_values(fit):
    figure = fit.plot()
    assert [ax.get_ylabel() for ax in figure.axes] == ["deviator stress q = s'a - s'r [F/L^2]", EPS_V]
    assert [ax.get_xlabel() for ax in figure.axes] == [AXIAL, AXIAL]
    # The side-by-side CSV of each test holds the same values.
    for test in fit.tests:
        columns, _, _ = read_csv(os.path.join(WORK, "python_notebook_fit", test["file"]))
        label = test["label"]
        for ax, column in zip(figure.axes, ["q", "eps_v"]):
            lines = {line.get_label(): line for line in ax.get_lines()}
            for suffix, values in ((" measured", columns[column]), (" fitted", columns[column + "_fit"])):
                np.testing.assert_allclose(lines[label + suffix].get_xdata(), columns["eps_a"], rtol=1e-15)
                np.testing.assert_allclose(lines[label + suffix].get_ydata(), values, rtol=1e-15, atol=1e-300)


def test_a_results_frame_has_the_csvs_columns_and_units(lib):
    r = lib.triaxial("MC", MC, p0=100, strain=0.1, steps=10, unit="kPa", log_dir=WORK)
    path = os.path.join(work("frame"), "t.csv")
    r.to_csv(path)
    columns, units, header = read_csv(path)
    frame = r.to_pandas()
    assert list(frame.columns) == list(columns)
    assert frame.attrs["units"] == units
    assert (units["q"], units["eps_a"], units["step"]) == ("kPa", "-", "")
    assert frame["step"].dtype.kind == "i" and frame["q"].dtype.kind == "f"
    np.testing.assert_array_equal(frame["q"].to_numpy(), r["q"])
    assert list(r.to_pandas(units_in_names=True).columns) == header
    assert frame.attrs["metadata"]["name"] == r.metadata["name"]


def test_a_sweeps_frame_has_its_tables_columns(lib):
    table = soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": [25, 30, 35]}, p0=100, strain=0.1, steps=20,
                          log_dir=WORK)
    frame = table.to_pandas()
    assert list(frame.columns) == table.columns
    assert frame.attrs["units"] == {"Phi": "deg", "peak_q": "F/L^2", "end_q": "F/L^2", "p_at_failure": "F/L^2",
                                    "u_at_failure": "F/L^2"}
    for name in table.columns:
        assert frame[name].dtype == table[name].dtype
        np.testing.assert_array_equal(frame[name].to_numpy(), table[name])


def test_a_fits_frame_has_a_row_per_parameter(fit):
    frame = fit.to_pandas()
    assert list(frame.index) == ["G", "nu", "C", "Phi", "Psi", "Tens"]
    assert list(frame.columns) == ["unit", "value", "stderr", "lower_bound", "upper_bound", "status", "interval_lo",
                                   "interval_hi"]
    assert list(frame["status"]) == ["fitted"] * 5 + ["fixed"]
    assert list(frame["unit"]) == ["F/L^2", "-", "F/L^2", "deg", "deg", "F/L^2"]
    for name, (lo, hi) in FREE.items():
        row = frame.loc[name]
        assert (row["value"], row["stderr"]) == (fit.values[name], fit.stderr[name])
        assert (row["lower_bound"], row["upper_bound"]) == (lo, hi)
        assert [row["interval_lo"], row["interval_hi"]] == fit.intervals[name]
    tens = frame.loc["Tens"]
    assert tens["value"] == 5 and all(math.isnan(tens[c]) for c in ("stderr", "lower_bound", "interval_hi"))


class Tables(html.parser.HTMLParser):
    """The cells of each table, row by row."""

    def __init__(self):
        super().__init__()
        self.tables, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.tables[-1][-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def tables_of(text):
    parser = Tables()
    parser.feed(text)
    return parser.tables


def test_a_fit_shows_the_reports_parameter_table(fit):
    shown = tables_of(fit._repr_html_())
    parameters = shown[0]
    assert parameters[0] == ["parameter", "unit", "value", "standard error", "lower bound", "upper bound", "",
                             "95 % profile interval"]
    assert [row[0] for row in parameters[1:]] == list(fit.parameters)
    rows = {row[0]: row for row in parameters[1:]}
    # The value to the digits its standard error supports, the error to two.
    assert rows["Phi"][1:7] == ["deg", "%.3f" % fit.values["Phi"], "%.3f" % fit.stderr["Phi"], "15", "45", "fitted"]
    assert rows["Tens"][1:7] == ["F/L^2", "5", "", "", "", "fixed"]
    lo, hi = fit.intervals["G"]
    assert rows["G"][7] == "[%s, %s]" % ("%.8g" % lo, "%.8g" % hi)
    # The correlation over the free parameters, as report.html has it.
    assert shown[1][0] == [""] + list(FREE)
    with open(fit.report_path) as f:
        assert tables_of(f.read())[:3] == shown[:3]


def test_a_result_and_a_table_show_their_summary_and_first_rows(lib):
    r = run_triaxial(lib)
    assert r.summary.splitlines()[0] in r._repr_html_()
    assert "peak |q|" in r._repr_html_()
    table = soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": np.linspace(20, 40, 12)}, p0=100, strain=0.1,
                          steps=10, log_dir=WORK)
    [shown] = tables_of(table._repr_html_())
    assert shown[0] == table.columns
    assert len(shown) == 1 + 10
    assert shown[2][0] == "%.6g" % table["Phi"][1]
    assert "12 rows, the first 10 shown" in table._repr_html_()


def test_a_fit_loaded_from_its_json_shows_and_tables_without_the_core(fit):
    with open(os.path.join(WORK, "python_notebook_fit", "fit.json")) as f:
        loaded = soillab.FitResult(json.load(f))
    assert "<pre>" in loaded._repr_html_()
    assert list(loaded.to_pandas()["value"]) == list(fit.to_pandas()["value"])
    with pytest.raises(soillab.Error, match="no overlays to draw"):
        loaded.plot()


@pytest.mark.parametrize("module,call,package", [
    ("pandas", lambda r, f: r.to_pandas(), "python3-pandas"),
    ("pandas", lambda r, f: f.to_pandas(), "python3-pandas"),
    ("matplotlib.pyplot", lambda r, f: r.plot(), "python3-matplotlib"),
    ("matplotlib.pyplot", lambda r, f: f.plot(), "python3-matplotlib"),
])
def test_a_missing_extra_is_named_with_its_package(lib, fit, monkeypatch, module, call, package):
    # A None in sys.modules makes its import fail as a missing module's does.
    monkeypatch.setitem(sys.modules, module, None)
    with pytest.raises(soillab.MissingPackage, match="apt-get install " + package) as caught:
        call(run_triaxial(lib), fit)
    assert isinstance(caught.value, soillab.Error) and isinstance(caught.value, ImportError)


def test_the_notebook_in_the_repository_has_no_outputs():
    with open(NOTEBOOK) as f:
        notebook = json.load(f)
    for cell in notebook["cells"]:
        if cell["cell_type"] == "code":
            assert cell["outputs"] == [] and cell["execution_count"] is None


def test_the_worked_notebook_runs_from_start_to_end(monkeypatch):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    # The kernel is this interpreter, the one the module is built for, with
    # the built package on its path.
    monkeypatch.setenv("SOILLAB_LIBRARY", LIB)
    monkeypatch.setenv("SOILLAB_PLUGIN", PLUGIN)
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    # The kernel's own backend, which puts the figures in the notebook.
    monkeypatch.delenv("MPLBACKEND", raising=False)
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    client = nbclient.NotebookClient(notebook, timeout=60, kernel_name="python3",
                                     resources={"metadata": {"path": os.path.dirname(NOTEBOOK)}})
    client.execute()
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    shown = " ".join(o.get("data", {}).get("text/html", "") for o in outputs)
    assert "<h2>Parameters</h2>" in shown and "soillab.Table" in shown and "peak |q|" in shown
    assert sum("image/png" in o.get("data", {}) for o in outputs) == 4


def test_the_readme_notebook_example_runs_as_printed():
    root = os.path.abspath(os.path.join(EXAMPLES, "..", "..", ".."))
    with open(os.path.join(root, "tools", "soillab", "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("### In a notebook"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    old = os.getcwd()
    os.chdir(root)
    try:
        exec(compile(code, "README notebook example", "exec"), {})
    finally:
        os.chdir(old)
