"""Both faces go through one door: for a bad request of each job, the module
raises the exception the command line's exit status stands for, with the
message the command line prints."""

import os
import shutil
import subprocess

import pytest

import soillab
from soillab import _soillab as core

EXE = os.environ["SOILLAB_EXE"]
LIB = os.environ["SOILLAB_LIB_32B"]
WORK = os.environ["SOILLAB_WORK_DIR"]
EXAMPLES = os.environ["SOILLAB_EXAMPLES"]
EXPERIMENT = os.path.join(EXAMPLES, "fit", "experiment.json")

MC = {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5}
MC_SETS = [a for k, v in MC.items() for a in ("--set", "%s=%s" % (k, v))]
FREE = {"G": (1000, 50000), "nu": (0.05, 0.45), "C": (0, 50), "Phi": (15, 45), "Psi": (0, 20), "Xi": (1, 2)}
FREE_ARGS = [a for k, (lo, hi) in FREE.items() for a in ("--free", "%s=%s:%s" % (k, lo, hi))]

# The exit status the command line gives for each exception of the module.
STATUS = {soillab.InputError: 2, soillab.FitFailure: 1, soillab.ModelAbort: 3}


def folder(name):
    path = os.path.join(WORK, "faces_" + name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# (job, the module's call, the command line's arguments, the exception);
# the sweep, which the command line runs one set at a time, as the test of
# its first set.
CASES = [
    ("test", lambda lib, out: lib.triaxial("MC", {"G": 1000}, strain=0.1, steps=10),
     lambda out: ["triaxial", "--lib", LIB, "--model", "MC", "--set", "G=1000", "--strain", "0.1", "--steps", "10",
                  "--out", out], soillab.InputError),
    ("fit", lambda lib, out: lib.fit(EXPERIMENT, "MC", {"Tens": 5}, FREE, out=out),
     lambda out: ["fit", EXPERIMENT, "--lib", LIB, "--model", "MC", "--set", "Tens=5", *FREE_ARGS, "--out", out],
     soillab.InputError),
    ("sweep", lambda lib, out: soillab.sweep(lib, "triaxial", "MC", MC, vary={"Xi": [1, 2]}, log_dir=out),
     lambda out: ["triaxial", "--lib", LIB, "--model", "MC", *MC_SETS, "--set", "Xi=1", "--out", out],
     soillab.InputError),
    ("verify", lambda lib, out: core.verify([os.path.join(out, "missing.so")], out),
     lambda out: ["verify", "--lib", os.path.join(out, "missing.so"), "--out", out], soillab.InputError),
    ("tangent", lambda lib, out: core.tangent(LIB, "MC", MC, path_file=os.path.join(out, "missing.json"), out_dir=out),
     lambda out: ["tangent", "--lib", LIB, "--model", "MC", *MC_SETS, "--path", os.path.join(out, "missing.json"),
                  "--out", out], soillab.InputError),
    ("probe", lambda lib, out: core.probe(LIB, "MC", {"G": 1000}, out_dir=out),
     lambda out: ["probe", "--lib", LIB, "--model", "MC", "--set", "G=1000", "--out", out], soillab.InputError),
]


@pytest.mark.parametrize("job, module_call, arguments, error", CASES, ids=[c[0] for c in CASES])
def test_a_bad_request_ends_alike_from_both_faces(job, module_call, arguments, error):
    out = folder(job)
    with pytest.raises(soillab.Error) as raised:
        module_call(soillab.Library(LIB), out)
    assert type(raised.value) is error
    ran = subprocess.run([EXE, *arguments(out)], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert ran.returncode == STATUS[error]
    assert ran.stderr == "soillab: %s\n" % raised.value
    assert ran.stdout == ""
