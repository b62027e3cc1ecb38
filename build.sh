#!/usr/bin/env bash
# Builds everything and runs the main job or the tests.
#
#   bash build.sh         build every deliverable (Linux, and the Windows DLLs and soillab.exe with
#                         mingw-w64), then run the standard laboratory tests into out/
#   bash build.sh test    build, then run every test (native, sanitizers, Windows under wine, fuzz)
#   bash build.sh package build every release package into dist/packages/
#
# Missing Debian packages are installed with apt-get (as root, or through sudo).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
mode="${1:-lab}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          libeigen3-dev libcli11-dev nlohmann-json3-dev gnuplot-nox
          python3 python3-dev pybind11-dev python3-pybind11 python3-numpy
          libpetsc-real-dev libgmsh-dev gmsh openmpi-bin pkg-config)
mingw_packages=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
windows_packages=("${mingw_packages[@]}" wine wine64 wine32)
# Locale sources: a log test builds a decimal-comma locale, as a host may set one.
# The Python module's tests: pytest, Dask for the cluster sweep, pandas and
# matplotlib for the notebook faces, nbclient and ipykernel to run the
# example notebook. GNU time:
# soillab's memory benchmark reads the peak resident set from it.
# clang-format and clang-tidy: the style and lint check. meshio: soilfem's
# tests read its VTU back.
test_packages=(locales python3-pytest python3-dask python3-distributed python3-pandas python3-matplotlib
               python3-nbclient python3-ipykernel time clang-format clang-tidy python3-meshio)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386\|wine32'; then
    dpkg --print-foreign-architectures | grep -q i386 || $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The one version of the project, from CMakeLists.txt.
version() { sed -n 's/^project(soilmodels VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt; }

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

case "$mode" in
  lab)
    install_missing "${packages[@]}" "${mingw_packages[@]}"
    build_preset native
    # The deliverables a Windows host loads (the three DLLs), soillab.exe of
    # each flavour and the example plug-in's DLLs, into dist/windows-*.
    for preset in windows-x64 windows-x86; do
      echo "== $preset"
      build_preset "$preset"
    done
    if [ -f tools/soillab/standard_set.sh ]; then
      bash tools/soillab/standard_set.sh dist/linux-x86_64 out
    else
      echo "deliverables built into dist/linux-x86_64"
    fi
    ;;
  test)
    install_missing "${packages[@]}" "${windows_packages[@]}" "${test_packages[@]}"
    echo "== native build and tests"
    build_preset native
    ctest --preset native -j "$jobs"
    echo "== format and lint"
    bash tests/lint/run.sh build/native
    echo "== the build with every warning an error"
    build_preset ci >/dev/null
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
    build_preset sanitize
    ctest --preset sanitize -j "$jobs"
    for step in bench/run.sh fuzz/run.sh tests/threads/run.sh tests/windows/run.sh; do
      if [ -f "$step" ]; then
        echo "== $step"
        bash "$step"
      fi
    done
    echo "== tools/soillab/bench/memory.sh"
    bash tools/soillab/bench/memory.sh dist/linux-x86_64 build/soillab-bench
    echo "== the .deb, unpacked into a temporary root"
    cmake --build --preset native --target package >/dev/null
    bash tests/package/check_deb.sh build/native/soilmodels_"$(version)"_amd64.deb
    echo "== soillab.exe and the DLLs under wine against the native build"
    bash tools/soillab/tests/wine_check.sh dist/linux-x86_64 dist/windows-x86 dist/windows-x64 \
      build/soillab-wine
    echo "== all tests passed"
    ;;
  package)
    install_missing "${packages[@]}" "${windows_packages[@]}"
    mkdir -p dist/packages
    for preset in native windows-x64 windows-x86; do
      echo "== $preset"
      build_preset "$preset"
      cmake --build --preset "$preset" --target package
      find "build/$preset" -maxdepth 1 -name "soilmodels*$(version)*" \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
        -exec cp {} dist/packages/ \;
    done
    ls -l dist/packages
    for zip in dist/packages/soilmodels-"$(version)"-windows-*.zip; do
      bash tests/package/check_zip.sh "$zip"
    done
    ;;
  *)
    echo "usage: bash build.sh [test|package]" >&2
    exit 2
    ;;
esac
