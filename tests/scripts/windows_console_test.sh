#!/usr/bin/env bash
# What a user sees at a Windows console: runs an exe under wine on a pseudo-terminal (util-linux
# script), so that its standard streams are a console, on an image whose name is Japanese, and
# checks that the name comes out legibly and the exit status.
#   windows_console_test.sh WINE EXE message   tovrak.exe on a missing image whose name holds an
#                                              ESC too: "can't open NAME", the ESC shown as \x1b,
#                                              status 1
#   windows_console_test.sh WINE EXE listing   tovrak-list.exe on an empty image: the listing's
#                                              first line, status 0
# WINEPREFIX and the other wine settings come from the environment.
set -euo pipefail
wine=$1
exe=$2
mode=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run"
cd "$scratch/run"
if [ "$mode" = listing ]; then
  name='ディスク.img'
  : >"$name"
  expected="image: $name, 0 bytes"
  expected_status=0
  expected_files=$name
else
  # A raw ESC would start a control sequence, which the screen below drops: only the escaped
  # one shows.
  name=$'ないです\e[31m.img'
  expected='can'"'"'t open ないです\x1b[31m.img'
  expected_status=1
  expected_files=
fi

# What the terminal shows, as text: the console's cursor moves forward become spaces, its other
# control sequences and carriage returns are dropped.
status=0
# script runs its command with $SHELL, which may be any POSIX shell: the words go through the
# environment rather than through quoting that only bash reads.
export console_wine=$wine console_exe=$exe console_name=$name
LC_ALL=C.UTF-8 script -qec '"$console_wine" "$console_exe" "$console_name"' /dev/null </dev/null \
  >"$scratch/screen" || status=$?
perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g' \
  "$scratch/screen" >"$scratch/text"

fail=0
if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  fail=1
fi
if ! grep -qxF "$expected" "$scratch/text"; then
  echo "the console does not show the line: $expected"
  fail=1
fi
if [ "$(ls -A)" != "$expected_files" ]; then
  echo "files were created: $(ls -A)"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "the terminal showed:"
  od -c "$scratch/screen" | head -n 40
  exit 1
fi
echo "shown: $expected"
