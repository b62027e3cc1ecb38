#!/usr/bin/env bash
# The house style and the linter: every tracked C++ file as clang-format
# writes it (.clang-format), every library source that has a header of its
# own including it first (so each header stands on its own), and
# clang-tidy's checks (.clang-tidy) on the library, soillab, soilfem and the example
# plug-in, read with the native build's compile commands; no include cycle
# among soillab's headers (include_cycles.py).
#
#   bash tests/lint/run.sh [BUILD_DIR]    (default build/native)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/native}"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

echo "clang-format: $(git ls-files '*.cpp' '*.h' | wc -l) files"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

own_header_failures=0
for source in $(git ls-files 'src/*.cpp'); do
  header="${source%.cpp}.h"
  [ -f "$header" ] || continue
  first="$(grep -m 1 '^#include' "$source" || true)"
  if [ "$first" != "#include \"$(basename "$header")\"" ]; then
    echo "$source: the first include must be its own header, $(basename "$header") (found: ${first:-none})"
    own_header_failures=$((own_header_failures + 1))
  fi
done
[ "$own_header_failures" -eq 0 ] || exit 1
echo "own header first: $(git ls-files 'src/*.cpp' | wc -l) library sources"

python3 tests/lint/include_cycles.py tools/soillab/src
python3 tests/lint/include_cycles.py tools/soilfem/src

[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build the native preset first"; exit 1; }
sources=$(git ls-files 'src/*.cpp' 'tools/soillab/src/*.cpp' 'tools/soilfem/src/*.cpp' 'examples/plugin/*.cpp')
echo "clang-tidy: $(echo "$sources" | wc -l) files"
# --quiet keeps the count of warnings in system headers out; any finding
# in our files is an error (.clang-tidy: WarningsAsErrors).
echo "$sources" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null
echo "lint: clean"
