#!/usr/bin/env bash
# The listing a user sees at a Windows console: runs tovrak-list.exe under wine on a
# pseudo-terminal (util-linux script), so that its standard output is a console, on an image
# whose name is Japanese, and checks that the name comes out legibly in the listing's first line
# and that the exit status is 0.
#   windows_console_listing_test.sh WINE TOVRAK_LIST_EXE
# WINEPREFIX and the other wine settings come from the environment.
set -euo pipefail
wine=$1
exe=$2
name='ディスク.img'
expected="image: $name, 0 bytes"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run"
cd "$scratch/run"
: >"$name"

# What the terminal shows, as text: the console's cursor moves forward become spaces, its other
# control sequences and carriage returns are dropped.
status=0
LC_ALL=C.UTF-8 script -qec "$(printf '%q %q %q' "$wine" "$exe" "$name")" /dev/null </dev/null >"$scratch/screen" || status=$?
perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g' \
  "$scratch/screen" >"$scratch/text"

fail=0
if [ "$status" -ne 0 ]; then
  echo "exit status $status, expected 0"
  fail=1
fi
if ! grep -qxF "$expected" "$scratch/text"; then
  echo "the console does not show the line: $expected"
  fail=1
fi
if [ "$(ls -A)" != "$name" ]; then
  echo "files were created: $(ls -A)"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "the terminal showed:"
  od -c "$scratch/screen" | head -n 40
  exit 1
fi
echo "shown: $expected"
