"""The checks from Python: Library.verify, .tangent, .probe and .check give
their results as values, as the command line's verify, tangent, probe and
check find them."""

import os
import shutil

import soillab

WORK = os.environ["SOILLAB_WORK_DIR"]
HARDENING = os.environ["SOILLAB_HARDENING"]
EXAMPLE = os.environ["SOILLAB_EXAMPLE_PLUGIN"]

# kappa, lambda, M, nu, e0, pc0, Tangent (the continuum one), grid, nStat.
FIXTURE = [0.02, 0.1, 1.0, 0.25, 0.8, 0, 1, 0, 0]
CLAY = {"kappa": 0.02, "lambda": 0.2, "M": 1.2, "nu": 0.25, "e0": 1.1, "pc0": 0}


def folder(name):
    path = os.path.join(WORK, "checks_" + name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def variant(name):
    return os.path.join(os.path.dirname(HARDENING), "soillab_hardening_%s.so" % name)


def test_tangent_says_which_tangent_the_model_gives():
    lib = soillab.Library(HARDENING)
    continuum = lib.tangent("Hardening", FIXTURE, p0=100, strain=0.05, steps=50, out=folder("tangent_fixture"))
    assert continuum["passed"] and continuum["claims_tangent"]
    assert continuum["kind"] == "continuum"
    assert "converges, but linearly" in continuum["meaning"]
    assert len(continuum["steps"]) == 50
    first = continuum["steps"][0]
    assert first["consistent"]["difference"] > 0.1 > 1e-4 > first["continuum"]["difference"]
    consistent = soillab.Library(EXAMPLE).tangent("MCC", CLAY, p0=100, strain=0.1, steps=10,
                                                  out=folder("tangent_example"))
    assert consistent["passed"] and consistent["kind"] == "consistent"


def test_probe_gives_every_finding_and_one_entry_per_kind():
    result = soillab.Library(variant("reads_state")).probe("Hardening", FIXTURE, out=folder("probe_reads_state"))
    assert not result["passed"]
    assert result["findings"] == 1
    assert [k["kind"] for k in result["kinds"]] == ["reads_on_entry"]
    assert result["kinds"][0]["first_case"] == "entry: TaskStress with StateVar filled on entry"
    found = [f for c in result["cases"] for f in c["findings"]]
    assert found[0]["text"].startswith("TaskStress reads StateVar on entry: at the base state")
    clean = soillab.Library(variant("shear")).probe("Hardening", FIXTURE, out=folder("probe_shear"))
    assert clean["passed"] and clean["findings"] == 0 and clean["kinds"] == []


def test_verify_gives_each_check_with_its_limit_and_where():
    out = folder("verify")
    result = soillab.Library(HARDENING).verify("Hardening", FIXTURE, out=out)
    assert result["passed"]
    checks = result["libraries"][0]["checks"]
    assert len(checks) == 13
    rotated = [c for c in checks if c["check"].endswith("in rotated axes")]
    assert len(rotated) == 4 and all(c["passed"] and c["against"] == "in rotated axes" for c in rotated)
    assert os.path.isfile(os.path.join(out, "verify.json"))


def test_check_runs_the_three():
    out = folder("check")
    result = soillab.Library(variant("reads_state")).check("Hardening", FIXTURE, p0=100, strain=0.05, steps=20, out=out)
    assert not result["passed"]
    assert result["verify"]["passed"] and result["tangent"]["passed"] and not result["probe"]["passed"]
    assert result["tangent"]["kind"] == "continuum"
    assert result["probe"]["kinds"][0]["kind"] == "reads_on_entry"
    assert "check: 1 of 3 do not pass" in result["table"]
    for name in ("verify.json", "probe.json", "triaxial_drained_compression_Hardening_tangent.csv"):
        assert os.path.isfile(os.path.join(out, name)), name
