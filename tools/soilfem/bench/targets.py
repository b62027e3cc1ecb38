"""soilfem's benchmark: the anchors and targets of the footing and the
slope, each run once, printed as a table with PASS or MISS. Prints; exits 1
only when a run fails outright (a target missed is reported, not fatal).

    SOILFEM=dist/linux-x86_64/soilfem SOILFEM_LIB=dist/linux-x86_64/soilmodels64.so \\
        python3 tools/soilfem/bench/targets.py [OUT]
"""

import json
import math
import os
import subprocess
import sys
import tempfile
import time

SOILFEM = os.environ["SOILFEM"]
LIB = os.environ["SOILFEM_LIB"]
ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1",
           OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", OMPI_MCA_rmaps_base_oversubscribe="1")
OUT = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="soilfem-bench-")


def mc(c, phi, psi=None):
    psi = phi if psi is None else psi
    return ["--model", "MC", "--set", "G=1000", "--set", "nu=0.3", "--set", f"C={c}", "--set", f"Phi={phi}",
            "--set", f"Psi={psi}", "--set", "Tens=1000"]


def run(name, args, processes=1):
    command = [SOILFEM, *args, "--lib", LIB, "--out", OUT, "--name", name, "--quiet", "--no-plot"]
    if processes > 1:
        command = ["mpiexec", "-n", str(processes)] + command
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, env=ENV)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        print(f"{name}: exit {done.returncode}\n{done.stderr}", file=sys.stderr)
        sys.exit(1)
    with open(os.path.join(OUT, name + ".json")) as f:
        return json.load(f), seconds


rows = []


def footing_case(label, name, args, tolerance_above, tolerance_below, seconds_target):
    meta, seconds = run(name, ["footing", *args])
    c = meta["collapse"]
    ok = -tolerance_below <= c["difference"] <= tolerance_above and seconds <= seconds_target
    rows.append((label, f"{c['pressure']:.4f} against {c['closed_form']:.4f} ({100 * c['difference']:+.2f} %)",
                 f"{seconds:.1f} s", f"within +{100 * tolerance_above:g}/-{100 * tolerance_below:g} %, {seconds_target} s",
                 ok))
    return meta, seconds


footing_case("Tresca strip, smooth", "tresca", mc(1, 0), 0.02, 0.01, 5)
footing_case("Tresca strip, rough", "tresca_rough", [*mc(1, 0), "--rough"], 0.03, 0.01, 10)
footing_case("Phi = 20 strip (Nc)", "phi20", mc(1, 20), 0.02, 0.01, 30)
phi30, _ = footing_case("Phi = 30 strip (Nc)", "phi30", mc(1, 30), 0.02, 0.01, 60)
footing_case("Phi = 20, surcharge (Nq)", "nq20", [*mc(0, 20), "--surcharge", "1"], 0.03, 0.01, 30)
footing_case("Tresca circular, smooth", "circular", [*mc(1, 0), "--circular"], 0.03, 0.01, 30)
footing_case("Tresca circular, rough", "circular_rough", [*mc(1, 0), "--circular", "--rough"], 0.03, 0.01, 30)
# A soft soil without tension collapses past 0.1 B: the default settlement goes on until it does.
footing_case("soft Phi = 30, C = 0, Tens = 0, surcharge 10 (Nq)", "soft_nq",
             [*[a if a != "Tens=1000" else "Tens=0" for a in mc(0, 30)], "--surcharge", "10"], 0.03, 0.01, 60)

t = phi30["timing"]
rows.append(("host against library, Phi = 30", f"host {t['host_seconds']:.1f} s, library {t['library_seconds']:.1f} s",
             f"{t['stress_calls']} calls", "host no more than library", t["host_seconds"] <= t["library_seconds"]))

meta, seconds = run("slope", ["slope", "--model", "MC", "--set", "G=10000", "--set", "nu=0.3", "--set", "C=10",
                              "--set", "Phi=20", "--set", "Psi=0", "--set", "Tens=1000"])
fos = meta["factor_of_safety"]
rows.append(("slope 2:1, C/(gamma H) = 0.05, Phi = 20", f"factor of safety {fos:.3f} against 1.4",
             f"{seconds:.1f} s", "within 0.05, 60 s", abs(fos - 1.4) <= 0.05 and seconds <= 60))

one, t1 = run("fine1", ["footing", *mc(1, 0), "--mesh", "fine"])
two, t2 = run("fine2", ["footing", *mc(1, 0), "--mesh", "fine"], processes=2)
agree = abs(two["collapse"]["pressure"] - one["collapse"]["pressure"]) / one["collapse"]["pressure"]
rows.append(("2 processes, fine Tresca mesh", f"speed-up {t1 / t2:.2f}, loads agree to {agree:.1e}",
             f"{t1:.1f} s, {t2:.1f} s", "at least 1.7, 1e-4", t1 / t2 >= 1.7 and agree <= 1e-4))

width = max(len(r[0]) for r in rows)
for label, result, cost, target, ok in rows:
    print(f"{label:<{width}}  {result:<48}  {cost:>16}  {target:<32}  {'PASS' if ok else 'MISS'}")
passed = sum(1 for r in rows if r[4])
print(f"soilfem bench: {passed} of {len(rows)} targets met (outputs in {OUT})")
