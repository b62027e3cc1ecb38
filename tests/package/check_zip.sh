#!/usr/bin/env bash
# A Windows zip as a user gets it: its README.txt runs only the DLLs the zip
# holds and names each of them, and every text in it has CRLF line ends.
#
#   bash tests/package/check_zip.sh PACKAGE.zip
set -euo pipefail
zip=${1:?usage: check_zip.sh PACKAGE.zip}

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
top=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
fail() { echo "$(basename "$zip"): $*"; exit 1; }

for file in README.txt README-soillab.txt CHANGELOG.txt LICENSE.txt soillab.exe examples/fit/experiment.json \
            examples/paths/tabulated_path.csv; do
  [ -f "$top/$file" ] || fail "no $file"
done
for text in README.txt README-soillab.txt CHANGELOG.txt LICENSE.txt; do
  # Every line ends in CR LF: no LF without its CR.
  if tr -d '\r' <"$top/$text" | cmp -s - "$top/$text"; then fail "$text has no CRLF line ends"; fi
  [ "$(grep -c $'\r$' "$top/$text")" = "$(wc -l <"$top/$text")" ] || fail "$text has a line without CR"
done

held=$(cd "$top" && ls ./*.dll | sed 's|^\./||' | sort)
named=$(grep -o 'soilmodels[0-9a-z]*\.dll' "$top/README.txt" | sort -u)
run=$(grep -o -- '--lib soilmodels[0-9a-z]*\.dll' "$top/README.txt" | sed 's/--lib //' | sort -u)
for dll in $held; do
  grep -q "^  $dll " "$top/README.txt" || fail "README.txt does not list $dll among the files"
done
for dll in $run; do
  grep -qx "$dll" <<<"$held" || fail "README.txt runs $dll, which the zip does not hold"
done
[ -n "$run" ] || fail "README.txt runs no DLL"
echo "$(basename "$zip"): holds $(echo $held), README.txt runs $(echo $run), names $(echo $named); CRLF texts"
