"""The example Modified Cam-Clay plug-in through the Python module, against
its closed forms: the normal compression line, the drained critical state
and the undrained end point (no volume change, normally consolidated).
Along any path the model keeps e = e0 - kappa ln(p'/p'0) - (lambda - kappa)
ln(pc/pc0); at the critical state q = M p' and pc = 2 p'."""

import math
import os

import numpy as np

import soillab

MCC = os.environ["SOILLAB_EXAMPLE_PLUGIN"]
WORK = os.environ["SOILLAB_WORK_DIR"]
CLAY = {"kappa": 0.02, "lambda": 0.2, "M": 1.2, "nu": 0.25, "e0": 1.1, "pc0": 0}
P0 = 100.0


def log_dir(name):
    path = os.path.join(WORK, "python_example_" + name)
    os.makedirs(path, exist_ok=True)
    return path


def on_the_state_line(r):
    k, l = CLAY["kappa"], CLAY["lambda"]
    return np.allclose(r["e"], CLAY["e0"] - k * np.log(r["p'"] / P0) - (l - k) * np.log(r["pc"] / P0),
                       rtol=0, atol=1e-12)


def test_isotropic_compression_follows_the_normal_compression_line():
    r = soillab.Library(MCC).isotropic("MCC", CLAY, p0=P0, p=400, steps=50, log_dir=log_dir("ncl"))
    assert np.allclose(r["e"], CLAY["e0"] - CLAY["lambda"] * np.log(r["p'"] / P0), rtol=0, atol=1e-12)
    assert np.allclose(r["pc"], r["p'"], rtol=1e-12)
    assert math.isclose(r["p'"][-1], 400, rel_tol=1e-11)


def test_drained_triaxial_ends_on_the_critical_state_line():
    r = soillab.Library(MCC).triaxial("MCC", CLAY, p0=P0, strain=2, steps=200, log_dir=log_dir("drained"))
    assert on_the_state_line(r)
    p, q, pc = r["p'"][-1], r["q"][-1], r["pc"][-1]
    assert math.isclose(q / p, CLAY["M"], rel_tol=1e-6)
    assert math.isclose(p, 3 * P0 / (3 - CLAY["M"]), rel_tol=1e-6)
    assert math.isclose(pc, 2 * p, rel_tol=1e-6)


def test_undrained_end_point_is_the_closed_form():
    path = {"name": "constant_volume", "p0": P0,
            "stages": [{"steps": 600, "strain": {"11": -0.6, "22": 0.3, "33": 0.3}}]}
    r = soillab.Library(MCC).run(path, "MCC", CLAY, log_dir=log_dir("undrained"))
    p_f = P0 / 2 ** ((CLAY["lambda"] - CLAY["kappa"]) / CLAY["lambda"])
    assert math.isclose(r["p'"][-1], p_f, rel_tol=1e-9)
    assert math.isclose(r["q"][-1], CLAY["M"] * p_f, rel_tol=1e-9)
    assert math.isclose(r["pc"][-1], 2 * p_f, rel_tol=1e-9)
    assert np.all(r["e"] == CLAY["e0"])
