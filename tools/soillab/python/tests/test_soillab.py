"""The Python module against the command line: the same files, the same
fit, sweeps that agree on threads and on a Dask cluster, and the documented
exceptions with the command line's messages."""

import contextlib
import hashlib
import inspect
import json
import os
import pickle
import re
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import numpy as np
import pytest

import soillab

EXE = os.environ["SOILLAB_EXE"]
LIB = os.environ["SOILLAB_LIB_32B"]
LIB64 = os.environ["SOILLAB_LIB_64"]
FOREIGN = os.environ["SOILLAB_FOREIGN"]
HARDENING = os.environ["SOILLAB_HARDENING"]
HOSTILE = os.environ["SOILLAB_HOSTILE_LIB"]  # its fault chosen by SOILLAB_HOSTILE (hostile_library.cpp)
WORK = os.environ["SOILLAB_WORK_DIR"]
EXAMPLES = os.environ["SOILLAB_EXAMPLES"]
ROOT = os.path.abspath(os.path.join(EXAMPLES, "..", "..", ".."))

MC = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5}
DP = {"G": 1000, "nu": 0.25, "Alpha": 0.5, "Beta": 0.2, "C": 10}


def work(name):
    path = os.path.join(WORK, "python_" + name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def cli(*args):
    return subprocess.run([EXE, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)


def sets(params):
    out = []
    for k, v in params.items():
        out += ["--set", "%s=%s" % (k, v)]
    return out


@pytest.fixture(scope="module")
def lib():
    return soillab.Library(LIB)


STANDARD = [
    ("triaxial", "MC", MC, {"p0": 100, "strain": 0.2, "steps": 100}, ["--p0", "100", "--strain", "0.2", "--steps", "100"]),
    ("triaxial", "MC", MC, {"p0": 100, "strain": 0.1, "undrained": True},
     ["--p0", "100", "--strain", "0.1", "--undrained"]),
    ("triaxial", "MC", MC, {"p0": 100, "extension": True}, ["--p0", "100", "--extension"]),
    ("triaxial", "DP", DP, {"p0": 100, "strain": 0.1}, ["--p0", "100", "--strain", "0.1"]),
    ("oedometer", "MC", dict(MC, nu=0.2), {"strain": 0.1, "unload_to": 0.05}, ["--strain", "0.1", "--unload-to", "0.05"]),
    ("isotropic", "DP", DP, {"p0": 10, "p": 200, "steps": 20}, ["--p0", "10", "--p", "200", "--steps", "20"]),
    ("shear", "MC", MC, {"p0": 100, "gamma": 0.05}, ["--p0", "100", "--gamma", "0.05"]),
    ("triaxial", "MC", MC, {"p0": 100, "strain": 0.1, "constant_p": True}, ["--p0", "100", "--strain", "0.1", "--constant-p"]),
    ("triaxial", "DP", DP, {"p0": 100, "strain": 0.1, "path_slope": -3.0, "extension": True},
     ["--p0", "100", "--strain", "0.1", "--path-slope", "-3", "--extension"]),
]


@pytest.mark.parametrize("test,model,params,options,arguments", STANDARD)
def test_standard_tests_equal_the_command_lines_csv_bit_for_bit(lib, test, model, params, options, arguments):
    out = work("standard")
    r = getattr(lib, test)(model, params, log_dir=out, **options)
    done = cli(test, "--lib", LIB, "--model", model, *sets(params), *arguments, "--out", out)
    assert done.returncode == 0, done.stderr
    csv = os.path.join(out, r.metadata["name"] + ".csv")
    r.to_csv(os.path.join(out, "module.csv"))
    with open(csv, "rb") as a, open(os.path.join(out, "module.csv"), "rb") as b:
        assert a.read() == b.read()
    table = np.loadtxt(csv, delimiter=",", skiprows=1, ndmin=2)
    assert np.array_equal(table, r.to_array())
    # Every test option with its value, the defaults of those not given too, as the command line records them.
    with open(os.path.join(out, r.metadata["name"] + ".json")) as f:
        recorded = json.load(f)["options"]
    assert r.metadata["options"] == {name: recorded[name] for name in r.metadata["options"]}
    assert list(r.metadata["options"]) == list(keyword_defaults(getattr(lib, test)))
    assert r.columns[0] == "step" and "q" in r and "p'" in r


def run_both_ways(lib, path, name):
    """The path as a dict through the module and as a file through the
    command line: the same rows. The file is not in the output folder,
    where the command line's metadata file NAME.json goes."""
    out = work(name)
    file = os.path.join(work(name + "_path"), path["name"] + ".json")
    with open(file, "w") as f:
        json.dump(path, f)
    r = lib.run(path, "MC", MC, log_dir=out)
    done = cli("run", file, "--lib", LIB, "--model", "MC", *sets(MC), "--out", out)
    assert done.returncode == 0, done.stderr
    assert np.array_equal(np.loadtxt(os.path.join(out, path["name"] + ".csv"), delimiter=",", skiprows=1), r.to_array())
    return r, file


def test_a_path_of_stages_as_a_dict(lib):
    path = {"name": "k0_then_shear", "p0": 100,
            "stages": [{"steps": 20, "strain": {"11": -0.02}, "stress": {"22": -100, "33": -100}},
                       {"steps": 20, "strain": {"12": 0.05}, "stress": {"11": -150}}]}
    r, file = run_both_ways(lib, path, "run")
    assert np.array_equal(lib.run(file, "MC", MC).to_array(), r.to_array())


def test_metadata_beside_the_csv_and_warnings_as_python_warnings(lib):
    out = work("metadata")
    with pytest.warns(soillab.ParameterWarning, match="Psi = 35 is larger than Phi = 30"):
        r = lib.triaxial("MC", dict(MC, Psi=35), p0=100, strain=0.05, steps=10)
    r.to_csv(os.path.join(out, "t.csv"))
    with open(os.path.join(out, "t.json")) as f:
        meta = json.load(f)
    assert meta == r.metadata
    assert meta["soillab"] == soillab.__version__ and meta["library"] == LIB and len(meta["library_sha256"]) == 64
    assert meta["parameters"]["Psi"] == 35 and meta["options"]["steps"] == 10 and meta["options"]["constant_p"] is False
    assert meta["command"].startswith("soillab.Library(") and meta["rows"] == 11 and meta["complete"] is True
    assert r.columns[:2] == ["step", "stage"] and list(r["stage"]) == [0] + [1] * 10


def test_to_csv_replaces_a_planted_link_and_two_writers_leave_one_result_whole(lib):
    out = work("to_csv")
    victim = os.path.join(out, "victim.txt")
    with open(victim, "w") as f:
        f.write("not soillab's\n")
    for name in ("t.csv", "t.json"):
        os.symlink(victim, os.path.join(out, name))
    r = lib.triaxial("MC", MC, p0=100, strain=0.05, steps=10)
    r.to_csv(os.path.join(out, "t.csv"))
    with open(victim) as f:
        assert f.read() == "not soillab's\n"
    assert not os.path.islink(os.path.join(out, "t.csv")) and not os.path.islink(os.path.join(out, "t.json"))
    table = soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": [25, 30]}, steps=5)
    os.symlink(victim, os.path.join(out, "table.csv"))
    table.to_csv(os.path.join(out, "table.csv"))
    with open(victim) as f:
        assert f.read() == "not soillab's\n"

    # Two threads writing one name, over and over: the CSV and its metadata are one result's, whole.
    results = [lib.triaxial("MC", dict(MC, G=g), p0=100, strain=0.05, steps=2000) for g in (1000, 2000)]
    path = os.path.join(out, "both.csv")
    expected = []
    for k, result in enumerate(results):
        alone = os.path.join(out, "alone%d.csv" % k)
        result.to_csv(alone)
        with open(alone) as f, open(alone[:-4] + ".json") as m:
            expected.append((f.read(), m.read()))

    def write(result):
        for _ in range(20):
            result.to_csv(path)

    # A reader meanwhile meets a whole CSV or none, never half of one.
    seen, writing = [], threading.Event()

    def read():
        while writing.is_set():
            with contextlib.suppress(FileNotFoundError), open(path) as f:
                seen.append(f.read() in (csv for csv, _ in expected))

    threads = [threading.Thread(target=write, args=(result,)) for result in results]
    writing.set()
    reader = threading.Thread(target=read)
    reader.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    writing.clear()
    reader.join()
    assert seen and all(seen)
    with open(path) as f, open(path[:-4] + ".json") as m:
        assert (f.read(), m.read()) in expected
    assert not [name for name in os.listdir(out) if name.endswith(".tmp") or name.endswith(".lock")]


def test_a_repeat_block_from_a_dict_equals_the_command_line(lib):
    path = {"name": "cycles", "p0": 100,
            "stages": [{"repeat": 2, "stages": [{"steps": 5, "strain": {"11": -0.1}, "hold": {"p'": 100}},
                                                {"steps": 5, "strain": {"11": 0.1}, "hold": {"p'": 100}}]}]}
    r, _ = run_both_ways(lib, path, "repeat")
    assert list(r["stage"][1:]) == [1] * 5 + [2] * 5 + [3] * 5 + [4] * 5


def comparable(fit):
    fit = dict(fit)
    # The files' digests differ with the report's time and command.
    for key in ("seconds", "command", "experiment", "file_sha256"):
        fit.pop(key, None)
    return fit


def test_a_fit_from_the_module_equals_fit_json(lib):
    out = work("fit")
    experiment = os.path.join(EXAMPLES, "fit", "experiment.json")
    free = {"G": (1000, 50000), "nu": (0.05, 0.45), "C": (0, 50), "Phi": (15, 45), "Psi": (0, 20)}
    f = lib.fit(experiment, "MC", params={"Tens": 5}, free=free, out=os.path.join(out, "module"))
    args = ["fit", experiment, "--lib", LIB, "--model", "MC", "--set", "Tens=5", "--out", os.path.join(out, "cli")]
    for name, (lo, hi) in free.items():
        args += ["--free", "%s=%s:%s" % (name, lo, hi)]
    done = cli(*args)
    assert done.returncode == 0, done.stderr
    with open(os.path.join(out, "cli", "fit.json")) as j:
        expected = json.load(j)
    assert comparable(f) == comparable(expected)
    assert os.path.exists(os.path.join(out, "module", "report.html"))
    assert abs(f["free"]["Phi"]["value"] - 30) < 4 * f["free"]["Phi"]["stderr"]
    # Still the dict fit returned before, and the fields by scipy's names.
    assert isinstance(f, dict) and json.loads(json.dumps(f)) == f
    assert f.values == {name: v["value"] for name, v in expected["free"].items()}
    assert list(f.x) == list(f.values.values()) and f.parameters == expected["parameters"]
    assert f.success is expected["converged"] is True and f.message == expected["stopped"]
    assert f.nfev == expected["evaluations"] and f.objective == expected["objective"] and f.cost == f.objective / 2
    assert f.tests == expected["tests"] and f.report_path == os.path.join(out, "module", "report.html")
    assert "objective" in f.report and "Phi" in f.report
    names = f.correlation_names
    assert names == expected["correlation"]["names"] and np.allclose(np.diag(f.correlation), 1)
    sigma = np.array([f.stderr[n] for n in names])
    assert np.allclose(np.diag(f.covariance), sigma ** 2, rtol=1e-12) and np.allclose(f.covariance, f.covariance.T)
    assert np.allclose(f.covariance, f.correlation * np.outer(sigma, sigma), rtol=1e-9)
    # The covariance in the parameters' units: the standard errors squared on its diagonal.
    names = f["covariance"]["names"]
    assert names == f["correlation"]["names"] == list(free)
    for k, name in enumerate(names):
        assert f["covariance"]["matrix"][k][k] == pytest.approx(f["free"][name]["stderr"] ** 2, rel=1e-12)
    # The data paths of a dict are relative to the current folder.
    with open(experiment) as j:
        as_dict = json.load(j)
    for t in as_dict["tests"]:
        t["data"] = os.path.join(EXAMPLES, "fit", t["data"])
    assert comparable(lib.fit(as_dict, "MC", params={"Tens": 5}, free=free))["parameters"] == expected["parameters"]


def test_a_failing_worker_raises_the_one_thread_input_error_at_every_thread_count(lib):
    # Every start fails at its first evaluation: the stage's two ratios depend on one another.
    out = work("failing_worker")
    with open(os.path.join(out, "path.json"), "w") as f:
        json.dump({"p0": 100, "stages": [{"steps": 10, "strain": {"11": -0.01}, "ratio": {"22/33": 1, "33/22": 1}}]}, f)
    with open(os.path.join(out, "data.csv"), "w") as f:
        f.write("step,q\n1,10\n2,20\n3,30\n4,40\n5,50\n")
    experiment = {"tests": [{"test": "run", "path": os.path.join(out, "path.json"),
                             "data": os.path.join(out, "data.csv")}]}
    fixed = {"nu": 0.3, "C": 10, "Psi": 5, "Tens": 5}
    free = {"Phi": (15, 45), "G": (1000, 50000)}
    messages = set()
    for threads in (1, 4, 15):
        with pytest.raises(soillab.InputError, match="stage 1: its stress controls depend on one another") as e:
            lib.fit(experiment, "MC", params=fixed, free=free, threads=threads)
        messages.add(str(e.value))
    assert len(messages) == 1, messages


BASE = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 5, "Tens": 5}


def test_a_threaded_sweep_equals_the_serial_one_and_failures_are_rows(lib):
    vary = {"Phi": np.linspace(20, 40, 41), "nu": [0.2, 0.3, 0.6]}  # nu = 0.6 is refused by the model
    serial = soillab.sweep(lib, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=50, threads=1)
    threaded = soillab.sweep(lib, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=50, threads=0)
    assert len(serial) == 123
    assert serial.equals(threaded)
    # A library by its path, loaded for the sweep.
    assert soillab.sweep(LIB, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=50).equals(serial)
    refused = serial["nu"] == 0.6
    assert not serial["ok"][refused].any() and serial["ok"][~refused].all()
    assert all("AbortFlag" in r for r in serial["reason"][refused])
    assert np.isnan(serial["peak_q"][refused]).all()  # no steps run: no values made up
    # The peak of a drained compression test is the closed form's.
    ok = serial["ok"] & (serial["nu"] == 0.3)
    s = np.sin(np.radians(serial["Phi"][ok]))
    q_c = 2 * (10 * np.cos(np.radians(serial["Phi"][ok])) + 100 * s) / (1 - s)
    reached = serial["steps_plastic"][ok] > 0
    assert np.allclose(serial["peak_q"][ok][reached], q_c[reached], rtol=1e-9)


def test_samples_side_by_side_and_curves(lib):
    samples = {"Phi": [25.0, 30.0, 35.0], "C": [5.0, 10.0, 15.0]}
    t = soillab.sweep(lib, "triaxial", "MC", BASE, samples=samples, p0=50, strain=0.05, steps=20, keep="curves")
    assert list(t["Phi"]) == samples["Phi"] and list(t["C"]) == samples["C"]
    one = lib.triaxial("MC", dict(BASE, Phi=30.0, C=10.0), p0=50, strain=0.05, steps=20)
    assert np.array_equal(t.curves[1].to_array(), one.to_array())


@pytest.mark.parametrize("given", ["path", "Library"])
def test_the_dask_sweep_equals_the_threaded_one(lib, given):
    vary = {"Phi": np.linspace(20, 40, 9), "nu": [0.3, 0.6]}
    threaded = soillab.sweep(lib, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=40)
    library = LIB if given == "path" else lib
    distributed = soillab.dask_sweep(library, "triaxial", "MC", BASE, vary=vary, workers=2, p0=100, strain=0.1,
                                     steps=40)
    assert distributed.equals(threaded)


def test_a_sweep_of_a_path_of_stages(lib):
    path = {"name": "k0", "p0": 100, "stages": [{"steps": 10, "strain": {"11": -0.02}, "stress": {"22": -100, "33": -100}}]}
    t = soillab.sweep(LIB, "run", "MC", MC, samples={"Phi": [25.0, 35.0]}, path=path, keep="curves")
    assert np.array_equal(t.curves[1].to_array(), lib.run(path, "MC", dict(MC, Phi=35.0)).to_array())
    with pytest.raises(soillab.InputError, match="the run test takes path= only"):
        soillab.sweep(lib, "run", "MC", MC, samples={"Phi": [25.0]}, path=path, steps=5)
    with pytest.raises(soillab.InputError, match="path= is an option of the run test"):
        soillab.sweep(lib, "triaxial", "MC", MC, samples={"Phi": [25.0]}, path=path)


def cli_message(*args):
    done = cli(*args)
    assert done.returncode == 2, done.stderr
    line = done.stderr.strip().splitlines()[-1]
    assert line.startswith("soillab: ")
    return line[len("soillab: "):]


def test_bad_input_raises_input_error_with_the_command_lines_message(lib):
    with pytest.raises(soillab.InputError) as e:
        lib.triaxial("MC", dict(MC, phi=30))
    assert str(e.value) == cli_message("triaxial", "--lib", LIB, "--model", "MC", *sets(dict(MC, phi=30)))
    assert isinstance(e.value, ValueError)
    with pytest.raises(soillab.InputError) as e:
        lib.triaxial("XY", MC)
    assert str(e.value) == cli_message("triaxial", "--lib", LIB, "--model", "XY", *sets(MC))
    with pytest.raises(soillab.InputError) as e:
        lib.triaxial("MC", {"G": 1000})
    assert str(e.value) == cli_message("triaxial", "--lib", LIB, "--model", "MC", "--set", "G=1000")
    with pytest.raises(soillab.InputError) as e:
        lib.triaxial("MC", MC, steps=0)
    assert str(e.value) == cli_message("triaxial", "--lib", LIB, "--model", "MC", *sets(MC), "--steps", "0")
    with pytest.raises(soillab.InputError, match="cannot load library"):
        soillab.Library(os.path.join(WORK, "no_such_library.so"))


class NotConverging:
    """The core's library with each fit's best start reported as not
    converged: the real fit, and a reason it could end with."""

    def __init__(self, core):
        self._core = core

    def __getattr__(self, name):
        return getattr(self._core, name)

    def fit(self, *arguments, **keywords):
        raw = self._core.fit(*arguments, **keywords)
        content = json.loads(raw["json"])
        content.update(converged=False, stopped="the evaluation budget ran out before it converged")
        return dict(raw, json=json.dumps(content))


def test_a_fit_that_does_not_converge_raises_unless_check_is_false():
    experiment = os.path.join(EXAMPLES, "fit", "experiment.json")
    free = {"C": (0, 50), "Phi": (15, 45)}
    fixed = {"G": 10000, "nu": 0.3, "Psi": 0, "Tens": 5}
    lib = soillab.Library(LIB)
    lib._lib = NotConverging(lib._lib)
    with pytest.raises(soillab.FitFailure) as e:
        lib.fit(experiment, "MC", params=fixed, free=free, starts=2)
    assert str(e.value) == "the fit did not converge: the evaluation budget ran out before it converged"
    assert e.value.result.success is False and set(e.value.result.values) == {"C", "Phi"}
    f = lib.fit(experiment, "MC", params=fixed, free=free, starts=2, check=False)
    assert f.success is False and f.message == "the evaluation budget ran out before it converged"
    assert f["converged"] is False and f.values == e.value.result.values


def cli_options(command):
    """The options of `soillab COMMAND --help`: {name: (default, help)},
    the name as a keyword (--unload-to: unload_to), None for no default."""
    done = cli(command, "--help")
    assert done.returncode == 0, done.stderr
    options = {}
    for line in done.stdout.splitlines():
        m = re.match(r"^\s+--([\w-]+)(?: [A-Z]+(?: \.\.\.)?)?(?:=(\S+))?(?: REQUIRED)?\s+(.*)$", line)
        if m:
            options[m.group(1).replace("-", "_")] = (m.group(2), m.group(3))
    return options


def keyword_defaults(function, leave_out=("log_dir", "unit")):
    return {name: p.default for name, p in inspect.signature(function).parameters.items()
            if p.kind is inspect.Parameter.KEYWORD_ONLY and name not in leave_out}


@pytest.mark.parametrize("test", ["triaxial", "oedometer", "isotropic", "shear"])
def test_the_test_functions_take_the_command_lines_options_and_defaults(lib, test):
    # The options of every test, not its own; the host's iteration is every test's and each test method's.
    shared = {name: v for name, v in cli_options("run").items() if name not in ("newton", "on_abort")}
    own = {name: v for name, v in cli_options(test).items() if name not in shared}
    signature = keyword_defaults(getattr(lib, test))
    assert list(signature) == [o["name"] for o in soillab._TESTS[test]["options"]]
    assert set(signature) == set(own)
    for name, default in signature.items():
        cli_default, cli_help = own[name]
        expected = False if isinstance(default, bool) else None if cli_default is None else float(cli_default)
        assert default == expected, name
        assert "%s : " % name in getattr(lib, test).__doc__ and cli_help[1:] + "." in getattr(lib, test).__doc__
    doc = inspect.getdoc(getattr(lib, test))
    assert all(section in doc for section in ("Parameters\n----", "Returns\n----", "Raises\n----"))
    # sweep and dask_sweep take every test's options.
    every = {o["name"] for t in soillab._TESTS.values() for o in t["options"]}
    for function in (soillab.sweep, soillab.dask_sweep):
        assert every <= set(keyword_defaults(function))


def test_the_fit_takes_the_command_lines_defaults(lib):
    own = cli_options("fit")
    signature = keyword_defaults(lib.fit)
    for name in ("starts", "threads", "seed"):
        assert signature[name] == int(own[name][0]), name
    for function in (lib.fit, lib.run, soillab.sweep, soillab.dask_sweep, soillab.Library):
        doc = inspect.getdoc(function)
        assert all(section in doc for section in ("Parameters\n----", "Raises\n----")), function


@pytest.mark.parametrize("call, exception, builtin", [
    (lambda lib: lib.triaxial("MC", dict(MC, phi=30)), soillab.InputError, ValueError),
    (lambda lib: soillab.sweep(42, "triaxial", "MC", MC, vary={"Phi": [30]}), soillab.InputError, ValueError),
    (lambda lib: lib.triaxial("MC", dict(MC, nu=0.6)), soillab.ModelAbort, RuntimeError),
    (lambda lib: lib.run({"p0": 100, "stages": [{"steps": 10, "stress": {"11": -400, "22": -100, "33": -100}}]},
                         "MC", MC), soillab.StageFailure, RuntimeError),
    (lambda lib: lib.triaxial("MC", MC, steps=5)["no_such_column"], soillab.UnknownColumn, KeyError),
])
def test_every_exception_is_a_soillab_error_and_the_builtin_one(lib, call, exception, builtin):
    with pytest.raises(soillab.Error) as e:
        call(lib)
    assert type(e.value) is exception and isinstance(e.value, builtin)
    for other in (soillab.FitFailure, soillab.LibraryFault, soillab.ClusterFailure, soillab.InternalError):
        assert issubclass(other, soillab.Error) and issubclass(other, RuntimeError)
    assert not issubclass(soillab.ParameterWarning, soillab.Error)  # a warning, the run goes on


@pytest.mark.parametrize("test, option, message", [
    ("triaxial", "strian", "unknown option 'strian' of the triaxial test (did you mean 'strain'?) "
                           "(use p0, strain, steps, extension, undrained, constant_p, path_slope, newton, on_abort)"),
    ("oedometer", "unlaod_to", "unknown option 'unlaod_to' of the oedometer test (did you mean 'unload_to'?) "
                               "(use p0, strain, unload_to, steps, newton, on_abort)"),
    ("shear", "cell_pressure", "unknown option 'cell_pressure' of the shear test (use p0, gamma, steps, newton, "
                      "on_abort)"),
])
def test_a_misspelt_option_gets_the_nearest_name(lib, test, option, message):
    with pytest.raises(soillab.InputError) as e:
        getattr(lib, test)("MC", MC, **{option: 1})
    assert str(e.value) == message


def test_without_numpy_the_import_names_the_interpreter_and_leaves_sys_path_alone():
    # numpy hidden: None in sys.modules makes its import fail.
    code = "\n".join([
        "import sys",
        "sys.modules['numpy'] = None",
        "before = list(sys.path)",
        "try:",
        "    import soillab",
        "except ImportError as e:",
        "    print(e)",
        "print('sys.path kept' if sys.path == before else 'sys.path changed')",
    ])
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    from soillab import _build
    assert r.stdout.splitlines() == [
        "soillab needs numpy, which this interpreter cannot import: %s (Python %s). The module is built for "
        "%s (Python %s): run it with that interpreter, or install numpy for this one (Debian's interpreter is "
        "/usr/bin/python3, its numpy `apt-get install python3-numpy`)"
        % (sys.executable, sys.version.split()[0], _build.PYTHON_EXECUTABLE, _build.PYTHON_VERSION),
        "sys.path kept",
    ], r.stderr


def test_the_models_refusal_and_a_failed_stage_are_exceptions(lib):
    with pytest.raises(soillab.ModelAbort, match="rejected its parameters"):
        lib.triaxial("MC", dict(MC, nu=0.6))
    # An axial stress beyond the strength at a cell pressure of 100.
    path = {"p0": 100, "stages": [{"steps": 10, "stress": {"11": -400, "22": -100, "33": -100}}]}
    with pytest.raises(soillab.StageFailure) as e:
        lib.run(path, "MC", MC)
    assert (e.value.stage, e.value.step, e.value.component) == (1, 8, "11")
    assert len(e.value.partial) == 8  # the initial state and the 7 steps before it
    assert "cannot reach its target" in str(e.value)
    assert e.value.material_limit  # beyond the strength, not a failed iteration


# The test fixture of another author's kind: kappa, lambda, M, nu, e0, pc0, Tangent, grid, nStat.
HARDENING_PARAMS = {"kappa": 0.02, "lambda": 0.1, "M": 1.0, "nu": 0.25, "e0": 0.8, "pc0": 0, "Tangent": 1,
                    "grid": 0, "nStat": 0}


def test_state_variables_are_results_by_their_catalogue_names():
    fixture = soillab.Library(HARDENING)
    assert fixture.models[0]["state_variables"] == [{"name": "pc", "unit": "kPa"}, {"name": "e", "unit": "-"}]
    # TaskStateCount and TaskAttributes with every parameter 0 (Tangent is the fixture's parameter 7).
    assert fixture.models[0]["attributes"] == {"nStat": 2, "NonSym": False, "StrsDep": True, "TimeDep": False,
                                               "Tangent": False}
    r = fixture.isotropic("Hardening", HARDENING_PARAMS, p0=100, p=1500, steps=50, log_dir=work("hardening"))
    assert r.units["pc"] == "kPa" and r.columns[-3:] == ["iterations", "pc", "e"]
    # On the normal compression line pc is p', and ln(1 + e) falls by lambda ln(p'/p0).
    assert np.allclose(r["pc"], r["p'"], rtol=1e-11)
    assert np.allclose(r["e"], 1.8 * (r["p'"] / 100) ** -0.1 - 1, rtol=1e-12)
    assert r["iterations"][0] == 0 and 1 <= r["iterations"][1:].max() <= 8
    # A sweep gives each state variable after the last step.
    t = soillab.sweep(fixture, "isotropic", "Hardening", HARDENING_PARAMS, vary={"lambda": [0.1, 0.2]}, p0=100,
                      p=400, steps=20, log_dir=work("hardening_sweep"))
    assert np.allclose(t["end_e"], 1.8 * 4.0 ** -np.array([0.1, 0.2]) - 1, rtol=1e-12)
    assert np.allclose(t["end_pc"], 400, rtol=1e-11)
    # Apart from the table's own columns, with their units.
    assert t.columns[-2:] == ["end_pc", "end_e"] and t.units["end_pc"] == "kPa" and t.units["end_e"] == "-"


def test_the_readme_example_runs_as_printed():
    with open(os.path.join(ROOT, "tools", "soillab", "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("## Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    old = os.getcwd()
    os.chdir(ROOT)
    try:
        exec(compile(code, "README example", "exec"), {})
    finally:
        os.chdir(old)


def test_the_readme_dask_script_runs_as_a_script(lib):
    # As a script, the way Dask's worker processes import it again.
    pytest.importorskip("dask.distributed")
    with open(os.path.join(ROOT, "tools", "soillab", "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("## Python"):]
    code = next(textwrap.dedent(block) for block in re.findall(r"```python\n(.*?)```", section, re.S)
                if "dask_sweep(" in block)
    assert 'if __name__ == "__main__":' in code
    script = os.path.join(work("readme_dask"), "sweep_script.py")
    with open(script, "w") as f:
        f.write(code)
    r = subprocess.run([sys.executable, script], cwd=ROOT, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                       timeout=300)
    assert r.returncode == 0, r.stderr
    phi, peak_q, ok = r.stdout.split()
    threaded = soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": np.linspace(20, 40, 201)},
                             p0=100, strain=0.1, steps=100)
    assert (float(phi), float(peak_q), ok) == (40.0, threaded["peak_q"][-1], "True")


def test_a_library_fault_is_its_own_error_and_catalogue_text_not_utf8_reads_as_the_command_line_shows_it(monkeypatch):
    # Latin-1 in the catalogue, as info, the CSV and the metadata show it: no UnicodeDecodeError.
    monkeypatch.setenv("SOILLAB_HOSTILE", "latin1")
    hostile = soillab.Library(HOSTILE)
    assert hostile.models[0]["name"] == "Mod\u00e8le"
    assert hostile.models[0]["parameters"][1] == {"name": "nu", "unit": "\u00b0"}
    r = hostile.triaxial(1, {"E": 10000, "nu": 0.3}, steps=5)
    assert "\u00b0T" in r and r.units["\u00b0T"] == "\u00b0"
    # A matrix that is not finite is the library's fault, named by task and step, not bad input.
    monkeypatch.setenv("SOILLAB_HOSTILE", "nan_matrix")
    with pytest.raises(soillab.LibraryFault, match=r"not finite in TaskElasticStiffness, step 0: D66 row 6, column 6"):
        soillab.Library(HOSTILE).triaxial(1, {"E": 10000, "nu": 0.3}, steps=5)


def test_a_library_that_changes_the_working_folder_leaves_the_callers_as_it_was(monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("SOILLAB_HOSTILE", "chdir")
    r = soillab.Library(HOSTILE).triaxial(1, {"E": 10000, "nu": 0.3}, steps=5)
    assert os.getcwd() == str(tmp_path) and len(r["q"]) == 6


@pytest.mark.parametrize("fault, message", [
    ("exit", "ended the process (exit status 7) in TaskStress, step 2"),
    ("crash", "crashed (SIGSEGV) in TaskStress, step 2"),
])
def test_a_library_that_ends_the_process_ends_python_with_status_5_and_says_where(fault, message):
    script = "import soillab; soillab.Library(%r).triaxial(1, {'E': 10000, 'nu': 0.3}, steps=5)" % HOSTILE
    done = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, SOILLAB_HOSTILE=fault),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 5
    assert done.stderr == "soillab: the library '%s' %s: the run did not finish; its temporary files were removed\n" % (
        HOSTILE, message)


def test_a_model_not_ours_gets_no_facts_and_the_unit_given():
    foreign = soillab.Library(FOREIGN)
    # Named MC, but not our MC: no yield functions, no closed form.
    r = foreign.triaxial("MC", {"nu": 0.3, "Phi": 30, "E": 10000}, steps=5, unit="kPa")
    assert "f_MC" not in r and r.units["q"] == "kPa" and r.units["eps_a"] == "-"
    assert r.metadata["checks"] == [] and r.metadata["stress_unit"] == "kPa"
    assert foreign.triaxial("LE", {"E": 10000, "nu": 0.3}, steps=5).units["q"] == "F/L^2"
    assert foreign.models[0]["parameters"][0] == {"name": "E", "unit": "F/L^2"}  # the catalogue's F/L^2#
    with pytest.raises(soillab.InputError, match="unit must be a non-empty text"):
        foreign.triaxial("LE", {"E": 10000, "nu": 0.3}, unit="")
    # Our deliverable without a catalogue: the facts by our model's name only.
    bare = soillab.Library(LIB64)
    assert "f_MC" in bare.triaxial("MC", list(MC.values()), steps=5)
    assert "f_MC" not in soillab.Library(LIB64).triaxial(2, list(MC.values()), steps=5)


@pytest.mark.parametrize("call, message", [
    (lambda lib: lib.triaxial("MC", np.ones((2, 6))),
     "params must be a dict by name or a 1-D sequence of numbers by position (got 2-D ndarray)"),
    (lambda lib: lib.triaxial("MC", dict(MC, G="1000")), "parameter G must be a number (got str)"),
    (lambda lib: lib.triaxial("MC", dict(MC, G=True)), "parameter G must be a number (got bool)"),
    (lambda lib: lib.triaxial("MC", [1000, 0.3, [10], 30, 0, 5]), "params: parameter 3 by position must be a number"),
    (lambda lib: lib.triaxial("MC", MC, steps=2**70),
     "the number of steps must be at most 1000000 (got 1180591620717411303424)"),
    (lambda lib: lib.triaxial("MC", MC, steps=50.0), "steps must be a whole number (got float)"),
    (lambda lib: lib.triaxial("MC", MC, steps=True), "steps must be a whole number (got bool)"),
    (lambda lib: lib.triaxial("MC", MC, p0="100"), "p0 must be a number (got str)"),
    (lambda lib: lib.triaxial("MC", MC, p0=np.ones(2)), "p0 must be a number (got ndarray)"),
    (lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": np.ones((3, 3))}),
     "vary['Phi'] must be a 1-D sequence of numbers, e.g. [25, 30, 35] (got 2-D)"),
    (lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": "30"}),
     "vary['Phi'] must be a 1-D sequence of numbers, e.g. [25, 30, 35] (got a text)"),
    (lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": 30}),
     "vary['Phi'] must be a 1-D sequence of numbers, e.g. [25, 30, 35] (got 0-D)"),
    (lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, samples={"Phi": [30, "35"]}),
     "samples['Phi'] must hold numbers (got str_)"),
    (lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, samples={"Phi": [True, False]}),
     "samples['Phi'] must hold numbers (got bool_)"),
    (lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": [30]}, threads=-1),
     "threads must be a whole number from 0 to 4096 (got -1)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, "50")}), "free C must be a number (got str)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, 50)}, starts=2**70),
     "starts must be a whole number from 1 to 1000 (got 1180591620717411303424)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free=["C"]),
     "free must be a dict of the free parameters' bounds, {NAME: (lo, hi)} (got list)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, 50)}, plots="no"),
     "plots must be True or False (got str)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, 50)}, intervals="no"),
     "intervals must be True or False (got str)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, 50)}, name=None),
     "name must be a non-empty text, such as 'fit' (got NoneType)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, 50)}, unit="k\udcff"),
     "unit holds '\\udcff', which is not a character (a lone surrogate)"),
    (lambda lib: lib.triaxial("MC", MC, unit="k\udcff"), "unit holds '\\udcff', which is not a character"),
    (lambda lib: lib.fit(123, "MC", free={"C": (0, 50)}),
     "experiment must be a dict in the form of an experiment file, or the file's name (got int)"),
    (lambda lib: lib.fit({"tests": []}, "MC", free={"C": (0, 50)}, log_dir="logs\0x"),
     "log_dir holds a NUL character, which no file name can"),
    (lambda lib: lib.triaxial("MC", MC, log_dir="logs\0x"), "log_dir holds a NUL character"),
    (lambda lib: lib.triaxial("MC", MC, steps=5).to_csv(42), "path must be a file or folder name, a text or a path"),
    (lambda lib: lib.fit({"tests": [{"test": "triaxial", "p0": 100, "data": "cd100.csv", "name": "50/100 kPa"}]}, "MC",
                         params={k: v for k, v in MC.items() if k != "C"}, free={"C": (0, 50)}),
     "test 1: \"name\" '50/100 kPa' holds a path separator ('/')"),
])
def test_arguments_of_the_wrong_type_or_size_raise_input_error_naming_them(lib, call, message):
    with pytest.raises(soillab.InputError) as e:
        call(lib)
    assert message in str(e.value)
    # Caught as Python's own errors of a value or a type are.
    assert isinstance(e.value, ValueError) and isinstance(e.value, TypeError)


