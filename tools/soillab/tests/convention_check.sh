#!/usr/bin/env bash
# The calling convention of a 32-bit plug-in, through the 32-bit soillab.exe
# under wine: the hardening fixture built standard call loads, shows the
# convention checked and runs a test; the same source built in the C
# convention is refused at load, by info and by a test alike, and with only
# its entry point in the C convention at the entry point's first call, with
# exit status 2 and the words that say how to build it; our own 32-bit DLLs
# show the convention checked.
#
#   bash tools/soillab/tests/convention_check.sh WIN_X86_DIST WORK_DIR
set -euo pipefail

x86=${1:?usage: convention_check.sh WIN_X86_DIST WORK_DIR}
work=${2:?usage: convention_check.sh WIN_X86_DIST WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEDEBUG=-all
unset DISPLAY

# Exported by their plain names, as a host looks them up.
build() { # name extra-flags...
  local name=$1
  shift
  i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror -shared -static -Wl,--kill-at "$@" \
    "$here/hardening_fixture.cpp" -o "$work/$name.dll"
}
build fixture_stdcall
build fixture_cdecl -DFIXTURE_C_CONVENTION
build fixture_cdecl_entry -DFIXTURE_C_ENTRY

status=0
fail() {
  echo "FAIL $*"
  status=1
}
soillab() { wine "$x86/soillab.exe" "$@" </dev/null; }
win() { winepath -w "$1" 2>/dev/null; }
props=(--model Hardening --props 0.02,0.1,1.0,0.25,0.8,0,1,0,0)
checked="calling   standard call: each catalogue function's first call left the stack balanced"

for dll in "$work/fixture_stdcall.dll" "$x86/soilmodels32a.dll" "$x86/soilmodels32b.dll"; do
  if out=$(soillab info --lib "$(win "$dll")" 2>&1) && grep -qF "$checked" <<<"$out"; then
    echo "standard call    $(basename "$dll"): loaded, the convention checked"
  else
    fail "$(basename "$dll"): $out"
  fi
done
if soillab triaxial --lib "$(win "$work/fixture_stdcall.dll")" "${props[@]}" --p0 100 --strain 0.05 --steps 20 \
  --out "$(win "$work/out")" --no-plot >/dev/null 2>&1; then
  echo "standard call    fixture_stdcall.dll: a triaxial test runs"
else
  fail "fixture_stdcall.dll: the triaxial test did not run"
fi

advice="declare each __stdcall (GCC: __attribute__((stdcall))) and export it by its plain name"
refused() { # dll refusal what args...
  local dll=$1 refusal=$2 what=$3 out code
  shift 3
  set +e
  out=$(soillab "$@" 2>&1)
  code=$?
  set -e
  if [[ $code == 2 ]] && grep -qF "$refusal" <<<"$out" && grep -qF "$advice" <<<"$out"; then
    echo "C convention     $dll: $what refuses it, status 2"
  else
    fail "$dll, $what: status $code: $out"
  fi
}
all="is not standard call: GetModelCount left its 4 bytes of arguments on the stack: it is built in the C convention"
entry="is not standard call: User_Mod left its 124 bytes of arguments on the stack: it is built in the C convention"
test_args=("${props[@]}" --p0 100 --strain 0.05 --steps 20 --out "$(win "$work/out")" --no-plot)
refused fixture_cdecl.dll "$all" info info --lib "$(win "$work/fixture_cdecl.dll")"
refused fixture_cdecl.dll "$all" triaxial triaxial --lib "$(win "$work/fixture_cdecl.dll")" "${test_args[@]}"
refused fixture_cdecl_entry.dll "$entry" triaxial triaxial --lib "$(win "$work/fixture_cdecl_entry.dll")" \
  "${test_args[@]}"
exit $status
