#!/usr/bin/env bash
# Benchmark: builds tovrak and tovrak-pack in release mode, generates a full image (255 valid
# regions that cover the buffer after the main region) and a main-only image, and reports for
# each the time per run (hyperfine), the system calls per run (strace -c -f) and the peak
# resident memory (/usr/bin/time -v) of tovrak, beside the floor: a program that makes the same
# system calls and nothing else; then the same for tovrak-pack packing the files of each split
# back, paired run by run with tovrak; then tovrak-list listing the image, paired run by run
# with tovrak, against its targets: half of tovrak's time, 30 system calls and 4 MiB at most, and
# its JSON document paired with its text, against no more than the text's time; then tovrak-pack
# packing a sparse 8 GiB image, paired with cp --sparse=auto of it; then tovrak-diff comparing
# two full images that differ in 3 regions, paired with tovrak-list of one, against at most 1.2
# times its time, and two sparse 8 GiB images that differ in their last byte, paired with cmp,
# against at most 1.2 times its time and 16 MiB; then the patches of both pairs, made and applied,
# and of a grown region; then CRC-32 throughput beside zlib's.
# Usage: bench/run.sh [RUNS] (default 300). Needs hyperfine, strace, GNU time
# and python3. The runs write into BENCH_DIR, by default a fresh folder in /dev/shm where there
# is one: on a disk, writeback of earlier runs' files lands on later runs and swamps the
# difference being measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
out=build-bench
work=${BENCH_DIR:-}
if [ -z "$work" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d /dev/shm/tovrak-bench.XXXXXX); else work=$PWD/$out; fi
fi

for tool in hyperfine strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian: apt-get install hyperfine strace time)" >&2; exit 1; }
done

cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" --parallel --target tovrak tovrak-pack tovrak-list tovrak-diff tovrak-patch make_image >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$out/CMakeCache.txt")
"$cxx" -std=c++17 -O2 -static -o "$out/floor" bench/floor.cpp
tovrak=$PWD/$out/tovrak
pack=$PWD/$out/tovrak-pack
list=$PWD/$out/tovrak-list
diff=$PWD/$out/tovrak-diff
patch=$PWD/$out/tovrak-patch
make_image=$PWD/$out/make_image
floor=$PWD/$out/floor
bench=$PWD/bench

echo "machine: $(uname -srm); $(nproc) cores; $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)"
echo "tovrak: $(file -b "$tovrak" | cut -d, -f1-2,4)"
echo "runs in: $work ($(df -T "$work" | awk 'NR==2{print $2}'))"

for kind in full main-only; do
  dir=$work/run-$kind
  rm -rf "$dir" && mkdir -p "$dir/out"
  "$PWD/$out/make_image" "$kind" "$dir/image"
  cd "$dir/out"
  echo
  echo "== $kind image =="
  # Each run after the first overwrites the files the previous one wrote, as a user's reruns do.
  "$tovrak" ../image >/dev/null
  files=$(( $(ls | wc -l) ))
  echo "output files per run: $files"

  hyperfine -N --warmup 20 --runs "$runs" --export-json ../hyperfine.json \
    "$tovrak ../image" "$floor ../image" >/dev/null 2>&1
  python3 - ../hyperfine.json <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
t, f = r[0], r[1]
print(f"time per run: tovrak {t['mean']*1e3:.3f} ms (median {t['median']*1e3:.3f}, sd {t['stddev']*1e3:.3f}); "
      f"floor {f['mean']*1e3:.3f} ms (median {f['median']*1e3:.3f}); tovrak/floor {t['mean']/f['mean']:.3f} (median {t['median']/f['median']:.3f})")
PY
  python3 "$bench/interleave.py" "$runs" "$tovrak ../image" "$floor ../image"

  for prog in tovrak floor; do
    bin=$tovrak; [ "$prog" = floor ] && bin=$floor
    strace -f -c -o ../strace-$prog.txt "$bin" ../image >/dev/null
    echo "system calls per run, $prog: $(awk '$NF=="total"{print $4}' ../strace-$prog.txt)" \
      "($(awk 'NR>2 && $1 !~ /^-/ && $NF!="total"{printf "%s%s %s", sep, $NF, $4; sep=", "}' ../strace-$prog.txt))"
  done
  # Which calls touch each output file, and how many reads the image takes.
  strace -f -o ../strace-tovrak.log "$tovrak" ../image >/dev/null
  python3 - ../strace-tovrak.log <<'PY'
