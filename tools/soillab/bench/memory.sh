#!/usr/bin/env bash
# Peak memory of soillab against the number of steps: a drained triaxial of
# model 2 in 30,000 and in 300,000 steps, with --no-plot, each measured by
# GNU time (maximum resident set size). Rows are written out as they are
# computed, so the two peaks should be about equal; the 300,000-step run must
# stay under 100 MB. Reports the figures and the ratio; fails only when the
# target is missed (memory, unlike time, does not move from run to run).
#
#   bash tools/soillab/bench/memory.sh DIST_DIR WORK_DIR
set -euo pipefail

dist=${1:?usage: memory.sh DIST_DIR WORK_DIR}
work=${2:?usage: memory.sh DIST_DIR WORK_DIR}
target_kb=$((100 * 1024))
mc=(--model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5)

mkdir -p "$work"
# One run: prints its peak resident set in kB and its wall-clock seconds.
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time_$1.txt" \
    "$dist/soillab" triaxial --lib "$dist/soilmodels32b.so" "${mc[@]}" --p0 100 --strain 0.2 \
    --steps "$1" --no-plot --out "$work" --name "triaxial_$1" >/dev/null
  cat "$work/time_$1.txt"
}

read -r small_kb small_s < <(measure 30000)
read -r large_kb large_s < <(measure 300000)
csv_mb=$(( $(stat -c %s "$work/triaxial_300000.csv") / 1048576 ))
awk -v small_kb="$small_kb" -v small_s="$small_s" -v large_kb="$large_kb" -v large_s="$large_s" \
    -v csv_mb="$csv_mb" 'BEGIN {
  printf "%-34s %10s %10s\n", "drained triaxial, --no-plot", "peak MB", "seconds"
  printf "%-34s %10.1f %10s\n", "30,000 steps", small_kb / 1024, small_s
  printf "%-34s %10.1f %10s\n", "300,000 steps (CSV of " csv_mb " MB)", large_kb / 1024, large_s
  printf "peak at 300,000 steps / peak at 30,000 steps: %.2f\n", large_kb / small_kb
}'
rm -f "$work"/triaxial_*.csv
if [ "$large_kb" -le "$target_kb" ]; then
  echo "target: under 100 MB at 300,000 steps: met"
else
  echo "target: under 100 MB at 300,000 steps: NOT met"
  exit 1
fi
