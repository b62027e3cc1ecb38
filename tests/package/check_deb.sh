#!/usr/bin/env bash
# The .deb as a user gets it: unpacked into a temporary root (dpkg -x, no
# installation), its libraries export exactly their sets, its soillab runs
# the closed-form checks through its own libraries and finds nothing when it
# probes the example plug-in, and its Python module imports and runs a test.
#
#   bash tests/package/check_deb.sh PACKAGE.deb
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root_dir="$(cd "$here/../.." && pwd)"
deb=${1:?usage: check_deb.sh PACKAGE.deb}
version=$(sed -n 's/^project(soilmodels VERSION \([0-9.]*\) .*/\1/p' "$root_dir/CMakeLists.txt")

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version is not $version"; exit 1; }
case "$(basename "$deb")" in
  *"_${version}_"*) ;;
  *) echo "package name $(basename "$deb") does not carry $version"; exit 1 ;;
esac

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
libs="$unpacked/usr/lib/soilmodels"
soillab="$unpacked/usr/bin/soillab"

bash "$root_dir/tests/host/native_exports.sh" "$libs" "$libs/examples"
"$soillab" info --lib "$libs/soilmodels32b.so" | head -n 3
for lib in soilmodels64 soilmodels32a soilmodels32b; do
  printf '%-16s ' "$lib"
  "$soillab" verify --lib "$libs/$lib.so" --log-dir "$unpacked/log_$lib" | tail -n 1
done
"$soillab" probe --lib "$libs/examples/mcc.so" --model MCC --set kappa=0.02 --set lambda=0.2 --set M=1.2 \
  --set nu=0.25 --set e0=1.1 --set pc0=0 --out "$unpacked/probe_example" | sed -n 1p
[ -f "$unpacked/usr/share/doc/soilmodels/examples/plugin/README.md" ] || { echo "the example's guide is missing"; exit 1; }
PYTHONPATH="$unpacked/usr/lib/python3/dist-packages" /usr/bin/python3 - "$libs/soilmodels32b.so" <<'PY'
import sys
import soillab
lib = soillab.Library(sys.argv[1])
r = lib.triaxial("MC", {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5}, p0=100, strain=0.2)
check = r.metadata["checks"][0]
assert check["passed"], check
print("python module %s from the package: %s %.3g" % (soillab.__version__, check["name"], check["deviation"]))
PY
echo "package $(basename "$deb"): all checks pass"
