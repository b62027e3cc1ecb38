"""The sweep benchmark: 10,000 drained triaxial compression tests of 100
steps through soilmodels32b from the Python module, serial and on every
core, with the speedup. Reported, never failed on time.

    PYTHONPATH=dist/python /usr/bin/python3 bench/sweep_bench.py [tests]
"""

import os
import sys
import time

import numpy as np

import soillab

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    lib = soillab.Library(os.path.join(ROOT, "dist", "linux-x86_64", "soilmodels32b.so"))
    base = {"G": 5000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 5, "Tens": 5}
    rng = np.random.default_rng(1)
    samples = {"Phi": rng.uniform(20, 40, n), "C": rng.uniform(0, 20, n)}
    options = dict(p0=100, strain=0.1, steps=100)
    timings = {}
    tables = {}
    cores = os.cpu_count() or 1
    for label, threads in (("serial", 1), ("every core", 0)):
        start = time.perf_counter()
        tables[label] = soillab.sweep(lib, "triaxial", "MC", base, samples=samples, threads=threads, **options)
        timings[label] = time.perf_counter() - start
    assert tables["serial"].equals(tables["every core"])
    serial, parallel = timings["serial"], timings["every core"]
    print("%d drained triaxials of 100 steps, model MC" % n)
    print("  serial       %8.3f s   %8.1f us per test" % (serial, 1e6 * serial / n))
    print("  %2d threads   %8.3f s   %8.1f us per test" % (cores, parallel, 1e6 * parallel / n))
    print("  speedup      %8.2f on %d logical cores (the same table on both)" % (serial / parallel, cores))
    print("  a 10^6-test sweep: about %.0f s on one core" % (1e6 * serial / n))


if __name__ == "__main__":
    main()
