#!/usr/bin/env bash
# The message a user sees at a Windows console: runs tovrak.exe under wine on a pseudo-terminal
# (util-linux script), so that its standard error is a console, and checks that a path in
# Japanese comes out legibly and that the exit status is 1.
#   windows_console_test.sh WINE TOVRAK_EXE
# WINEPREFIX and the other wine settings come from the environment.
set -euo pipefail
wine=$1
exe=$2
name='ないです.img'
expected="can't open $name"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run"
cd "$scratch/run"

# What the terminal shows, as text: the console's cursor moves forward become spaces, its other
# control sequences and carriage returns are dropped.
status=0
LC_ALL=C.UTF-8 script -qec "$(printf '%q %q %q' "$wine" "$exe" "$name")" /dev/null </dev/null >"$scratch/screen" || status=$?
perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g' \
  "$scratch/screen" >"$scratch/text"

fail=0
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1"
  fail=1
fi
if ! grep -qxF "$expected" "$scratch/text"; then
  echo "the console does not show the line: $expected"
  fail=1
fi
if [ -n "$(ls -A)" ]; then
  echo "files were created: $(ls -A)"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "the terminal showed:"
  od -c "$scratch/screen"
  exit 1
fi
echo "shown: $expected"
