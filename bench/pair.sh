#!/usr/bin/env bash
# Paired benchmark of two versions: builds REV (a commit, in a worktree of its own) and this tree
# in release mode, then times each program of both on the same inputs, run by run in turns
# (interleave.py), so that the machine's noise falls on both alike: tovrak splitting the full and
# the main-only image, tovrak-pack packing the full image's files back, tovrak-list listing it,
# tovrak-diff comparing two full images that differ in three regions and two sparse 8 GiB images
# that differ in their last byte; and counts each one's system calls. With emscripten and the
# page's test tools (npm ci), it builds both pages and runs each one's bench/page.mjs in turn,
# twice. Prints each figure of this tree against REV's; a ratio over 1 is this tree slower.
# Usage: bench/pair.sh REV [RUNS] (default 300). Needs strace and python3; the runs write into a
# fresh folder in /dev/shm where there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=$1
runs=${2:-300}
here=$PWD
work=$(mktemp -d /dev/shm/tovrak-pair.XXXXXX 2>/dev/null || mktemp -d)
before=$(mktemp -d)
trap 'git worktree remove --force "$before/tree" >/dev/null 2>&1 || true; rm -rf "$work" "$before"' EXIT
git worktree add --detach "$before/tree" "$rev" >/dev/null 2>&1

# build TREE: the programs of TREE in release mode, in TREE/build-bench.
build() {
  cmake -S "$1" -B "$1/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$1/build-bench" --parallel --target tovrak tovrak-pack tovrak-list tovrak-diff make_image >/dev/null
}
build "$before/tree"
build "$here"
old=$before/tree/build-bench
new=$here/build-bench
# The two versions under names of their own, so that interleave.py's lines tell them apart.
for program in tovrak tovrak-pack tovrak-list tovrak-diff; do
  ln -s "$old/$program" "$work/before-$program"
  ln -s "$new/$program" "$work/after-$program"
done

echo "machine: $(uname -srm); $(nproc) cores; $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)"
echo "before: $(git rev-parse --short "$rev"); after: this tree, $(git rev-parse --short HEAD)$(git diff --quiet || echo ' and changes')"

# pair STATUS LABEL ARGS...: interleaves after- and before- of the same command, then counts the
# system calls of each. The command's first word is the program's name, the rest its arguments.
pair() {
  local status=$1 label=$2 program=$3 calls_before calls_after
  shift 3
  echo "-- $label --"
  python3 "$here/bench/interleave.py" --status="$status" "$runs" "$work/after-$program $*" "$work/before-$program $*"
  for side in before after; do
    strace -f -c -o "$work/strace-$side.txt" "$work/$side-$program" "$@" >/dev/null || true
  done
  calls_before=$(awk '$NF=="total"{print $4}' "$work/strace-before.txt")
  calls_after=$(awk '$NF=="total"{print $4}' "$work/strace-after.txt")
  echo "system calls per run: after $calls_after, before $calls_before"
}

"$new/make_image" full "$work/full.img"
"$new/make_image" main-only "$work/main-only.img"
for kind in full main-only; do
  mkdir -p "$work/split-$kind"
  cd "$work/split-$kind"
  pair 0 "tovrak, the $kind image" tovrak "../$kind.img"
done
cd "$work/split-full"
pair 0 "tovrak-pack, the full image's files" tovrak-pack ../full.img ../packed.img
cmp ../full.img ../packed.img
pair 0 "tovrak-list, the full image" tovrak-list ../full.img

cd "$work"
python3 - <<'PY'
image = bytearray(open("full.img", "rb").read())
for offset in (0x20000, 0x80000, 0x120000):
    image[offset] ^= 0xFF
open("changed.img", "wb").write(image)
PY
pair 1 "tovrak-diff, two full images three regions apart" tovrak-diff full.img changed.img
cp full.img old-sparse.img
truncate -s 8G old-sparse.img
cp --sparse=always old-sparse.img new-sparse.img
printf '\001' | dd of=new-sparse.img bs=1 seek=$(((8 << 30) - 1)) conv=notrunc status=none
runs_all=$runs
runs=$((runs < 40 ? runs : 40))
pair 1 "tovrak-diff, two sparse 8 GiB images a last byte apart" tovrak-diff old-sparse.img new-sparse.img
runs=$runs_all

# The pages: each version's own bench/page.mjs on its own page, in turns.
if command -v emcmake >/dev/null && [ -d "$here/node_modules/puppeteer-core" ]; then
  ln -s "$here/node_modules" "$before/tree/node_modules"
  for tree in "$before/tree" "$here"; do
    NODE_PATH=/usr/share/nodejs emcmake cmake -S "$tree" -B "$tree/build-bench-web" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF >/dev/null
    NODE_PATH=/usr/share/nodejs cmake --build "$tree/build-bench-web" --parallel --target web >/dev/null
  done
  for round in 1 2; do
    for side in before after; do
      tree=$here
      [ "$side" = before ] && tree=$before/tree
      echo "-- the page, $side, round $round --"
      (cd "$tree" && TOVRAK_PAGE=build-bench-web/tovrak.html TOVRAK_NATIVE=build-bench node bench/page.mjs)
    done
  done
else
  echo "the pages: left out, as emscripten or the page's test tools (npm ci) are missing"
fi
