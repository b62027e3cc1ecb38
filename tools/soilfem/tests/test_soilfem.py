"""soilfem through its command line: the footing against Prandtl and an
elastic reference, two processes against one, a thick cylinder against
Lame's closed form, the VTU read back, a Gauss point's record replayed,
a hardening model that is not ours, bad problem files and exit statuses."""

import csv
import json
import math
import os
import shutil
import signal
import subprocess
import time

import meshio
import numpy as np
import pytest

SOILFEM = os.environ["SOILFEM"]
SOILLAB = os.environ["SOILLAB"]
LIB = os.environ["SOILFEM_LIB"]
HARDENING = os.environ["SOILFEM_HARDENING"]
DATA = os.path.join(os.path.dirname(__file__), "data")
ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1",
           OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", OMPI_MCA_rmaps_base_oversubscribe="1")

TRESCA = ["--model", "MC", "--set", "G=1000", "--set", "nu=0.3", "--set", "C=1", "--set", "Phi=0",
          "--set", "Psi=0", "--set", "Tens=1000"]
ELASTIC = ["--model", "MC", "--set", "G=1000", "--set", "nu=0.3", "--set", "C=1e6", "--set", "Phi=0",
           "--set", "Psi=0", "--set", "Tens=1e6", "--settlement", "0.001", "--steps", "1"]
PRANDTL_NC = 2 + math.pi
# The coarse mesh's stated tolerance on Nc: at most 5 % above, 1 % below.
COARSE_ABOVE, COARSE_BELOW = 0.05, 0.01


def soilfem(*args, cwd=None, mpi=0):
    command = [SOILFEM, *args, "--quiet", "--no-plot"]
    if mpi:
        command = ["mpiexec", "-n", str(mpi)] + command
    return subprocess.run(command, capture_output=True, text=True, env=ENV, cwd=cwd)


def footing(tmp, name, *args, mpi=0, lib=LIB):
    done = soilfem("footing", "--lib", lib, *args, "--out", str(tmp), "--name", name, mpi=mpi)
    assert done.returncode == 0, done.stderr
    with open(tmp / f"{name}.json") as f:
        meta = json.load(f)
    with open(tmp / f"{name}.csv") as f:
        rows = list(csv.DictReader(f))
    return meta, rows


