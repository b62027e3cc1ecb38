#!/usr/bin/env bash
# The Windows deliverables, tested through wine:
#   1. builds both Windows presets (soilmodels64.dll; soilmodels32a.dll and
#      soilmodels32b.dll) and the host program for each architecture;
#   2. checks each DLL's export table against its exact list of names, and
#      that it imports from Windows system DLLs only; and that every DLL and
#      soillab.exe carries the project's version in its VERSIONINFO;
#   3. runs the host program on each DLL under wine (exports through
#      GetProcAddress, the catalogue byte for byte, standard call on 32-bit)
#      and compares its results with the native build's, to 1e-12.
# Exits non-zero on any failure.
#
# Build folders (override through the environment):
#   SOILMODELS_WIN64_BUILD   default build/windows-x64
#   SOILMODELS_WIN32_BUILD   default build/windows-x86
#   SOILMODELS_NATIVE_BUILD  default build/native (configured here when absent)
#   SOILMODELS_WINE_WORK     default build/windows-wine (wine prefix, host programs, outputs)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WIN64_BUILD=${SOILMODELS_WIN64_BUILD:-$ROOT/build/windows-x64}
WIN32_BUILD=${SOILMODELS_WIN32_BUILD:-$ROOT/build/windows-x86}
NATIVE_BUILD=${SOILMODELS_NATIVE_BUILD:-$ROOT/build/native}
WORK=${SOILMODELS_WINE_WORK:-$ROOT/build/windows-wine}
WINE_TIMEOUT=300 # seconds per wine run; a blocked message box must not hang the run

failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*"; }

cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# ---- 1. Build ---------------------------------------------------------------

step "building the Windows deliverables"
cmake --preset windows-x64 -B "$WIN64_BUILD" >/dev/null
cmake --build "$WIN64_BUILD"
cmake --preset windows-x86 -B "$WIN32_BUILD" >/dev/null
cmake --build "$WIN32_BUILD"
DIST64=$(cache_value "$WIN64_BUILD" SOILMODELS_DIST_DIR)
DIST32=$(cache_value "$WIN32_BUILD" SOILMODELS_DIST_DIR)

step "building the native reference host program"
if [[ ! -f $NATIVE_BUILD/CMakeCache.txt ]]; then
  cmake --preset native -B "$NATIVE_BUILD" >/dev/null
fi
cmake --build "$NATIVE_BUILD" --target soilmodels_host_program
DIST_NATIVE=$(cache_value "$NATIVE_BUILD" SOILMODELS_DIST_DIR)
NATIVE_HOST=$NATIVE_BUILD/tests/windows/soilmodels_host_program

step "building the Windows host programs"
mkdir -p "$WORK"
host_flags=(-std=c++17 -O2 -Wall -Wextra -Werror -ffp-contract=off -static
            -I "$ROOT/tests/host" -I "$ROOT/src")
x86_64-w64-mingw32-g++-posix "${host_flags[@]}" \
  "$ROOT/tests/windows/host_program.cpp" -o "$WORK/host_program64.exe"
i686-w64-mingw32-g++-posix "${host_flags[@]}" -msse2 -mfpmath=sse \
  "$ROOT/tests/windows/host_program.cpp" -o "$WORK/host_program32.exe"

# ---- 2. Export and import tables ----------------------------------------------

lower=(user_mod getmodelcount getmodelname getparamcount getparamname getparamunit
       getstatevarcount getstatevarname getstatevarunit)
bytes=(124 4 12 8 16 16 8 16 16) # arguments removed by each, standard call
decorated=()
for k in "${!lower[@]}"; do decorated+=("_${lower[k]}@${bytes[k]}"); done
mixed=(User_Mod GetModelCount GetModelName GetParamCount GetParamName GetParamUnit
       GetStateVarCount GetStateVarName GetStateVarUnit)

# The names of the export name table, one a line, sorted.
exported_names() {
  "$1" -p "$2" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                      on && /^[ \t]*$/ { on = 0 }
                      on { print $NF }' | LC_ALL=C sort
}
imported_dlls() { "$1" -p "$2" | sed -n 's/^[ \t]*DLL Name: //p'; }

check_tables() { # objdump dll expected-name...
  local objdump=$1 dll=$2
  shift 2
  local expected actual
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  actual=$(exported_names "$objdump" "$dll")
  if [[ "$actual" != "$expected" ]]; then
    fail "$(basename "$dll") exports differ (< expected, > actual):"
    diff <(echo "$expected") <(echo "$actual") >&2 || true
  fi
  local imports
  imports=$(imported_dlls "$objdump" "$dll")
  [[ -n $imports ]] || fail "$(basename "$dll"): no import table read"
  while read -r name; do
    case "${name,,}" in
      kernel32.dll | user32.dll | msvcrt.dll) ;;
      *) fail "$(basename "$dll") imports from $name" ;;
    esac
  done <<<"$imports"
}

