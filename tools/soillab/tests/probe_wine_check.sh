#!/usr/bin/env bash
# probe through the 32-bit soillab.exe under wine, each case in a process of
# its own: the hardening fixture's clean build comes out clean (status 0),
# the build that reads StateVar on entry and the one that accepts G = 0 are
# found (status 1, the finding named), and no temporary file is left.
#
#   bash tools/soillab/tests/probe_wine_check.sh WIN_X86_DIST WORK_DIR
set -euo pipefail

x86=${1:?usage: probe_wine_check.sh WIN_X86_DIST WORK_DIR}
work=${2:?usage: probe_wine_check.sh WIN_X86_DIST WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEDEBUG=-all
unset DISPLAY

build() { # name definitions...
  local name=$1
  shift
  i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror -shared -static -Wl,--kill-at "$@" \
    "$here/hardening_fixture.cpp" -o "$work/$name.dll"
}
build hardening
build reads_state -DFIXTURE_READS_STATE_ON_ENTRY
build zero_shear -DFIXTURE_SHEAR_MODULUS -DFIXTURE_ACCEPTS_ZERO_SHEAR

status=0
props=(--model Hardening --props 0.02,0.1,1.0,0.25,0.8,0,1,0,0)
probe() { # dll expected-status evidence
  local dll=$1 expected=$2 evidence=$3 out code
  rm -rf "$work/probe_$dll"
  set +e
  out=$(wine "$x86/soillab.exe" probe --lib "$(winepath -w "$work/$dll.dll" 2>/dev/null)" "${props[@]}" \
    --out "$(winepath -w "$work/probe_$dll" 2>/dev/null)" </dev/null 2>&1)
  code=$?
  set -e
  local left
  left=$(find "$work/probe_$dll" -name '*.tmp' | wc -l)
  if [[ $code == "$expected" ]] && grep -qF "$evidence" <<<"$out" && [[ $left == 0 ]]; then
    echo "probe under wine  $dll.dll: status $code, $evidence"
  else
    echo "FAIL probe under wine, $dll.dll: status $code (expected $expected), $left temporaries left: $out"
    status=1
  fi
}
probe hardening 0 ", 0 findings"
probe reads_state 1 "TaskStress reads StateVar on entry"
probe zero_shear 1 "parameter: G=0: TaskElasticStiffness (the elastic matrix at the base state)"
exit $status
