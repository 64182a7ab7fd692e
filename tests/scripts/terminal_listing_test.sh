#!/usr/bin/env bash
# A listing line that cannot be written to a terminal. On a pseudo-terminal (util-linux script)
# standard output is line-buffered, so each name tovrak lists goes out in a write of its own,
# long before the end of the run. The second of those writes is failed with strace: tovrak must
# still write every file, then report "can't write standard output" and exit with status 1.
#   terminal_listing_test.sh TOVRAK MAKE_IMAGE STRACE
set -euo pipefail
tovrak=$1
make_image=$2
strace=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make_image" sample "$scratch/sample.img"
mkdir "$scratch/whole" "$scratch/run"

# Runs tovrak on the terminal in the current directory under strace with the given options;
# the screen goes to $scratch/screen and the exit status to $scratch/status.
on_terminal() {
  local command
  command=$(printf '%q ' "$strace" -o "$scratch/trace" -e trace=write "$@" -- "$tovrak" ../sample.img)
  script -qec "$command; echo \"status \$?\" >$(printf '%q' "$scratch/status")" /dev/null </dev/null >"$scratch/screen"
}

# The run with nothing failed: the files to expect, and which write is the second listing line.
cd "$scratch/whole"
on_terminal
second=$(awk '/^write\(1,/ { if (++listed == 2) { print NR; exit } }' "$scratch/trace")
if [ -z "$second" ]; then
  echo "the run lists fewer than two names in writes of their own:"
  cat "$scratch/trace"
  exit 1
fi

cd "$scratch/run"
on_terminal -e "inject=write:error=EIO:when=$second"
fail=0
if [ "$(cat "$scratch/status")" != "status 1" ]; then
  echo "exit $(cat "$scratch/status"), expected status 1"
  fail=1
fi
if ! tr -d '\r' <"$scratch/screen" | grep -qxF "can't write standard output"; then
  echo "the terminal does not show: can't write standard output"
  fail=1
fi
if [ "$(ls -A "$scratch/run")" != "$(ls -A "$scratch/whole")" ]; then
  echo "files written: $(ls -A "$scratch/run" | tr '\n' ' '); expected: $(ls -A "$scratch/whole" | tr '\n' ' ')"
  fail=1
fi
for file in "$scratch"/whole/*; do
  cmp -s "$file" "$scratch/run/${file##*/}" || { echo "${file##*/} differs from the run with nothing failed"; fail=1; }
done
if [ "$fail" -ne 0 ]; then
  echo "the terminal showed:"
  cat -v "$scratch/screen"
  exit 1
fi
echo "shown: can't write standard output, status 1, every file written"