step "export and import tables"
check_tables x86_64-w64-mingw32-objdump "$DIST64/soilmodels64.dll" USER_MOD
check_tables i686-w64-mingw32-objdump "$DIST32/soilmodels32a.dll" "${lower[@]}" "${decorated[@]}"
check_tables i686-w64-mingw32-objdump "$DIST32/soilmodels32b.dll" "${mixed[@]}"

# The one version of the project, in every Windows file's VERSIONINFO.
version=$(sed -n 's/^project(soilmodels VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")
check_version() { # file
  local text
  # The resource's strings are UTF-16; the value follows its key.
  text=$(strings -n 3 -e l "$1" | grep -A1 -x -E 'FileVersion|ProductVersion' | grep -v -x -E 'FileVersion|ProductVersion|--' || true)
  [[ "$(echo "$text" | sort -u)" == "$version" ]] || fail "$(basename "$1"): VERSIONINFO says '${text//$'\n'/ }', the project is $version"
}
step "version resources ($version)"
for file in "$DIST64/soilmodels64.dll" "$DIST32/soilmodels32a.dll" "$DIST32/soilmodels32b.dll" \
            "$DIST64/soillab.exe" "$DIST32/soillab.exe"; do
  [[ -f $file ]] && check_version "$file"
done

# ---- 3. The host program under wine, compared with the native build -------------

export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  step "creating the wine prefix"
  wineboot -i </dev/null >"$WORK/wineboot.log" 2>&1 || { cat "$WORK/wineboot.log" >&2; exit 1; }
fi

windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# Same keys in the same order; reals equal to 1e-12 relative to their
# magnitude, or absolute below a magnitude of 1 (values that cancel to zero).
compare_results() { # native windows
  awk 'BEGIN { tol = 1e-12 }
       NR == FNR { key[FNR] = $1; val[FNR] = $2; n = FNR; next }
       {
         sub(/\r$/, "")
         m = FNR
         if ($1 != key[FNR]) { printf "line %d: key %s, native %s\n", FNR, $1, key[FNR]; bad++; next }
         a = val[FNR] + 0; b = $2 + 0
         scale = (a < 0 ? -a : a); if ((b < 0 ? -b : b) > scale) scale = (b < 0 ? -b : b)
         if (scale < 1) scale = 1
         d = a - b; if (d < 0) d = -d
         if (d > tol * scale) { printf "%s: native %s, windows %s\n", $1, val[FNR], $2; bad++ }
       }
       END {
         if (m != n) { printf "%d lines native, %d windows\n", n, m; bad++ }
         exit bad > 0
       }' "$1" "$2"
}

run_one() { # kind exe dll
  local kind=$1 exe=$2 dll=$3
  local dir=$WORK/run-$kind native_dir=$WORK/run-$kind-native
  rm -rf "$dir" "$native_dir"
  mkdir -p "$dir" "$native_dir"
  step "soilmodels$kind.dll under wine"
  if ! (cd "$dir" && timeout "$WINE_TIMEOUT" wine "$exe" "$(windows_path "$dll")" "$kind" \
          </dev/null >results.txt 2>errors.txt); then
    cat "$dir/errors.txt" >&2
    fail "host program on soilmodels$kind.dll (status or timeout)"
    return
  fi
  if ! (cd "$native_dir" && "$NATIVE_HOST" "$DIST_NATIVE/soilmodels$kind.so" "$kind" \
          </dev/null >results.txt 2>errors.txt); then
    cat "$native_dir/errors.txt" >&2
    fail "native host program on soilmodels$kind.so"
    return
  fi
  local lines
  lines=$(wc -l <"$dir/results.txt")
  if compare_results "$native_dir/results.txt" "$dir/results.txt" >"$dir/compare.txt"; then
    echo "   $lines results equal to the native soilmodels$kind.so"
  else
    cat "$dir/compare.txt" >&2
    fail "soilmodels$kind.dll results differ from soilmodels$kind.so"
  fi
}

run_one 64 "$WORK/host_program64.exe" "$DIST64/soilmodels64.dll"
run_one 32a "$WORK/host_program32.exe" "$DIST32/soilmodels32a.dll"
run_one 32b "$WORK/host_program32.exe" "$DIST32/soilmodels32b.dll"
wineserver -w

if ((failures > 0)); then
  echo "$failures Windows checks failed" >&2
  exit 1
fi
echo "all Windows checks passed"
