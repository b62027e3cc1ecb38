"""The Python module against the command line: the same files, the same
fit, sweeps that agree on threads and on a Dask cluster, and the documented
exceptions with the command line's messages."""

import json
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import soillab

EXE = os.environ["SOILLAB_EXE"]
LIB = os.environ["SOILLAB_LIB_32B"]
LIB64 = os.environ["SOILLAB_LIB_64"]
HARDENING = os.environ["SOILLAB_HARDENING"]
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


def test_a_repeat_block_from_a_dict_equals_the_command_line(lib):
    path = {"name": "cycles", "p0": 100,
            "stages": [{"repeat": 2, "stages": [{"steps": 5, "strain": {"11": -0.1}, "hold": {"p'": 100}},
                                                {"steps": 5, "strain": {"11": 0.1}, "hold": {"p'": 100}}]}]}
    r, _ = run_both_ways(lib, path, "repeat")
    assert list(r["stage"][1:]) == [1] * 5 + [2] * 5 + [3] * 5 + [4] * 5


def comparable(fit):
    fit = dict(fit)
    for key in ("seconds", "command", "experiment"):
        fit.pop(key, None)
    return fit


def test_a_fit_from_the_module_equals_fit_json(lib):
    out = work("fit")
    experiment = os.path.join(EXAMPLES, "fit", "experiment.json")
    free = {"G": (1000, 50000), "nu": (0.05, 0.45), "C": (0, 50), "Phi": (15, 45), "Psi": (0, 20)}
    f = lib.fit(experiment, "MC", fixed={"Tens": 5}, free=free, out=os.path.join(out, "module"))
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
    # The data paths of a dict are relative to the current folder.
    with open(experiment) as j:
        as_dict = json.load(j)
    for t in as_dict["tests"]:
        t["data"] = os.path.join(EXAMPLES, "fit", t["data"])
    assert comparable(lib.fit(as_dict, "MC", fixed={"Tens": 5}, free=free))["parameters"] == expected["parameters"]


BASE = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 5, "Tens": 5}


def test_a_threaded_sweep_equals_the_serial_one_and_failures_are_rows(lib):
    vary = {"Phi": np.linspace(20, 40, 41), "nu": [0.2, 0.3, 0.6]}  # nu = 0.6 is refused by the model
    serial = soillab.sweep(lib, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=50, threads=1)
    threaded = soillab.sweep(lib, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=50, threads=0)
    assert len(serial) == 123
    assert serial.equals(threaded)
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


def test_the_dask_sweep_equals_the_threaded_one(lib):
    vary = {"Phi": np.linspace(20, 40, 9), "nu": [0.3, 0.6]}
    threaded = soillab.sweep(lib, "triaxial", "MC", BASE, vary=vary, p0=100, strain=0.1, steps=40)
    distributed = soillab.dask_sweep(LIB, "triaxial", "MC", BASE, vary=vary, workers=2, p0=100, strain=0.1, steps=40)
    assert distributed.equals(threaded)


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
    with pytest.raises(soillab.InputError, match="unknown option 'p00' of the triaxial test"):
        lib.triaxial("MC", MC, p00=100)
    with pytest.raises(soillab.InputError, match="cannot load library"):
        soillab.Library(os.path.join(WORK, "no_such_library.so"))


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
    r = fixture.isotropic("Hardening", HARDENING_PARAMS, p0=100, p=1500, steps=50, log_dir=work("hardening"))
    assert r.units["pc"] == "kPa" and r.columns[-3:] == ["iterations", "pc", "e"]
    # On the normal compression line pc is p', and ln(1 + e) falls by lambda ln(p'/p0).
    assert np.allclose(r["pc"], r["p'"], rtol=1e-11)
    assert np.allclose(r["e"], 1.8 * (r["p'"] / 100) ** -0.1 - 1, rtol=1e-12)
    assert r["iterations"][0] == 0 and 1 <= r["iterations"][1:].max() <= 8
    # A sweep gives each state variable after the last step.
    t = soillab.sweep(fixture, "isotropic", "Hardening", HARDENING_PARAMS, vary={"lambda": [0.1, 0.2]}, p0=100,
                      p=400, steps=20, log_dir=work("hardening_sweep"))
    assert np.allclose(t["e"], 1.8 * 4.0 ** -np.array([0.1, 0.2]) - 1, rtol=1e-12)
    assert np.allclose(t["pc"], 400, rtol=1e-11)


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
