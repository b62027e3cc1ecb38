#!/usr/bin/env bash
# The .deb as a user gets it: unpacked into a temporary root (dpkg -x, no
# installation), it declares what it links and the Python its module is
# built for, its libraries export exactly their sets, its soillab finds them
# by name from any folder and runs the closed-form checks and the installed
# examples through them, finds nothing when it probes the example plug-in,
# and its Python module imports and runs a test.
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
docs="$unpacked/usr/share/doc/soilmodels"
fail() { echo "$*"; exit 1; }

# What it links (dpkg-shlibdeps) and the one CPython the module is built for.
depends=$(dpkg-deb -f "$deb" Depends)
built_for=$(sed -n 's/^PYTHON_VERSION = "\(.*\)"$/\1/p' "$unpacked/usr/lib/python3/dist-packages/soillab/_build.py")
ls "$unpacked/usr/lib/python3/dist-packages/soillab/_soillab.cpython-${built_for/./}-"*.so >/dev/null ||
  fail "the module is not built for Python $built_for"
next_minor="${built_for%.*}.$((${built_for#*.} + 1))"
for dependency in "libc6 (>= " "libstdc++6 (>= " "libgcc-s1 (>= " "python3 (>= $built_for)" "python3 (<< $next_minor)" \
                  "python3-numpy"; do
  case ", $depends, " in
    *", $dependency"*) ;;
    *) fail "Depends lacks $dependency: $depends" ;;
  esac
done
echo "depends   $depends"
# The Python module's extras are recommended, not required.
recommends=$(dpkg-deb -f "$deb" Recommends)
for recommended in python3-pandas python3-matplotlib; do
  case ", $recommends, " in
    *", $recommended, "*) ;;
    *) fail "Recommends lacks $recommended: $recommends" ;;
  esac
done

for file in LICENSE README.md README-soillab.md CHANGELOG.md examples/README.md examples/fit/experiment.json \
            examples/paths/tabulated_path.csv examples/notebook/soillab.ipynb; do
  [ -f "$docs/$file" ] || fail "the package has no share/doc/soilmodels/$file"
done
grep -q "^MIT License" "$docs/LICENSE" || fail "LICENSE is not the MIT licence"

bash "$root_dir/tests/host/native_exports.sh" "$libs" "$libs/examples"

# From a folder without libraries, soillab lists and loads its own by name.
elsewhere="$unpacked/elsewhere"
mkdir "$elsewhere"
listed=$(cd "$elsewhere" && "$soillab" info)
printf '%s\n' "$listed"
[ "$(head -n 1 <<<"$listed")" = "libraries in $libs" ] || fail "info does not list $libs"
for lib in soilmodels64 soilmodels32a soilmodels32b; do
  grep -q "^  $lib\.so " <<<"$listed" || fail "info does not list $lib.so"
done
(cd "$elsewhere" && "$soillab" info --lib soilmodels32b.so 2>&1 | head -n 3) | tee "$unpacked/by_name.txt"
grep -qx "library   $libs/soilmodels32b.so" "$unpacked/by_name.txt" || fail "--lib soilmodels32b.so is not $libs's"

# The installed examples, as their README runs them (the folder is read-only
# once installed: the output goes elsewhere).
mc=(--lib soilmodels32b.so --model MC --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5)
for path in cyclic_triaxial constant_p tabulated; do
  (cd "$elsewhere" && "$soillab" run "$docs/examples/paths/$path.json" "${mc[@]}" --out "$unpacked/examples" \
     --no-plot 2>/dev/null | grep -q "^files ") || fail "the installed example $path does not run"
done
(cd "$elsewhere" && "$soillab" fit "$docs/examples/fit/experiment.json" --lib soilmodels32b.so --model MC --set Tens=5 \
   --free G=1000:50000 --free nu=0.05:0.45 --free C=0:50 --free Phi=15:45 --free Psi=0:20 \
   --out "$unpacked/examples/fit" --no-plot 2>/dev/null | grep -q "converged") ||
  fail "the installed fit example does not converge"
echo "examples  the three path files and the fit run from share/doc/soilmodels/examples"
for lib in soilmodels64 soilmodels32a soilmodels32b; do
  printf '%-16s ' "$lib"
  "$soillab" verify --lib "$libs/$lib.so" --out "$unpacked/log_$lib" | tail -n 1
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
# The installed notebook, from start to end, finding the package's libraries
# beside it: every module of the package is installed.
env -u MPLBACKEND PYDEVD_DISABLE_FILE_VALIDATION=1 PYTHONPATH="$unpacked/usr/lib/python3/dist-packages" /usr/bin/python3 - "$docs/examples/notebook" <<'PY'
import os, sys
import nbclient, nbformat
folder = sys.argv[1]
notebook = nbformat.read(os.path.join(folder, "soillab.ipynb"), as_version=4)
nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3", resources={"metadata": {"path": folder}}).execute()
print("notebook  %d cells run from the package" % len(notebook.cells))
PY
# soilfem, where the build had PETSc and Gmsh: it declares them, and runs a
# coarse footing through the package's library, from Python too.
if [ -x "$unpacked/usr/bin/soilfem" ]; then
  for dependency in libpetsc-real libgmsh; do
    case ", $depends" in
      *", $dependency"*) ;;
      *) fail "Depends lacks $dependency (soilfem links it): $depends" ;;
    esac
  done
  [ -f "$docs/README-soilfem.md" ] || fail "no README-soilfem.md"
  work=$(mktemp -d)
  OPENBLAS_NUM_THREADS=1 "$unpacked/usr/bin/soilfem" footing --lib "$libs/soilmodels64.so" --model MC \
    --set G=1000 --set nu=0.3 --set C=1 --set Phi=0 --set Psi=0 --set Tens=1000 --mesh coarse --no-plot --quiet \
    --out "$work" | grep -q "collapse at" || fail "the installed soilfem does not run a footing"
  OPENBLAS_NUM_THREADS=1 PYTHONPATH="$unpacked/usr/lib/python3/dist-packages" /usr/bin/python3 - "$libs/soilmodels64.so" "$work" <<'PY'
import sys
import soillab.fem as fem
r = fem.footing(sys.argv[1], "MC", {"G": 1000, "nu": 0.3, "C": 1, "Phi": 0, "Psi": 0, "Tens": 1000},
                mesh="coarse", plot=False, out=sys.argv[2], name="python")
assert r["status"] == 0 and r["metadata"]["collapse"]["found"], r["summary"]
print("soilfem   a footing from the package, Nc %.4f; from Python too" % r["metadata"]["collapse"]["pressure"])
PY
  rm -rf "$work"
fi
echo "package $(basename "$deb"): all checks pass"
