#!/usr/bin/env bash
# The dynamic symbols each native deliverable defines: exactly its export set.
set -euo pipefail
dist="$1"
status=0
check() {
  local lib="$1"; shift
  local expected actual
  expected="$(printf '%s\n' "$@" | sort)"
  actual="$(nm -D --defined-only "$dist/$lib" | awk '{print $3}' | sort)"
  if [ "$expected" != "$actual" ]; then
    echo "$lib exports differ:"; diff <(echo "$expected") <(echo "$actual") || true
    status=1
  else
    echo "$lib: $(echo "$actual" | wc -l) exports as expected"
  fi
}
check soilmodels64.so USER_MOD
check soilmodels32a.so user_mod getmodelcount getmodelname getparamcount getparamname \
  getparamunit getstatevarcount getstatevarname getstatevarunit
check soilmodels32b.so User_Mod GetModelCount GetModelName GetParamCount GetParamName \
  GetParamUnit GetStateVarCount GetStateVarName GetStateVarUnit
exit $status