def test_zero_dimensional_arrays_are_the_numbers_they_hold(lib):
    expected = lib.triaxial("MC", MC, p0=100, strain=0.05, steps=20)
    given = lib.triaxial("MC", {k: np.array(v) for k, v in MC.items()}, p0=np.array(100.0), strain=np.array(0.05),
                         steps=np.array(20))
    assert np.array_equal(given.to_array(), expected.to_array())
    t = soillab.sweep(lib, "triaxial", "MC", dict(MC, G=np.array(1000.0)), vary={"Phi": [25, 30]}, threads=np.array(2),
                      p0=100, strain=0.05, steps=np.array(20))
    assert t["ok"].all()
    with pytest.raises(soillab.InputError, match="steps must be a whole number"):
        lib.triaxial("MC", MC, steps=np.array(2.5))


def test_one_cell_pressure_for_c_and_phi_warns_as_the_command_line_and_returns_the_fit(lib):
    experiment = {"tests": [{"test": "triaxial", "p0": 100, "data": os.path.join(EXAMPLES, "fit", "cd100.csv")}]}
    with pytest.warns(soillab.FitWarning, match="the data do not determine C and Phi separately"):
        f = lib.fit(experiment, "MC", params={"G": 10000, "nu": 0.3, "Psi": 0, "Tens": 5},
                    free={"C": (0, 50), "Phi": (15, 45)}, starts=2)
    assert np.isnan(f.stderr["C"]) and np.isnan(f.stderr["Phi"]) and f.covariance.shape == (0, 0)
    assert f["warnings"] and set(f.values) == {"C", "Phi"}


