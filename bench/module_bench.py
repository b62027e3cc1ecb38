"""The Python module's fixed cost of a test: lib.triaxial of one step,
many times, per call, against its target of 0.1 ms; beside it a test of
100 steps, so that the share of the steps shows. Reported, never failed
on time.

    PYTHONPATH=dist/python /usr/bin/python3 bench/module_bench.py [calls]
"""

import os
import sys
import time

import soillab

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
TARGET_SECONDS = 1e-4


def per_call(lib, calls, steps):
    params = {"G": 5000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 5, "Tens": 5}
    lib.triaxial("MC", params, p0=100, strain=0.001, steps=steps)  # loads and warms
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        for _ in range(calls):
            lib.triaxial("MC", params, p0=100, strain=0.001, steps=steps)
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    lib = soillab.Library(os.path.join(ROOT, "dist", "linux-x86_64", "soilmodels32b.so"))
    one = per_call(lib, calls, 1)
    hundred = per_call(lib, max(calls // 10, 10), 100)
    print("lib.triaxial, model MC, best of 3 rounds of %d calls" % calls)
    print("  one step     %8.1f us per call (target at most %.0f us: %s)"
          % (1e6 * one, 1e6 * TARGET_SECONDS, "met" if one <= TARGET_SECONDS else "NOT met"))
    print("  100 steps    %8.1f us per call, %.2f us per step beyond the first" % (1e6 * hundred, 1e6 * (hundred - one) / 99))


if __name__ == "__main__":
    main()
