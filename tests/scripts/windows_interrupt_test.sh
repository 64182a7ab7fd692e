#!/usr/bin/env bash
# Ctrl+C in the middle of a Windows pack: wine turns SIGINT into the console's CTRL_C_EVENT. The
# run's flush of the new image is held up for three seconds under strace, and SIGINT sent while
# its temporary file stands beside NEW: the file must go, NEW keep its old bytes, and the run end
# as Ctrl+C ends it, with STATUS_CONTROL_C_EXIT (0xC000013A, of which the exit status keeps 0x3A).
#   windows_interrupt_test.sh WINE TOVRAK_PACK_EXE MAKE_IMAGE TOVRAK STRACE
# TOVRAK, a native build, splits the sample image first. WINEPREFIX and the other wine settings
# come from the environment.
set -euo pipefail
wine=$1
pack_exe=$2
make_image=$3
tovrak=$4
strace=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/in" "$scratch/work"
cd "$scratch/work"
"$make_image" sample ../in/disk.img
"$tovrak" ../in/disk.img >/dev/null
printf 'the old NEW' >../in/new.img

"$strace" -f -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=3000000 \
  "$wine" "$pack_exe" ../in/disk.img ../in/new.img </dev/null >"$scratch/out" 2>"$scratch/err" &
tracer=$!
temporary=
for _ in $(seq 600); do
  temporary=$(cd ../in && ls -A | grep '^\.tovrak-pack-' || true)
  [ -n "$temporary" ] && break
  sleep 0.05
done
# The program is strace's child: wine runs it in the process that strace started.
child=
for stat in /proc/[0-9]*/stat; do
  read -r pid _ <"$stat" 2>/dev/null || continue
  parent=$(sed 's/.*) . \([0-9]*\) .*/\1/' "$stat" 2>/dev/null || true)
  [ "$parent" = "$tracer" ] && child=$pid
done
fail=0
if [ -z "$temporary" ] || [ -z "$child" ]; then
  echo "no temporary file appeared beside NEW, or the run was not found"
  fail=1
else
  kill -INT "$child"
fi
status=0
wait "$tracer" || status=$?

if [ "$status" -ne $((0xC000013A & 0xFF)) ]; then
  echo "exit status $status, expected $((0xC000013A & 0xFF))"
  fail=1
fi
if [ "$(cd ../in && ls -A | sort | paste -sd ' ')" != "disk.img new.img" ]; then
  echo "beside NEW: $(cd ../in && ls -A | paste -sd ' ')"
  fail=1
fi
if [ "$(cat ../in/new.img)" != "the old NEW" ]; then
  echo "NEW was changed"
  fail=1
fi
if [ -s "$scratch/out" ] || [ -s "$scratch/err" ]; then
  echo "it printed: $(cat "$scratch/out" "$scratch/err")"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "interrupted: $temporary removed, NEW kept, status $status"
exit "$fail"
