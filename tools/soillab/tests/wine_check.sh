#!/usr/bin/env bash
# The same triaxial tests (the standard ones and those under invariant
# control) and the path-file examples (a cyclic triaxial, a constant-p' test,
# a tabulated path) through dist/windows-x86/soillab.exe with each 32-bit DLL
# and dist/windows-x64/soillab.exe with the 64-bit DLL, under wine; each CSV
# must match the one the native soillab writes with the native build of the
# same deliverable, to 1e-12 relative, and `soillab verify` must pass on
# every DLL. A fit of the noisy three-cell-pressure fixture through
# each soillab.exe must give the fit.json values of the native program with
# the native build of the same deliverable, to 1e-6 relative. A 32-bit DLL
# in the C convention must be refused (convention_check.sh), and probe must
# find the hardening fixture's planted faults (probe_wine_check.sh).
#
#   bash tools/soillab/tests/wine_check.sh NATIVE_DIST WIN_X86_DIST WIN_X64_DIST WORK_DIR [FIXTURE_TOOL]
#
# FIXTURE_TOOL defaults to the native build's soillab_fixture.
set -euo pipefail

native=${1:?usage: wine_check.sh NATIVE_DIST WIN_X86_DIST WIN_X64_DIST WORK_DIR}
x86=${2:?usage: wine_check.sh NATIVE_DIST WIN_X86_DIST WIN_X64_DIST WORK_DIR}
x64=${3:?usage: wine_check.sh NATIVE_DIST WIN_X86_DIST WIN_X64_DIST WORK_DIR}
work=${4:?usage: wine_check.sh NATIVE_DIST WIN_X86_DIST WIN_X64_DIST WORK_DIR}
fixture_tool=${5:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/build/native/tools/soillab/tests/soillab_fixture}
tolerance=1e-12
fit_tolerance=1e-6

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
unset DISPLAY

# Parameters by position: the 64-bit deliverable has no catalogue. The
# models by our names, so that it gets their yield functions and checks too.
mc=(--model MC --props 1000,0.3,10,30,0,5)
dp=(--model DP --props 1000,0.25,0.5,0.2,10)
tests=(
  "mc_drained|${mc[*]} --p0 100 --strain 0.2 --steps 100"
  "mc_undrained|${mc[*]} --p0 100 --strain 0.1 --steps 100 --undrained"
  "dp_drained|${dp[*]} --p0 100 --strain 0.1 --steps 100"
  "mc_constant_p|${mc[*]} --p0 100 --strain 0.1 --steps 100 --constant-p"
  "dp_slope|${dp[*]} --p0 100 --strain 0.1 --steps 100 --path-slope 1.5 --extension"
)
examples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../examples/paths" && pwd)
path_examples=(cyclic_triaxial constant_p tabulated)

status=0
for entry in "${tests[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  for pair in "$x86/soillab.exe|$x86/soilmodels32a.dll" "$x86/soillab.exe|$x86/soilmodels32b.dll" \
              "$x64/soillab.exe|$x64/soilmodels64.dll"; do
    exe=${pair%%|*}
    dll=${pair#*|}
    tag=$(basename "$dll" .dll)
    "$native/soillab" triaxial --lib "$native/$tag.so" "${args[@]}" \
      --out "$work/native_$tag" --name "$name" >/dev/null
    wine "$exe" triaxial --lib "$(winepath -w "$dll" 2>/dev/null)" "${args[@]}" \
      --out "$(winepath -w "$work/$tag" 2>/dev/null)" --name "$name" </dev/null >/dev/null
    printf '%-16s %-16s ' "$name" "$tag"
    "$native/soillab" compare "$work/native_$tag/$name.csv" "$work/$tag/$name.csv" \
      --tol "$tolerance" || status=1
  done
done

# The examples read their tables relative to the path file, a Windows path under wine.
for name in "${path_examples[@]}"; do
  for pair in "$x86/soillab.exe|$x86/soilmodels32a.dll" "$x86/soillab.exe|$x86/soilmodels32b.dll" \
              "$x64/soillab.exe|$x64/soilmodels64.dll"; do
    exe=${pair%%|*}
    dll=${pair#*|}
    tag=$(basename "$dll" .dll)
    "$native/soillab" run "$examples/$name.json" --lib "$native/$tag.so" "${mc[@]}" \
      --out "$work/native_$tag" --no-plot >/dev/null
    wine "$exe" run "$(winepath -w "$examples/$name.json" 2>/dev/null)" --lib "$(winepath -w "$dll" 2>/dev/null)" \
      "${mc[@]}" --out "$(winepath -w "$work/$tag" 2>/dev/null)" --no-plot </dev/null >/dev/null
    printf '%-16s %-16s ' "$name" "$tag"
    "$native/soillab" compare "$work/native_$tag/$name.csv" "$work/$tag/$name.csv" \
      --tol "$tolerance" || status=1
  done
done

for pair in "$x86/soillab.exe|$x86/soilmodels32a.dll" "$x86/soillab.exe|$x86/soilmodels32b.dll" \
            "$x64/soillab.exe|$x64/soilmodels64.dll"; do
  exe=${pair%%|*}
  dll=${pair#*|}
  tag=$(basename "$dll" .dll)
  printf 'verify %-16s ' "$tag"
  if wine "$exe" verify --lib "$(winepath -w "$dll" 2>/dev/null)" \
       --out "$(winepath -w "$work/$tag" 2>/dev/null)" </dev/null >"$work/verify_$tag.txt"; then
    tail -n 1 "$work/verify_$tag.txt"
  else
    echo "FAIL (see $work/verify_$tag.txt)"
    status=1
  fi
done
# The fit: parameters by position, so that the 64-bit DLL without a catalogue
# takes the same command; Tens fixed, the other five free.
"$fixture_tool" experiment "$work" MC >/dev/null
fit=(--model MC --props ,,,,,5 --free 1=1000:50000 --free 2=0.05:0.45 --free 3=0:50 --free 4=15:45
     --free 5=0:20 --no-plot)
for pair in "$x86/soillab.exe|$x86/soilmodels32b.dll" "$x64/soillab.exe|$x64/soilmodels64.dll"; do
  exe=${pair%%|*}
  dll=${pair#*|}
  tag=$(basename "$dll" .dll)
  "$native/soillab" fit "$work/experiment.json" --lib "$native/$tag.so" "${fit[@]}" \
    --out "$work/fit_native_$tag" >/dev/null 2>&1 || status=1
  wine "$exe" fit "$(winepath -w "$work/experiment.json" 2>/dev/null)" --lib "$(winepath -w "$dll" 2>/dev/null)" \
    "${fit[@]}" --out "$(winepath -w "$work/fit_$tag" 2>/dev/null)" </dev/null >/dev/null 2>&1 || true
  printf 'fit %-19s ' "$tag"
  if [ -f "$work/fit_$tag/fit.json" ]; then
    "$fixture_tool" compare-fit "$work/fit_native_$tag/fit.json" "$work/fit_$tag/fit.json" "$fit_tolerance" || status=1
  else
    echo "FAIL (no fit.json from $exe)"
    status=1
  fi
done
# The calling convention: a C-convention 32-bit DLL refused, a standard-call one run.
bash "$(dirname "${BASH_SOURCE[0]}")/convention_check.sh" "$x86" "$work/convention" || status=1
# probe, each case a process of its own.
bash "$(dirname "${BASH_SOURCE[0]}")/probe_wine_check.sh" "$x86" "$work/probe" || status=1
exit $status