@pytest.fixture(scope="module")
def tresca(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("tresca")
    return tmp, *footing(tmp, "tresca", *TRESCA, "--mesh", "coarse")


def test_tresca_footing_reaches_prandtl(tresca):
    _, meta, rows = tresca
    collapse = meta["collapse"]
    assert collapse["found"]
    assert collapse["closed_form"] == pytest.approx(PRANDTL_NC, rel=1e-12)
    assert -COARSE_BELOW < collapse["difference"] < COARSE_ABOVE
    assert collapse["pressure"] == pytest.approx(float(rows[-1]["pressure [F/L^2]"]), rel=1e-12)
    # A strip: the load is per unit length, the pressure over the width 1.
    assert collapse["load"] == pytest.approx(collapse["pressure"], rel=1e-12)
    assert meta["K0"] == 1.0
    assert meta["solver"]["method"] == "anderson"
    assert list(rows[0]) == ["step", "settlement [L]", "load [F/L]", "pressure [F/L^2]", "iterations",
                             "residual [-]", "plastic points", "stress calls"]
    loads = [float(r["load [F/L]"]) for r in rows]
    assert all(b >= a * (1 - 1e-9) for a, b in zip(loads, loads[1:])), "the load falls under displacement control"


def test_soft_soil_footing_goes_on_until_collapse(tmp_path):
    # G = 10 collapses near 0.8 B: past the first stretch of 0.1 B the run goes on until the load stops rising.
    soft = [a if a != "G=1000" else "G=10" for a in TRESCA]
    meta, rows = footing(tmp_path, "soft", *soft, "--mesh", "coarse")
    collapse = meta["collapse"]
    assert collapse["found"] and meta["end"] == "collapse"
    assert collapse["settlement"] > 0.2 and meta["options"]["settlement"] is None
    assert -COARSE_BELOW <= collapse["difference"] <= COARSE_ABOVE
    assert float(rows[-1]["settlement [L]"]) == pytest.approx(collapse["settlement"], rel=1e-12)


def test_settlement_short_of_collapse_said_plainly(tmp_path):
    done = soilfem("footing", "--lib", LIB, *TRESCA, "--mesh", "coarse", "--settlement", "0.002", "--steps", "4",
                   "--out", str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert "NO COLLAPSE by settlement 0.002" in done.stdout
    collapse = json.loads((tmp_path / "footing.json").read_text())["collapse"]
    assert not collapse["found"] and collapse["difference"] is None
    assert "not a collapse load" in collapse["note"]
    assert collapse["difference_at_end"] == pytest.approx(collapse["pressure"] / PRANDTL_NC - 1, rel=1e-12)
    assert collapse["difference_at_end"] < -0.1


def test_no_tension_and_no_initial_stress_hinted(tmp_path):
    # A weightless soil without cohesion, tension or surcharge has no strength: no step converges.
    done = soilfem("footing", "--lib", LIB, "--model", "MC", "--props", "1000,0.3,0,30,30,0", "--mesh", "coarse",
                   "--max-iterations", "5", "--out", str(tmp_path))
    assert done.returncode == 6, done.stdout + done.stderr
    assert "hint: no tension and no initial stress: add a surcharge or Tens > 0" in done.stdout
    meta = json.loads((tmp_path / "footing.json").read_text())
    assert meta["steps"] == 0 and meta["collapse"]["difference"] is None and meta["collapse"]["pressure"] is None
    assert meta["hint"].startswith("no tension and no initial stress")


def test_elastic_footing_against_a_fine_reference(tmp_path):
    reference = float(footing(tmp_path, "fine", *ELASTIC, "--mesh", "fine")[1][-1]["load [F/L]"])
    cases = [("medium_tri6", ["--mesh", "medium"], 2e-3), ("coarse_quad8", ["--mesh", "coarse", "--element", "quad8"], 6e-3)]
    for name, args, tolerance in cases:
        load = float(footing(tmp_path, name, *ELASTIC, *args)[1][-1]["load [F/L]"])
        assert load == pytest.approx(reference, rel=tolerance), name
        # Above the fine mesh's: a coarser mesh is stiffer.
        assert load > reference, name
    again = float(footing(tmp_path, "fine_again", *ELASTIC, "--mesh", "fine")[1][-1]["load [F/L]"])
    assert again == pytest.approx(reference, rel=1e-9)


def test_two_processes_equal_one(tresca, tmp_path):
    _, one, one_rows = tresca
    two, two_rows = footing(tmp_path, "tresca2", *TRESCA, "--mesh", "coarse", mpi=2)
    assert two["processes"] == 2
    assert len(two_rows) == len(one_rows)
    assert two["collapse"]["pressure"] == pytest.approx(one["collapse"]["pressure"], rel=1e-4)


def test_threads_equal_one(tresca, tmp_path):
    # Each thread's material points went through TaskInitState for the
    # points they call: our model keeps what TaskInitState stores in Props.
    _, one, one_rows = tresca
    three, three_rows = footing(tmp_path, "tresca3", *TRESCA, "--mesh", "coarse", "--threads", "3")
    assert len(three_rows) == len(one_rows)
    assert three["collapse"]["pressure"] == pytest.approx(one["collapse"]["pressure"], rel=1e-6)


def test_thick_cylinder_against_lame(tmp_path):
    shutil.copy(os.path.join(DATA, "cylinder.geo"), tmp_path)
    subprocess.run(["gmsh", "-2", "-order", "2", "-format", "msh41", "cylinder.geo", "-o", "cylinder.msh"],
                   cwd=tmp_path, check=True, capture_output=True)
    g, nu, p, a, b = 1000.0, 0.3, 10.0, 1.0, 2.0
    problem = {
        "mesh": "cylinder.msh",
        "axisymmetric": True,
        "materials": {"ring": {"library": LIB, "model": "MC",
                               "parameters": {"G": g, "nu": nu, "C": 1e6, "Phi": 0, "Psi": 0, "Tens": 1e6}}},
        "boundaries": {"bottom": "rollers y", "top": "rollers y", "inner": {"pressure": p}},
        "stages": [{"steps": 1}],
    }
    (tmp_path / "cylinder.json").write_text(json.dumps(problem))
    done = soilfem("run", "cylinder.json", "--out", "out", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    mesh = meshio.read(tmp_path / "out" / "cylinder_vtu" / "cylinder_0001_mesh.vtu")
    r = mesh.points[:, 0]
    u = mesh.point_data["displacement"][:, 0]
    e = 2 * g * (1 + nu)
    # Lame, plane strain along the axis: u_r = (1 + nu) p a^2 / (E (b^2 - a^2)) ((1 - 2 nu) r + b^2 / r).
    exact = (1 + nu) * p * a * a / (e * (b * b - a * a)) * ((1 - 2 * nu) * r + b * b / r)
    assert np.max(np.abs(u - exact)) < 1e-4 * np.max(exact)
    points = meshio.read(tmp_path / "out" / "cylinder_vtu" / "cylinder_0001_points.vtu")
    rp = points.points[:, 0]
    # The hoop stress, compression negative inside: sig_theta = A (1 + b^2 / r^2) in tension.
    hoop = p * a * a / (b * b - a * a) * (1 + b * b / rp ** 2)
    assert np.max(np.abs(points.point_data["sig33"].ravel() - hoop)) < 2e-3 * p


def test_slope_by_strength_reduction(tmp_path):
    # 2:1, C/(gamma H) = 0.05, Phi = 20, Psi = 0: 1.4 by strength reduction, 1.38 by Bishop and Morgenstern.
    done = soilfem("slope", "--lib", LIB, "--model", "MC", "--props", "10000,0.3,10,20,0,1000", "--mesh", "coarse",
                   "--height", "10", "--ratio", "2", "--gamma", "20", "--out", str(tmp_path))
    assert done.returncode == 0, done.stderr
    meta = json.loads((tmp_path / "slope.json").read_text())
    fos, fails = meta["factor_of_safety"], meta["first_failing_factor"]
    assert abs(fos - 1.4) <= 0.05
    assert 0 < fails - fos <= 0.005
    with open(tmp_path / "slope.csv") as f:
        trials = list(csv.DictReader(f))
    assert len(trials) == meta["steps"]
    converged = {float(t["factor [-]"]): t["converged [-]"] == "1" for t in trials}
    assert converged[fos] and not converged[fails]
    # Every factor below the factor of safety that was tried converged, every one above failed.
    assert all(ok == (factor <= fos) for factor, ok in converged.items())


def test_slope_angle_is_the_ratio(tmp_path):
    args = ["slope", "--lib", LIB, "--model", "MC", "--props", "10000,0.3,10,20,0,1000", "--mesh", "coarse"]
    by_ratio = soilfem(*args, "--ratio", "2", "--out", str(tmp_path / "ratio"))
    by_angle = soilfem(*args, "--angle", str(math.degrees(math.atan(0.5))), "--out", str(tmp_path / "angle"))
    assert by_ratio.returncode == by_angle.returncode == 0, by_angle.stderr
    ratio, angle = (json.loads((tmp_path / d / "slope.json").read_text()) for d in ("ratio", "angle"))
    assert angle["options"]["ratio"] == pytest.approx(2, rel=1e-12)
    assert angle["factor_of_safety"] == pytest.approx(ratio["factor_of_safety"], abs=1e-9)
    both = soilfem(*args, "--angle", "30", "--ratio", "2", "--out", str(tmp_path / "both"))
    assert both.returncode == 2 and "excludes" in both.stderr


def test_vtu_read_back(tresca):
    tmp, meta, rows = tresca
    with open(tmp / "tresca.pvd") as f:
        series = f.read()
    last = len(rows)
    assert f"tresca_vtu/tresca_{last:04d}_points.vtu" in series
    mesh = meshio.read(tmp / "tresca_vtu" / f"tresca_{last:04d}_mesh.vtu")
    assert mesh.cells[0].type == "triangle6"
    assert len(mesh.cells[0].data) == meta["mesh"]["elements"]
    assert len(mesh.points) == meta["mesh"]["nodes"]
    settlement = float(rows[-1]["settlement [L]"])
    footing_nodes = (mesh.points[:, 1] == 0) & (mesh.points[:, 0] <= 0.5)
    assert np.allclose(mesh.point_data["displacement"][footing_nodes, 1], -settlement, rtol=1e-12)
    points = meshio.read(tmp / "tresca_vtu" / f"tresca_{last:04d}_points.vtu")
    assert len(points.points) == meta["mesh"]["gauss_points"]
    d = points.point_data
    p = -(d["sig11"] + d["sig22"] + d["sig33"]) / 3
    assert np.allclose(d["p'"], p, rtol=1e-12, atol=1e-12)
    assert int(d["iPlastic"].astype(bool).sum()) == int(rows[-1]["plastic points"])
    # Tresca: q is at most 2 C, where the intermediate stress is at an extreme.
    assert np.max(d["q"]) < 2.0 * (1 + 1e-9)


def test_record_replayed_by_soillab(tmp_path):
    done = soilfem("footing", "--lib", LIB, *TRESCA, "--mesh", "coarse", "--settlement", "0.004", "--steps", "4",
                   "--record", "1:2", "--out", str(tmp_path), "--name", "rec")
    assert done.returncode == 0, done.stderr
    record = tmp_path / "rec_record.jsonl"
    lines = record.read_text().splitlines()
    calls = [json.loads(line)["in"] for line in lines[1:]]
    assert [c["IDTask"] for c in calls[:3]] == [4, 5, 1], "TaskStateCount, TaskAttributes, TaskInitState first"
    assert all(c["iElement"] == 1 and c["iPoint"] == 2 for c in calls)
    # The step's start state in every TaskStress of a step: committed only when the step converged.
    stress = [c for c in calls if c["IDTask"] == 2]
    assert len(stress) > 4
    for a, b in zip(stress, stress[1:]):
        if a["iStep"] == b["iStep"]:
            assert a["SigStart"] == b["SigStart"]
    replay = subprocess.run([SOILLAB, "replay", str(record), "--lib", LIB], capture_output=True, text=True, env=ENV)
    assert replay.returncode == 0, replay.stdout + replay.stderr


def test_hardening_model_not_ours(tmp_path):
    meta, rows = footing(tmp_path, "hardening", "--model", "Hardening", "--set", "kappa=0.01",
                         "--set", "lambda=0.1", "--set", "M=1", "--set", "nu=0.3", "--set", "e0=1", "--set", "pc0=100",
                         "--set", "Tangent=1", "--set", "grid=0", "--set", "nStat=0", "--surcharge", "50",
                         "--mesh", "coarse", "--settlement", "0.02", lib=HARDENING)
    # A model not ours: K0 0.5, the model's tangent, and its state variables in the VTU.
    assert meta["K0"] == 0.5
    assert meta["solver"]["method"] == "newton"
    assert meta["collapse"]["closed_form"] is None
    assert float(rows[0]["pressure [kPa]"]) > 50
    points = meshio.read(tmp_path / "hardening_vtu" / f"hardening_{len(rows):04d}_points.vtu")
    pc = points.point_data["pc"].ravel()
    plastic = points.point_data["iPlastic"].ravel() != 0
    assert plastic.any()
    assert np.all(np.isfinite(pc)) and np.max(np.abs(pc[plastic] - 100)) > 1, "pc moves from pc0 where the soil yields"
    e = points.point_data["e"].ravel()
    assert np.all(e > 0) and np.ptp(e) > 0


@pytest.fixture(scope="module")
def strip_mesh(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("strip")
    shutil.copy(os.path.join(DATA, "strip.geo"), tmp)
    subprocess.run(["gmsh", "-2", "-order", "2", "-format", "msh41", "strip.geo", "-o", "strip.msh"],
                   cwd=tmp, check=True, capture_output=True)
    return tmp / "strip.msh"


# Above the Tresca soil's collapse: the pressure the load factor scales.
STRIP_PRESSURE = 6.0


def run_strip(tmp, strip_mesh, name, stage, boundaries=None, solver=None, mpi=0):
    """A flexible smooth strip (half of it) under a uniform pressure on a weightless Tresca soil."""
    shutil.copy(strip_mesh, tmp)
    problem = {"mesh": "strip.msh",
               "materials": {"soil": {"library": LIB, "model": "MC",
                                      "parameters": {"G": 1000, "nu": 0.3, "C": 1, "Phi": 0, "Psi": 0, "Tens": 1000}}},
               "boundaries": {"base": "fixed", "side": "rollers x", "axis": "rollers x",
                              "loaded": {"pressure": STRIP_PRESSURE}, **(boundaries or {})},
               "stages": [{"steps": 20, **stage}]}
    if solver:
        problem["solver"] = solver
    (tmp / f"{name}.json").write_text(json.dumps(problem))
    return soilfem("run", f"{name}.json", "--out", "out", cwd=tmp, mpi=mpi)


def strip_outputs(tmp, name):
    meta = json.loads((tmp / "out" / f"{name}.json").read_text())
    with open(tmp / "out" / f"{name}.csv") as f:
        return meta, list(csv.DictReader(f))


def test_pressure_strip_collapses_near_prandtl(tmp_path, strip_mesh):
    # Prandtl's mechanism holds for a uniform pressure on a smooth strip: 2 + pi C.
    found = {}
    for control, criterion in [("load", "the load could not be raised at the smallest step"),
                               ("arc-length", "the load rose less than 0.1 % over the last 5 converged steps")]:
        done = run_strip(tmp_path, strip_mesh, control, {"control": control})
        assert done.returncode == 0, done.stdout + done.stderr
        assert "collapse at load factor" in done.stdout, control
        meta, rows = strip_outputs(tmp_path, control)
        collapse = meta["collapse"]
        assert meta["end"] == "collapse" and collapse["found"], control
        assert collapse["criterion"] == criterion
        assert collapse["pressures"]["loaded"] == pytest.approx(STRIP_PRESSURE * collapse["load_factor"], rel=1e-12)
        # The last converged step's load factor, which the stage time counts from 0 to 1 here.
        assert collapse["load_factor"] == pytest.approx(float(rows[-1]["stage time [-]"]), rel=1e-12)
        assert -COARSE_BELOW < collapse["pressures"]["loaded"] / PRANDTL_NC - 1 < COARSE_ABOVE, control
        factors = [float(r["stage time [-]"]) for r in rows]
        assert all(b > a for a, b in zip(factors, factors[1:]))
        found[control] = collapse
    # Load control's collapse is the attempt beyond it that fails at the smallest step.
    beyond = found["load"]["beyond"]
    assert beyond["iterations"] == 500 and beyond["reason"] == "DIVERGED_MAX_IT"
    assert beyond["from"] == pytest.approx(found["load"]["load_factor"], rel=1e-12)
    assert "beyond" not in found["arc-length"]
    assert found["arc-length"]["load_factor"] == pytest.approx(found["load"]["load_factor"], rel=5e-3)
    # Arc length decides its steps from global norms: the same on two processes.
    done = run_strip(tmp_path, strip_mesh, "arc2", {"control": "arc-length"}, mpi=2)
    assert done.returncode == 0, done.stderr
    two, two_rows = strip_outputs(tmp_path, "arc2")
    assert two["processes"] == 2
    assert len(two_rows) == len(strip_outputs(tmp_path, "arc-length")[1])
    assert two["collapse"]["load_factor"] == pytest.approx(found["arc-length"]["load_factor"], rel=1e-4)


# (what, the stage, other boundaries, the solver, the status, the message).
STRIP_ENDS = [
    ("below the collapse", {"load": 0.5, "control": "arc-length"}, None, None, 0, " steps, 1 stages\n"),
    ("the first step fails", {"load": 1e4}, None, {"max_iterations": 3}, 6,
     "the global iteration failed at the smallest step"),
    ("arc length against a prescribed displacement", {"control": "arc-length"},
     {"free": {"displacement": {"y": -0.01}}}, None, 2,
     "stages[0].control: \"arc-length\" is for pressures and gravity"),
    ("an unknown control", {"control": "arc"}, None, None, 2,
     "stages[0].control: 'arc' is not a control; allowed: \"load\", \"arc-length\""),
]


@pytest.mark.parametrize("what,stage,boundaries,solver,status,message", STRIP_ENDS, ids=[e[0] for e in STRIP_ENDS])
def test_pressure_strip_ends(tmp_path, strip_mesh, what, stage, boundaries, solver, status, message):
    done = run_strip(tmp_path, strip_mesh, what.split()[0], stage, boundaries, solver)
    assert done.returncode == status, done.stdout + done.stderr
    assert message in done.stdout + done.stderr
    if status == 2:
        assert not (tmp_path / "out" / f"{what.split()[0]}.json").exists()
        return
    meta, rows = strip_outputs(tmp_path, what.split()[0])
    assert meta["collapse"]["found"] is False and meta["collapse"]["criterion"] is None
    assert meta["end"] == ("reached" if status == 0 else "failed")
    assert len(rows) == meta["steps"]
    if status == 0:
        assert float(rows[-1]["stage time [-]"]) == pytest.approx(1.0, rel=1e-12)
        assert meta["collapse"]["load_factor"] == pytest.approx(0.5, rel=1e-12)
    else:
        assert not rows and meta["failure"]["iterations"] == 3


DELETE = object()
# (where in the good problem file, the value put there or DELETE, the message).
BAD_PROBLEMS = [
    (("materials",), DELETE, "materials: is required"),
    (("mesh",), DELETE, "mesh: is required"),
    (("colour",), 1, "colour: unknown key; allowed: axisymmetric, boundaries"),
    (("materials", "sand"), None, "materials.sand: must be an object"),
    (("materials", "ring", "library"), DELETE, "materials.ring.library: is required"),
    (("materials", "ring", "props"), DELETE, "materials.ring: give the parameters once"),
    (("materials", "sand"), {"library": LIB, "model": "MC", "props": [1000, 0.3, 1, 0, 0, 1]},
     "materials.sand: the mesh has no 2-D physical group"),
    (("materials", "ring", "unit_weight"), -1, "materials.ring.unit_weight: must be 0 or more"),
    (("materials", "ring", "model"), "Cam", "materials.ring: "),
    (("boundaries", "inner"), "glued", "boundaries.inner: 'glued' is not a condition; allowed: \"fixed\""),
    (("boundaries", "rim"), "fixed", "boundaries.rim: the mesh has no 1-D physical group"),
    (("boundaries", "inner", "pressure"), "10", "boundaries.inner.pressure: must be a number"),
    (("boundaries", "inner", "displacement"), {"z": 1}, "boundaries.inner.displacement.z: unknown key"),
    (("stages",), [{"steps": 0}], "stages[0].steps: must be a whole number from 1 to 1000000"),
    (("stages",), [{"gravity": 2}], "stages[0].gravity: must be from 0 to 1"),
    (("solver",), {"tolerance": 0}, "solver.tolerance: must be above 0"),
    (("mesh",), "nosuch.msh", "mesh: 'nosuch.msh' does not exist (it is read beside the problem file)"),
    (("mesh",), os.path.join(DATA, "cylinder.geo"),
     f"mesh: '{os.path.join(DATA, 'cylinder.geo')}' is not a .msh file: mesh a geometry first"),
    (("materials", "ring", "library"), "nosuch.so",
     "materials.ring.library: no library 'nosuch.so' beside the problem file ("),
    (("materials", "ring", "library"), "/nonexistent/lib.so", "materials.ring.library: '/nonexistent/lib.so' does not"),
]


@pytest.fixture(scope="module")
def cylinder_mesh(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("cylinder")
    shutil.copy(os.path.join(DATA, "cylinder.geo"), tmp)
    subprocess.run(["gmsh", "-2", "-order", "2", "-format", "msh41", "cylinder.geo", "-o", "cylinder.msh"],
                   cwd=tmp, check=True, capture_output=True)
    return tmp / "cylinder.msh"


@pytest.mark.parametrize("where,value,message", BAD_PROBLEMS, ids=[b[2][:40] for b in BAD_PROBLEMS])
def test_bad_problem_files_refused(tmp_path, cylinder_mesh, where, value, message):
    shutil.copy(cylinder_mesh, tmp_path)
    problem = {"mesh": "cylinder.msh", "axisymmetric": True,
               "materials": {"ring": {"library": LIB, "model": "MC", "props": [1000, 0.3, 1e6, 0, 0, 1e6]}},
               "boundaries": {"bottom": "rollers y", "inner": {"pressure": 1}}}
    place = problem
    for key in where[:-1]:
        place = place[key]
    if value is DELETE:
        del place[where[-1]]
    else:
        place[where[-1]] = value
    (tmp_path / "p.json").write_text(json.dumps(problem))
    done = soilfem("run", "p.json", "--out", "out", cwd=tmp_path)
    assert done.returncode == 2, done.stdout + done.stderr
    assert "p.json: " + message in done.stderr
    assert not (tmp_path / "out" / "p.json").exists()


def test_interrupt_keeps_whole_files(tmp_path):
    command = [SOILFEM, "footing", "--lib", LIB, *TRESCA, "--quiet", "--no-plot", "--out", str(tmp_path)]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENV)
    second = tmp_path / "footing_vtu" / "footing_0002_points.vtu"
    deadline = time.monotonic() + 60
    while not second.exists() and run.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=60)
    if run.returncode == 0:
        pytest.skip("the run ended before the interrupt arrived")
    assert run.returncode == 130, err
    meta = json.loads((tmp_path / "footing.json").read_text())
    assert meta["end"] == "interrupted"
    with open(tmp_path / "footing.csv") as f:
        assert len(list(csv.DictReader(f))) == meta["steps"] >= 2
    assert not [p for p in tmp_path.rglob("*") if ".tmp" in p.name]
    meshio.read(tmp_path / "footing_vtu" / f"footing_{meta['steps']:04d}_points.vtu")


EXITS = [
    ("bad option", ["footing", "--lib", LIB, *TRESCA, "--mesh", "huge"], 2, "--mesh huge: choose coarse, medium or fine"),
    ("no library", ["footing", "--lib", "/nonexistent.so", *TRESCA], 2, "/nonexistent.so"),
    ("parameters refused", ["footing", "--lib", LIB, "--model", "MC", "--props", "1000,0.7,1,0,0,1000", "--mesh",
                            "coarse"], 3, "TaskInitState"),
    ("no convergence", ["footing", "--lib", LIB, *TRESCA, "--mesh", "coarse", "--max-iterations", "2"], 6,
     "the global iteration failed at the smallest step"),
    ("slope of a model not ours", ["slope", "--lib", HARDENING, "--model", "Hardening", "--props", "0.01,0.1,1,0.3,1,100,1,0,0"],
     2, "--reduce NAME"),
]


@pytest.mark.parametrize("what,args,status,message", EXITS, ids=[e[0] for e in EXITS])
def test_exit_statuses(tmp_path, what, args, status, message):
    done = soilfem(*args, "--out", str(tmp_path))
    assert done.returncode == status, done.stdout + done.stderr
    assert message in done.stdout + done.stderr
    if status == 6:
        meta = json.loads((tmp_path / "footing.json").read_text())
        assert meta["end"] == "failed" and meta["failure"]["iterations"] == 2
