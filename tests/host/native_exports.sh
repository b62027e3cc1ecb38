#!/usr/bin/env bash
# The dynamic symbols each native deliverable defines: exactly its export set;
# with a second folder, the example plug-in's in it too.
#
#   bash native_exports.sh DIST [EXAMPLES]
set -euo pipefail
dist="$1"
examples="${2:-}"
status=0
check() {
  local lib="$1"; shift
  local expected actual
  expected="$(printf '%s\n' "$@" | sort)"
  actual="$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)"
  if [ "$expected" != "$actual" ]; then
    echo "$(basename "$lib") exports differ:"; diff <(echo "$expected") <(echo "$actual") || true
    status=1
  else
    echo "$(basename "$lib"): $(echo "$actual" | wc -l) exports as expected"
  fi
}
catalogue=(GetModelCount GetModelName GetParamCount GetParamName GetParamUnit GetStateVarCount GetStateVarName
           GetStateVarUnit)
check "$dist/soilmodels64.so" USER_MOD
check "$dist/soilmodels32a.so" user_mod getmodelcount getmodelname getparamcount getparamname \
  getparamunit getstatevarcount getstatevarname getstatevarunit
check "$dist/soilmodels32b.so" User_Mod "${catalogue[@]}"
if [ -n "$examples" ]; then
  check "$examples/mcc.so" User_Mod "${catalogue[@]}"
fi
exit $status