@pytest.mark.parametrize("integer, real", [(np.int64, np.float64), (np.int32, np.float32)])
def test_numpy_numbers_are_taken_as_python_numbers_are(lib, integer, real):
    params = {k: real(v) for k, v in MC.items()}  # nu = 0.3 in float32 is not the double 0.3
    expected = lib.triaxial("MC", {k: float(v) for k, v in params.items()}, p0=100, strain=0.05, steps=20)
    given = lib.triaxial("MC", params, p0=real(100), strain=0.05, steps=integer(20))
    assert np.array_equal(given.to_array(), expected.to_array())
    by_position = lib.triaxial("MC", np.array(list(params.values())), p0=100, strain=0.05, steps=20)
    assert np.array_equal(by_position.to_array(), expected.to_array())
    t = soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": np.array([25, 30], dtype=integer)}, threads=integer(2),
                      p0=100, strain=0.05, steps=integer(20))
    assert list(t["Phi"]) == [25.0, 30.0] and t["ok"].all()


INTERRUPTED = """
import signal, sys, time
import soillab
# A background process of a shell may start with SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
lib = soillab.Library(sys.argv[1])
params = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5}
print("started", flush=True)
try:
    soillab.sweep(lib, "triaxial", "MC", params, vary={"Phi": [20 + 0.1 * k for k in range(100)]},
                  threads=int(sys.argv[2]), steps=1000000)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_sweep_with_keyboard_interrupt(threads):
    # A hundred tests of a million steps take minutes; the interrupt ends them in well under a second.
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, LIB, str(threads)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=dict(os.environ))
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
    assert child.returncode == 0 and out == "interrupted\n", err


DASK_SCRIPT = """
import soillab
params = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5}
soillab.dask_sweep(%r, "triaxial", "MC", params, vary={"Phi": [25, 30]}, workers=1, steps=10)
""" % LIB


@pytest.mark.parametrize("how", ["standard_input", "no_guard"])
def test_a_dask_sweep_its_workers_cannot_start_from_raises_at_once(how):
    folder = work("dask_" + how)
    script = os.path.join(folder, "sweep.py")
    with open(script, "w") as f:
        f.write(DASK_SCRIPT)
    arguments = [sys.executable, "-"] if how == "standard_input" else [sys.executable, script]
    with open(script) as f:
        done = subprocess.run(arguments, stdin=f, capture_output=True, text=True, timeout=60, cwd=folder)
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("soillab._soillab.InputError: ")
    assert "<stdin>" in last if how == "standard_input" else "sweep.py, line 4 runs dask_sweep outside" in last
    assert 'run it from a script file (python3 sweep.py) with the call under if __name__ == "__main__":' in last


def test_the_metadata_name_the_library_file_that_was_loaded(lib):
    folder = work("replaced_library")
    path = os.path.join(folder, "models.so")
    shutil.copyfile(LIB, path)
    with open(LIB, "rb") as f:
        loaded = hashlib.sha256(f.read()).hexdigest()
    copy = soillab.Library(path)
    # Replaced by rename, as an installer or a build does, then deleted.
    shutil.copyfile(LIB64, path + ".new")
    os.replace(path + ".new", path)
    expected = lib.triaxial("MC", MC, steps=10)
    replaced = copy.triaxial("MC", MC, steps=10)
    assert np.array_equal(replaced.to_array(), expected.to_array())
    assert replaced.metadata["library_sha256"] == loaded
    os.remove(path)
    assert copy.triaxial("MC", MC, steps=10).metadata["library_sha256"] == loaded
    assert soillab.Library(LIB).triaxial("MC", MC, steps=10).metadata["library_sha256"] == loaded


def test_profile_intervals_come_back_by_name_and_hold_the_fitted_values(lib):
    experiment = os.path.join(EXAMPLES, "fit", "experiment.json")
    fixed = {"G": 5000, "nu": 0.3, "Psi": 10, "Tens": 5}
    f = lib.fit(experiment, "MC", params=fixed, free={"C": (0, 50), "Phi": (15, 45)}, starts=2, intervals=True)
    assert set(f.intervals) == {"C", "Phi"} and f.intervals == {n: f["free"][n]["interval"] for n in f.intervals}
    for name, (lo, hi) in f.intervals.items():
        assert lo is None or lo <= f.values[name]
        assert hi is None or f.values[name] <= hi
    assert lib.fit(experiment, "MC", params=dict(fixed, C=10), free={"Phi": (15, 45)}, starts=2).intervals == {}


def test_every_call_names_its_parameters_params_and_takes_the_older_names_with_a_warning(lib):
    # fit's fixed= and the sweeps' base= are the deprecated names of params=.
    vary = {"Phi": [25, 35]}
    options = dict(vary=vary, p0=100, strain=0.05, steps=20)
    by_position = soillab.sweep(lib, "triaxial", "MC", BASE, **options)
    assert soillab.sweep(lib, "triaxial", "MC", params=BASE, **options).equals(by_position)
    with deprecated("base"):
        assert soillab.sweep(lib, "triaxial", "MC", base=BASE, **options).equals(by_position)
    experiment = os.path.join(EXAMPLES, "fit", "experiment.json")
    held = {"G": 5000, "nu": 0.3, "Psi": 10, "Tens": 5}
    free = {"C": (0, 50), "Phi": (15, 45)}
    with deprecated("fixed"):
        by_older_name = lib.fit(experiment, "MC", fixed=held, free=free, starts=2).values
    assert lib.fit(experiment, "MC", params=held, free=free, starts=2).values == by_older_name
    # dask_sweep warns before it starts a cluster: samples of two lengths stop it there.
    with deprecated("base"), pytest.raises(soillab.InputError, match="columns of one length"):
        soillab.dask_sweep(lib, "triaxial", "MC", base=BASE, samples={"Phi": [25, 35], "C": [10]})
    for call in (lambda: soillab.sweep(lib, "triaxial", "MC", BASE, base=BASE, **options),
                 lambda: lib.fit(experiment, "MC", params=held, fixed=held, free=free)):
        with pytest.raises(soillab.InputError, match="not both"):
            call()
    with pytest.raises(soillab.InputError, match="params= is needed"):
        soillab.sweep(lib, "triaxial", "MC", **options)


@contextlib.contextmanager
def deprecated(older_name):
    """One DeprecationWarning naming params=, reported at the caller's line."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        yield
    deprecations = [w for w in caught if issubclass(w.category, DeprecationWarning)]
    assert [str(w.message) for w in deprecations] == ["%s= is deprecated: give the parameters as params=" % older_name]
    assert deprecations[0].filename == __file__


