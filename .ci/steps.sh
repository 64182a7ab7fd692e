# What the steps of CI share, sourced by each of them from the top of the tree: how a step says
# that it began, running steps side by side, and the programs and processors to build.
# shellcheck shell=bash

# step NAME...: prints the step's name, the time of day it began and how far into the run that is.
step() {
  local now
  now=$(date +%s)
  printf '\n==== %s (began at %s, %s s into the run)\n' "$*" "$(date -u -d "@$now" +%H:%M:%SZ)" \
    "$((now - ${TOVRAK_CI_STARTED:-$now}))"
}

jobs=$(nproc)

# The programs, as src/cli/programs.txt lists them.
src=$PWD
. packaging/release_names.sh

# The builds for other systems and processors: the name of the build folder's suffix, its
# toolchain, and what it is for. Each builds every program, statically.
cross_builds=(
  "windows  cmake/mingw-w64-x86_64.cmake  the Windows exes, run under wine"
  "s390x    cmake/s390x-linux-gnu.cmake   big-endian programs, run under qemu-s390x"
  "aarch64  cmake/aarch64-linux-gnu.cmake 64-bit ARM programs, run under qemu-aarch64"
)

# together NAME COMMAND...: starts COMMAND in the background, its output in a log of its own.
group_pids=()
group_names=()
group_logs=()
together() {
  local name=$1 log
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 &
  group_pids+=($!)
  group_names+=("$name")
  group_logs+=("$log")
}

# Waits for every step that together started, shows each one's log in the order they began, and
# fails when any failed.
wait_together() {
  local i failed=0
  for i in "${!group_pids[@]}"; do
    if wait "${group_pids[$i]}"; then
      step "${group_names[$i]}: passed"
    else
      step "${group_names[$i]}: FAILED"
      failed=1
    fi
    cat "${group_logs[$i]}"
    rm -f "${group_logs[$i]}"
  done
  group_pids=()
  group_names=()
  group_logs=()
  return "$failed"
}