import re, sys
per_file, image_reads, open_fds, image_fd = [], 0, {}, None
for line in open(sys.argv[1]):
    call = re.match(r"(?:\d+\s+)?(\w+)\((\d+)?(.*)\)\s+=\s+(-?\d+)", line)
    if not call:
        continue
    name, fd, rest, result = call.group(1), call.group(2), call.group(3), int(call.group(4))
    if name == "openat" and result >= 0:
        if "O_WRONLY" in rest:
            open_fds[result] = ["openat"]
        elif image_fd is None and "../image" in rest:
            image_fd = result
    elif fd is not None and int(fd) in open_fds:
        open_fds[int(fd)].append(name)
        if name == "close":
            per_file.append(open_fds.pop(int(fd)))
    elif fd is not None and int(fd) == image_fd and name == "read":
        image_reads += 1
kinds = sorted({",".join(calls) for calls in per_file})
print(f"system calls per output file: {sum(map(len, per_file)) / len(per_file):.2f} over {len(per_file)} files ({'; '.join(kinds)})")
print(f"reads of the image: {image_reads}")
PY

  rss=$(/usr/bin/time -v "$tovrak" ../image 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "peak resident memory: $rss KiB"

  # tovrak-pack puts the files of the split back; unchanged, they give the image again.
  echo "-- tovrak-pack ../image ../packed, the same files --"
  "$pack" ../image ../packed
  cmp ../image ../packed
  hyperfine -N --warmup 20 --runs "$runs" --export-json ../hyperfine-pack.json \
    "$pack ../image ../packed" "$tovrak ../image" >/dev/null 2>&1
  python3 - ../hyperfine-pack.json <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
p, t = r[0], r[1]
print(f"time per run: tovrak-pack {p['mean']*1e3:.3f} ms (median {p['median']*1e3:.3f}, sd {p['stddev']*1e3:.3f}); "
      f"tovrak {t['mean']*1e3:.3f} ms (median {t['median']*1e3:.3f}); tovrak-pack/tovrak {p['mean']/t['mean']:.3f} (median {p['median']/t['median']:.3f})")
PY
  python3 "$bench/interleave.py" "$runs" "$pack ../image ../packed" "$tovrak ../image"
  strace -f -c -o ../strace-pack.txt "$pack" ../image ../packed
  calls=$(awk '$NF=="total"{print $4}' ../strace-pack.txt)
  echo "system calls per run, tovrak-pack: $calls for $files files; limit 4 per file + 50 = $((4 * files + 50))" \
    "($(awk 'NR>2 && $1 !~ /^-/ && $NF!="total"{printf "%s%s %s", sep, $NF, $4; sep=", "}' ../strace-pack.txt))"
  rss=$(/usr/bin/time -v "$pack" ../image ../packed 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "peak resident memory, tovrak-pack: $rss KiB"

  # tovrak-list reads the image, sums its regions' bytes and prints a table; nothing is written.
  echo "-- tovrak-list ../image --"
  hyperfine -N --warmup 20 --runs "$runs" --export-json ../hyperfine-list.json \
    "$list ../image" "$tovrak ../image" >/dev/null 2>&1
  python3 - ../hyperfine-list.json <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
l, t = r[0], r[1]
print(f"time per run: tovrak-list {l['mean']*1e3:.3f} ms (median {l['median']*1e3:.3f}, sd {l['stddev']*1e3:.3f}); "
      f"tovrak {t['mean']*1e3:.3f} ms (median {t['median']*1e3:.3f}); tovrak-list/tovrak {l['mean']/t['mean']:.3f} (median {l['median']/t['median']:.3f}); target at most 0.5")
PY
  python3 "$bench/interleave.py" "$runs" "$list ../image" "$tovrak ../image"
  strace -f -c -o ../strace-list.txt "$list" ../image >/dev/null
  calls=$(awk '$NF=="total"{print $4}' ../strace-list.txt)
  echo "system calls per run, tovrak-list: $calls; target at most 30" \
    "($(awk 'NR>2 && $1 !~ /^-/ && $NF!="total"{printf "%s%s %s", sep, $NF, $4; sep=", "}' ../strace-list.txt))"
  rss=$(/usr/bin/time -v "$list" ../image 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "peak resident memory, tovrak-list: $rss KiB; target at most 4096"

  # The JSON document says the same as the text; it must cost no more.
  echo "-- tovrak-list --json ../image, against the text listing --"
  hyperfine -N --warmup 20 --runs "$runs" --export-json ../hyperfine-list-json.json \
    "$list --json ../image" "$list ../image" >/dev/null 2>&1
  python3 - ../hyperfine-list-json.json <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
j, l = r[0], r[1]
print(f"time per run: tovrak-list --json {j['mean']*1e3:.3f} ms (median {j['median']*1e3:.3f}, sd {j['stddev']*1e3:.3f}); "
      f"the text listing {l['mean']*1e3:.3f} ms (median {l['median']*1e3:.3f}); --json/text {j['mean']/l['mean']:.3f} (median {j['median']/l['median']:.3f}); target at most 1")
PY
  python3 "$bench/interleave.py" "$runs" "$list --json ../image" "$list ../image"
  cd - >/dev/null
done

# A sparse image: the full image's buffer, then holes to 8 GiB. Packed unchanged, it must cost at
# most 1.5 times a sparse copy of it (cp --sparse=auto), and its NEW take no more blocks.
echo
echo "== a sparse 8 GiB image =="
dir=$work/run-sparse
rm -rf "$dir" && mkdir -p "$dir/out"
"$PWD/$out/make_image" full "$dir/image"
truncate -s 8G "$dir/image"
cd "$dir/out"
"$tovrak" ../image >/dev/null
sparse_runs=$(( runs < 40 ? runs : 40 ))
python3 "$bench/interleave.py" "$sparse_runs" "$pack ../image ../packed" "$(command -v cp) --sparse=auto ../image ../copy"
cmp ../image ../packed
echo "blocks of 512 bytes: image $(stat -c %b ../image), NEW $(stat -c %b ../packed), cp's copy $(stat -c %b ../copy); NEW at most the copy's"
cd - >/dev/null

# tovrak-diff: two full images, the second with a byte changed in each of three regions, and the
# two sparse images of 8 GiB, the same but for their last byte. Both pairs differ, so every run
# of tovrak-diff and of cmp exits 1.
echo
echo "== tovrak-diff =="
dir=$work/run-diff
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"
"$make_image" full old.img
python3 - <<'PY'
image = bytearray(open("old.img", "rb").read())
for offset in (0x20000, 0x80000, 0x120000):
    image[offset] ^= 0xFF
open("new.img", "wb").write(image)
PY
"$diff" old.img new.img || [ $? -eq 1 ]
echo "-- tovrak-diff old.img new.img, against tovrak-list old.img: target at most 1.2 --"
python3 "$bench/interleave.py" --status=1 "$runs" "$diff old.img new.img" "$list old.img"
cp "$work/run-sparse/image" old-sparse.img
cp --sparse=always "$work/run-sparse/image" new-sparse.img
printf '\001' | dd of=new-sparse.img bs=1 seek=$(( (8 << 30) - 1 )) conv=notrunc status=none
"$diff" old-sparse.img new-sparse.img || [ $? -eq 1 ]
echo "-- tovrak-diff of the sparse pair, against cmp: target at most 1.2, and 16 MiB --"
python3 "$bench/interleave.py" --status=1 5 "$diff old-sparse.img new-sparse.img" "$(command -v cmp) old-sparse.img new-sparse.img"
rss=$(/usr/bin/time -v "$diff" old-sparse.img new-sparse.img 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p' || true)
echo "peak resident memory, tovrak-diff of the sparse pair: $rss KiB; target at most 16384"
cd - >/dev/null

# Patches: tovrak-diff --bps of the full pair above, against tovrak-diff of it (at most 1.2 times
# its time) and xdelta3 -e -9 -S none of it, when xdelta3 is there (no larger, and faster);
# tovrak-patch applying it, against tovrak-pack of NEW from its split (at most 1.1); the sparse
# pair's patch, made against cmp (1.2) and applied against cp --sparse=auto (1.5), its NEW on no
# more blocks than the new image, each within 16 MiB; and a region grown by 1,000 bytes with
# every later region moved, whose patch is at most the grown bytes, the changed entries and 64.
echo
echo "== patches =="
dir=$work/run-diff
cd "$dir"
"$diff" --bps old.img new.img > change.bps || [ $? -eq 1 ]
echo "-- tovrak-diff --bps old.img new.img, against tovrak-diff old.img new.img: target at most 1.2 --"
python3 "$bench/interleave.py" --status=1 "$runs" "$diff --bps old.img new.img" "$diff old.img new.img"
echo "the patch: $(stat -c %s change.bps) bytes"
if command -v xdelta3 >/dev/null; then
  xdelta3 -e -9 -S none -f -s old.img new.img change.vcdiff
  echo "xdelta3 -e -9 -S none: $(stat -c %s change.vcdiff) bytes; target: the patch no larger"
  echo "-- tovrak-diff --bps, against xdelta3 -e -9 -S none: target under 1 --"
  python3 "$bench/interleave.py" --status=1 "$(( runs < 50 ? runs : 50 ))" "$diff --bps old.img new.img" \
    "$(command -v xdelta3) -e -9 -S none -f -s old.img new.img change.vcdiff"
else
  echo "xdelta3: left out, as it is missing (Debian: apt-get install xdelta3)"
fi
rm -rf split && mkdir split && cd split && "$tovrak" ../new.img >/dev/null
echo "-- tovrak-patch of old.img, against tovrak-pack of new.img from its split: target at most 1.1 --"
python3 "$bench/interleave.py" "$runs" "$patch ../old.img ../change.bps ../patched.img" "$pack ../new.img ../packed.img"
cmp ../patched.img ../new.img
cd ..
"$diff" --bps old-sparse.img new-sparse.img > sparse.bps || [ $? -eq 1 ]
echo "-- tovrak-diff --bps of the sparse pair, against cmp: target at most 1.2 --"
python3 "$bench/interleave.py" --status=1 5 "$diff --bps old-sparse.img new-sparse.img" "$(command -v cmp) old-sparse.img new-sparse.img"
echo "-- tovrak-patch of the sparse pair, against cp --sparse=auto of the new image: target at most 1.5 --"
python3 "$bench/interleave.py" 5 "$patch old-sparse.img sparse.bps patched-sparse.img" "$(command -v cp) --sparse=auto new-sparse.img copy-sparse.img"
cmp patched-sparse.img new-sparse.img
echo "blocks of 512 bytes: new image $(stat -c %b new-sparse.img), NEW $(stat -c %b patched-sparse.img); NEW at most the new image's"
for run in "$diff --bps old-sparse.img new-sparse.img" "$patch old-sparse.img sparse.bps patched-sparse.img"; do
  rss=$(/usr/bin/time -v $run 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p' || true)
  echo "peak resident memory, $(basename "${run%% *}") of the sparse pair: $rss KiB; target at most 16384"
done
python3 - "$diff" <<'PY'
import random, subprocess, sys
size = 0x140000
def pattern(i):
    x = (i * 2654435761) & 0xFFFFFFFF
    return ((x >> 24) ^ (x >> 13)) & 0xFF
def image(entries):
    f = bytearray(pattern(i) for i in range(size))
    f[0x2C00:0x3000] = bytes(0x400)
    for k, v in enumerate(entries):
        f[0x2C00 + 4 * k:0x2C04 + 4 * k] = v.to_bytes(4, "big")
    return f
random.seed(1)
for grown in (0, 100, 253):
    old = image([0xC800 + k * 4900 for k in range(256)])
    new = image([0xC800 + k * 4900 + (1000 if k > grown else 0) for k in range(256)])
    end, span_end = 0xC800 + (grown + 1) * 4900, 0xC800 + 255 * 4900
    new[0x3000:end] = old[0x3000:end]
    new[end:end + 1000] = bytes(random.getrandbits(8) for _ in range(1000))
    new[end + 1000:span_end + 1000] = old[end:span_end]
    new[span_end + 1000:] = old[span_end + 1000:]
    open("grown-old.img", "wb").write(old)
    open("grown-new.img", "wb").write(new)
    patch = subprocess.run([sys.argv[1], "--bps", "grown-old.img", "grown-new.img"], capture_output=True).stdout
    changed = sum(1 for k in range(256) if old[0x2C00 + 4 * k:0x2C04 + 4 * k] != new[0x2C00 + 4 * k:0x2C04 + 4 * k])
    print(f"region {grown:02x} grown by 1000 bytes, {changed} entries changed: the patch {len(patch)} bytes; "
          f"target at most {1000 + 4 * changed + 64}")
PY
cd - >/dev/null

# CRC-32 throughput, each method of the library that this processor has beside zlib's crc32, on
# a buffer of the full image's size, when zlib's header is there (Debian: zlib1g-dev).
echo
echo "== CRC-32 =="
if printf '#include <zlib.h>\n' | "$cxx" -x c++ -fsyntax-only - 2>/dev/null; then
  "$cxx" -std=c++17 -O2 -Isrc/lib -o "$out/crc32_bench" bench/crc32.cpp src/lib/crc32.cpp -lz
  "$out/crc32_bench"
else
  echo "left out, as zlib's header is missing (Debian: apt-get install zlib1g-dev)"
fi

# The page, when emscripten and the page's test tools (npm ci) are there: its size, and opening
# and packing the full image in headless Chromium; then the full image's opening against the
# sample's, from outside the page.
if command -v emcmake >/dev/null && [ -d node_modules/puppeteer-core ]; then
  echo
  echo "== the page =="
  NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-bench-web -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build build-bench-web --parallel --target web >/dev/null
  TOVRAK_PAGE=build-bench-web/tovrak.html TOVRAK_NATIVE=$out node bench/page.mjs
  TOVRAK_PAGE=build-bench-web/tovrak.html TOVRAK_NATIVE=$out node bench/page_open.mjs
else
  echo "the page: left out, as emscripten or the page's test tools (npm ci) are missing"
fi