@pytest.mark.parametrize("make", [
    lambda lib: lib.triaxial("MC", MC, steps=5),
    lambda lib: soillab.sweep(lib, "triaxial", "MC", MC, vary={"Phi": [25, 30]}, steps=5, keep="curves"),
    lambda lib: soillab.FitResult({"model": "MC", "free": {"C": {"value": 10.0, "stderr": None}}, "converged": True,
                                   "objective": 0.5}, "report"),
])
def test_results_pickle_by_their_public_names(lib, make):
    # A pickle names the class where users import it, so that it loads whatever module of the package holds it.
    made = make(lib)
    data = pickle.dumps(made)
    assert b"soillab._" not in data
    again = pickle.loads(data)
    assert type(again) is type(made) and vars(again).keys() == vars(made).keys()
    if isinstance(made, soillab.FitResult):
        assert again == made and again.values == made.values and again.report == made.report
    elif isinstance(made, soillab.Table):
        assert again.equals(made) and np.array_equal(again.curves[1].to_array(), made.curves[1].to_array())
    else:
        assert np.array_equal(again.to_array(), made.to_array()) and again.metadata == made.metadata


def test_exceptions_pickle_whole(lib):
    # A worker process's exception comes back through a pickle: every attribute with it.
    partial = lib.triaxial("MC", MC, steps=5)
    failure = pickle.loads(pickle.dumps(soillab.StageFailure("did not converge", 2, 7, "22", partial, True)))
    assert type(failure) is soillab.StageFailure and str(failure) == "did not converge"
    assert (failure.stage, failure.step, failure.component, failure.material_limit) == (2, 7, "22", True)
    assert np.array_equal(failure.partial.to_array(), partial.to_array())
    for exception in (soillab.InputError, soillab.ModelAbort, soillab.FitFailure, soillab.InternalError,
                      soillab.UnknownColumn, soillab.ClusterFailure):
        again = pickle.loads(pickle.dumps(exception("a message")))
        assert type(again) is exception and str(again) == "a message"


