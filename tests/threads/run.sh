#!/usr/bin/env bash
# Builds the deliverables and the 8-thread reentrancy test with
# ThreadSanitizer in build/threads-tsan and runs the test: any data race,
# a result that differs from the serial run, or a garbled log fails it.
# soillab's fits and sweeps, which run their starts and parameter sets on
# threads through one loaded library, run under it too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/threads-tsan"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSOILMODELS_TSAN=ON -DSOILLAB_BUILD_PYTHON=OFF -DSOILMODELS_DIST_DIR="$build/dist" >/dev/null
cmake --build "$build" --target soilmodels_thread_tests soillab_tests
# halt_on_error: the first report fails the test instead of a summary at exit.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$build" -R 'Reentrancy|soillab\.(Fit|Sweep|Parallel)\.' --output-on-failure --no-tests=error
