#!/usr/bin/env bash
# Builds soilmodels64 and the stress-update benchmarks in build/bench and runs
# a short pass of each (a few seconds): nanoseconds per call, then the ratios
# to the plain stress update timed in the same process. The figures and the
# targets are printed, never asserted: only a failed build or run fails this
# script.
#
# The README's figures come from longer runs of the same binaries:
#   build/bench/bench/soilmodels_ratio --rounds 2000
#   build/bench/bench/soilmodels_bench --benchmark_min_time=0.5 \
#     --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
# Extra arguments are passed on to soilmodels_bench, e.g. bash bench/run.sh --benchmark_filter=MC
# Then the calibration benchmark of soillab runs, when the native build has
# made it: build/native/bench/soillab_fit_bench [repetitions], then
# build/native/bench/soillab_driver_bench [steps]; and the sweep
# benchmark of the Python module, a short one (the README's figures come from
# PYTHONPATH=dist/python /usr/bin/python3 bench/sweep_bench.py, 10,000 tests),
# and the module's cost of a one-step test (bench/module_bench.py).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOILMODELS_BUILD_BENCH=ON \
  -DSOILMODELS_BUILD_TESTS=OFF -DSOILMODELS_BUILD_TOOLS=OFF -DSOILMODELS_DIST_DIR="$build/dist" \
  >/dev/null
cmake --build "$build" --target soilmodels_bench soilmodels_ratio
"$build/bench/soilmodels_bench" --benchmark_min_time=0.05 "$@"
echo "== ratios to the plain stress update"
"$build/bench/soilmodels_ratio" --rounds 200

# The calibration benchmark comes with the native build of soillab.
fit_bench="$root/build/native/bench/soillab_fit_bench"
if [ -x "$fit_bench" ]; then
  echo "== soillab fit"
  "$fit_bench" 3
fi

# soillab's cost per step against the library's, and the CSV writer per
# row; a short run here (the README's figures: 1,000,000 steps, the default).
driver_bench="$root/build/native/bench/soillab_driver_bench"
if [ -x "$driver_bench" ]; then
  echo "== soillab driver and CSV writer"
  "$driver_bench" 200000
fi

# The sweep benchmark comes with the Python module of the native build.
if [ -f "$root/dist/python/soillab/__init__.py" ] && [ -x /usr/bin/python3 ]; then
  echo "== soillab.sweep"
  PYTHONPATH="$root/dist/python" /usr/bin/python3 "$here/sweep_bench.py" 2000
  echo "== soillab module, lib.triaxial"
  PYTHONPATH="$root/dist/python" /usr/bin/python3 "$here/module_bench.py" 500
fi