def test_host_strategies_and_envelopes_from_the_module_equal_the_command_lines():
    fixture = soillab.Library(HARDENING)
    out = work("strategies")
    props = ",".join(str(HARDENING_PARAMS[k]) for k in ("kappa", "lambda", "M", "nu", "e0", "pc0", "Tangent", "grid",
                                                        "nStat"))
    r = fixture.triaxial("Hardening", HARDENING_PARAMS, p0=100, strain=0.05, steps=20, newton="elastic", log_dir=out)
    done = cli("triaxial", "--lib", HARDENING, "--model", "Hardening", "--props", props, "--p0", "100", "--strain",
               "0.05", "--steps", "20", "--newton", "elastic", "--no-plot", "--name", "t", "--out", out)
    assert done.returncode == 0, done.stderr
    r.to_csv(os.path.join(out, "module.csv"))
    with open(os.path.join(out, "t.csv"), "rb") as a, open(os.path.join(out, "module.csv"), "rb") as b:
        assert a.read() == b.read()
    assert r.metadata["options"]["newton"] == "elastic" and r["stiffness_calls"][0] == 0
    with pytest.raises(soillab.InputError, match="newton takes broyden, tangent, elastic"):
        fixture.triaxial("Hardening", HARDENING_PARAMS, newton="secant")
    e = fixture.envelope("Hardening", HARDENING_PARAMS, p0=100, directions=8, out=out, name="module_envelope",
                         plots=False)
    done = cli("envelope", "--lib", HARDENING, "--model", "Hardening", "--props", props, "--directions", "8",
               "--no-plot", "--name", "envelope", "--out", out)
    assert done.returncode == 0, done.stderr
    with open(os.path.join(out, "envelope.csv"), "rb") as a, open(os.path.join(out, "module_envelope.csv"), "rb") as b:
        assert a.read() == b.read()
    assert list(e["stress_probe"]) == [0] * 8 + [1] * 8 and e.metadata["plane"]["name"] == "rendulic"


