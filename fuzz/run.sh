#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a bounded time
# on a copy of the committed seed corpus (fuzz/corpus/<harness>/ is never
# written). Any crash, out-of-bounds access, undefined behaviour or input
# that runs longer than the per-input timeout fails the script; the failing
# input is kept in build/fuzz/run/<harness>/.
#
#   SOILMODELS_FUZZ_SECONDS   run time per harness (default 30)
#   SOILMODELS_FUZZ_JOBS      parallel fuzzing processes per harness (default 1)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/fuzz"
seconds="${SOILMODELS_FUZZ_SECONDS:-30}"
jobs="${SOILMODELS_FUZZ_JOBS:-1}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DSOILMODELS_BUILD_FUZZ=ON -DSOILMODELS_BUILD_TESTS=OFF \
  -DSOILMODELS_BUILD_TOOLS=OFF -DSOILMODELS_DIST_DIR="$build/dist" >/dev/null
cmake --build "$build" --target fuzz_entry fuzz_catalogue

status=0
for harness in entry catalogue; do
  work="$build/run/$harness"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here/corpus/$harness/"* "$work/corpus/"
  echo "== fuzz_$harness: ${seconds} s"
  # close_fd_mask=2: the library's message-box stand-in writes to standard
  # error; libFuzzer and the sanitizers report on a copy of it.
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  if (cd "$work" && "$build/fuzz/fuzz_$harness" corpus -max_total_time="$seconds" -timeout=10 \
      -max_len=1024 -close_fd_mask=2 -print_final_stats=1 "${parallel[@]}" \
      -artifact_prefix="$work/artifacts/" >"$work/fuzz.log" 2>&1); then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|DONE' "$work/fuzz.log" || true
  else
    status=1
    echo "fuzz_$harness FAILED; last lines of $work/fuzz.log:"
    tail -n 60 "$work/fuzz.log"
    ls -l "$work/artifacts"
  fi
done
exit "$status"
