#!/usr/bin/env bash
# Peak memory of soillab against the number of steps: a drained triaxial of
# model 2 in 30,000 and in 300,000 steps, with --no-plot, each measured by
# GNU time (maximum resident set size). Rows are written out as they are
# computed, so the two peaks should be about equal; the 300,000-step run must
# stay under 100 MB. Reports the figures and the ratio; fails only when the
# target is missed (memory, unlike time, does not move from run to run).
# Then the same for a fit against the rows of its sheet (below).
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
failed=0
if [ "$large_kb" -le "$target_kb" ]; then
  echo "target: under 100 MB at 300,000 steps: met"
else
  echo "target: under 100 MB at 300,000 steps: NOT met"
  failed=1
fi

# A fit's peak against the rows of its sheet: a one-parameter fit of one
# triaxial sheet of 10,000 and of 30,000 rows, one start, one thread. The
# sheet is held as numbers and no run's rows are kept, so each row costs a
# few hundred bytes (the sheet, the residuals and the side-by-side file);
# the target is under 512 bytes a row beyond the smaller fit.
row_target_bytes=512
sheet() {
  awk -v n="$1" 'BEGIN {
    print "eps_a,q"
    for (i = 0; i < n; i++) { e = 0.1 * i / (n - 1); printf "%.9g,%.9g\n", e, 100 * (1 - exp(-50 * e)) }
  }' >"$work/sheet_$1.csv"
  printf '{"tests": [{"test": "triaxial", "p0": 100, "data": "sheet_%s.csv"}]}\n' "$1" >"$work/experiment_$1.json"
}
measure_fit() {
  sheet "$1"
  /usr/bin/time -f '%M %e' -o "$work/time_fit_$1.txt" \
    "$dist/soillab" fit "$work/experiment_$1.json" --lib "$dist/soilmodels32b.so" --model MC --set G=5000 \
    --set nu=0.3 --set C=10 --set Psi=0 --set Tens=5 --free Phi=15:45 --starts 1 --threads 1 --no-plot \
    --out "$work/fit_$1" --log-dir "$work" >/dev/null 2>&1
  cat "$work/time_fit_$1.txt"
}
read -r fit_small_kb fit_small_s < <(measure_fit 10000)
read -r fit_large_kb fit_large_s < <(measure_fit 30000)
rm -rf "$work"/sheet_*.csv "$work"/fit_*
per_row=$(( (fit_large_kb - fit_small_kb) * 1024 / 20000 ))
awk -v a="$fit_small_kb" -v as="$fit_small_s" -v b="$fit_large_kb" -v bs="$fit_large_s" -v r="$per_row" 'BEGIN {
  printf "%-34s %10s %10s\n", "fit of one sheet, one parameter", "peak MB", "seconds"
  printf "%-34s %10.1f %10s\n", "10,000 rows", a / 1024, as
  printf "%-34s %10.1f %10s\n", "30,000 rows", b / 1024, bs
  printf "bytes a row beyond 10,000 rows: %d\n", r
}'
if [ "$per_row" -le "$row_target_bytes" ]; then
  echo "target: under $row_target_bytes bytes a sheet row: met"
else
  echo "target: under $row_target_bytes bytes a sheet row: NOT met"
  failed=1
fi
exit "$failed"
