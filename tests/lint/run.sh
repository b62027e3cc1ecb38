#!/usr/bin/env bash
# The house style and the linter: every tracked C++ file as clang-format
# writes it (.clang-format), and clang-tidy's checks (.clang-tidy) on the
# library, soillab and the example plug-in, read with the native build's
# compile commands.
#
#   bash tests/lint/run.sh [BUILD_DIR]    (default build/native)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/native}"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

echo "clang-format: $(git ls-files '*.cpp' '*.h' | wc -l) files"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build the native preset first"; exit 1; }
sources=$(git ls-files 'src/*.cpp' 'tools/soillab/src/*.cpp' 'examples/plugin/*.cpp')
echo "clang-tidy: $(echo "$sources" | wc -l) files"
# --quiet keeps the count of warnings in system headers out; any finding
# in our files is an error (.clang-tidy: WarningsAsErrors).
echo "$sources" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null
echo "lint: clean"
