"""soillab.fem: soilfem's runs from Python give what the command line gives,
and say so, as a soillab.Error, where the extension is not built."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import soillab
import soillab.fem as fem

LIB = os.environ["SOILFEM_LIB"]
TRESCA = {"G": 1000, "nu": 0.3, "C": 1, "Phi": 0, "Psi": 0, "Tens": 1000}


def test_footing_from_python_matches_its_files(tmp_path):
    r = fem.footing(LIB, "MC", TRESCA, out=str(tmp_path), mesh="coarse", plot=False)
    assert r["status"] == 0
    with open(tmp_path / "footing.json") as f:
        meta = json.load(f)
    assert r["metadata"]["collapse"] == meta["collapse"]
    assert r["curve"]["pressure"][-1] == meta["collapse"]["pressure"]
    assert r["points"]["sig"].shape == (meta["mesh"]["gauss_points"], 6)
    assert r["nodes"].shape == (meta["mesh"]["nodes"], 2)
    footing_nodes = (r["nodes"][:, 1] == 0) & (r["nodes"][:, 0] <= 0.5)
    assert np.allclose(r["displacement"][footing_nodes, 1], -r["curve"]["settlement"][-1], rtol=1e-12)


@pytest.mark.parametrize("params,options,message", [
    ({"G": 1000}, {}, "parameters not given"),
    (TRESCA, {"colour": 1}, "unknown option 'colour' of footing"),
    (TRESCA, {"width": "1"}, "width must be a number"),
])
def test_bad_input_is_soillab_input_error(tmp_path, params, options, message):
    with pytest.raises(soillab.InputError, match=message):
        fem.footing(LIB, "MC", params, out=str(tmp_path), **options)


def test_without_the_extension_import_works_and_says_so(tmp_path):
    package = os.path.dirname(soillab.__file__)
    copy = tmp_path / "soillab"
    shutil.copytree(package, copy, ignore=shutil.ignore_patterns("_soilfem*"))
    code = ("import soillab, soillab.fem as fem\n"
            "assert not fem.available()\n"
            "try:\n"
            "    fem.footing('x.so', 'MC', {})\n"
            "except soillab.Error as e:\n"
            "    assert isinstance(e, fem.HostNotBuilt), type(e)\n"
            "    print(e)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert done.returncode == 0, done.stderr
    assert "soilfem is not built here" in done.stdout