def test_a_fit_with_each_tests_own_state_returns_it_per_test():
    fixture = soillab.Library(HARDENING)
    out = work("fit_states")
    for pc in (150, 300):
        done = cli("triaxial", "--lib", HARDENING, "--model", "Hardening", "--props",
                   "0.02,0.1,1,0.25,0.8,%d,1,0,0" % pc, "--p0", "100", "--strain", "0.1", "--steps", "400",
                   "--every", "8", "--no-plot", "--name", "oc%d" % pc, "--out", out)
        assert done.returncode == 0, done.stderr
    experiment = {"tests": [{"test": "triaxial", "p0": 100, "data": os.path.join(out, "oc%d.csv" % pc),
                             "columns": ["q"], "substeps": 8, "set": {"pc0": pc}} for pc in (150, 300)]}
    fixed = dict(HARDENING_PARAMS)
    for name in ("kappa", "lambda", "M"):
        del fixed[name]
    result = fixture.fit(experiment, "Hardening", fixed, {"kappa": (0.005, 0.05), "lambda": (0.05, 0.3),
                                                          "M": (0.5, 1.5)}, log_dir=out)
    assert [t["set"] for t in result.tests] == [{"pc0": 150}, {"pc0": 300}]
    assert abs(result.values["kappa"] - 0.02) < 1e-8 and abs(result.values["M"] - 1.0) < 1e-8


def test_format_csv_refuses_a_table_wider_than_its_columns():
    columns = [("step", "", True), ("q", "kPa", False)]
    assert soillab._soillab.format_csv(columns, np.array([[0.0, 1.5]])) == "step,q [kPa]\n0,1.5\n"
    for values in (np.zeros((2, 3)), np.zeros(2)):
        with pytest.raises(soillab.InputError, match="one column per column named"):
            soillab._soillab.format_csv(columns, values)
