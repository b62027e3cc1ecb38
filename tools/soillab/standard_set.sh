#!/usr/bin/env bash
# The standard set of soillab: drained triaxial compression of both models,
# undrained triaxial compression of model 2 and an oedometer of model 2, each
# written as CSV and plot into the output folder; then `soillab verify`, which
# prints the table of computed against closed-form values and fails when a
# check does.
#
#   bash tools/soillab/standard_set.sh DIST_DIR OUT_DIR
set -euo pipefail

dist=${1:?usage: standard_set.sh DIST_DIR OUT_DIR}
out=${2:?usage: standard_set.sh DIST_DIR OUT_DIR}
soillab="$dist/soillab"
# The deliverable with the catalogue, so that parameters go by name.
lib="$dist/soilmodels32b.so"

dp=(--model DP --set G=1000 --set nu=0.25 --set Alpha=0.5 --set Beta=0.2 --set C=10)
mc=(--model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5)
# With nu = 0.3 one-dimensional loading stays elastic for Phi = 30 (K0 above
# the active ratio); nu = 0.2 reaches the surface.
mc_oedometer=(--model MC --set G=1000 --set nu=0.2 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5)

mkdir -p "$out"
"$soillab" triaxial --lib "$lib" "${dp[@]}" --p0 100 --strain 0.1 --steps 100 --out "$out"
echo
"$soillab" triaxial --lib "$lib" "${mc[@]}" --p0 100 --strain 0.2 --steps 100 --out "$out"
echo
"$soillab" triaxial --lib "$lib" "${mc[@]}" --p0 100 --strain 0.1 --steps 100 --undrained --out "$out"
echo
"$soillab" oedometer --lib "$lib" "${mc_oedometer[@]}" --p0 0 --strain 0.1 --unload-to 0.05 \
  --steps 100 --out "$out"
echo
"$soillab" verify --lib "$lib" --out "$out"
