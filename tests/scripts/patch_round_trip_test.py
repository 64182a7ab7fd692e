#!/usr/bin/env python3
"""The patches of tovrak-diff applied by tovrak-patch, each pair in a fresh temporary folder.

    patch_round_trip_test.py BUILD_DIR

BUILD_DIR holds tovrak, tovrak-pack, tovrak-diff, tovrak-patch and make_image. For each pair of
images, tovrak-diff --bps OLD NEW, then tovrak-patch OLD with it, must give NEW byte for byte:
the README's change of the sample, a grown region that moves every later one, two full images
three regions apart, tails that differ and grow, an empty file and a short one; and where
tovrak-diff --bps-parts makes a patch by parts, tovrak-patch must give NEW with it too, and, on
a version of OLD whose other region grew, what tovrak-pack makes of that version with NEW's
changed file. The patches' statuses are cmp's: 0 for the same files, 1 for files that differ.

Exits 1 after naming every pair that failed.
"""

import os
import subprocess
import sys
import tempfile

failures = []
build = os.path.abspath(sys.argv[1])


def run(*args, cwd):
    return subprocess.run([os.path.join(build, args[0]), *args[1:]], cwd=cwd, capture_output=True)


def pattern(length, seed):
    return bytes(((i * 2654435761 + seed) >> 13) & 0xFF for i in range(length))


def with_table(image, entries):
    image = bytearray(image)
    image[0x2C00:0x3000] = bytes(0x400)
    for k, value in enumerate(entries):
        image[0x2C00 + 4 * k:0x2C04 + 4 * k] = value.to_bytes(4, "big")
    return bytes(image)


def pack(folder, image, changes):
    """What tovrak-pack makes of image (a path in folder) with the changes (name to bytes)."""
    parts = tempfile.mkdtemp(dir=folder)
    run("tovrak", image, cwd=parts)
    for name, content in changes.items():
        with open(os.path.join(parts, name), "wb") as f:
            f.write(content)
    out = os.path.join(folder, "packed-%d.img" % len(os.listdir(folder)))
    made = run("tovrak-pack", image, out, cwd=parts)
    if made.returncode != 0:
        raise RuntimeError(made.stderr.decode())
    with open(out, "rb") as f:
        return f.read()


def round_trip(name, old, new, parts=None):
    with tempfile.TemporaryDirectory() as folder:
        for file, content in (("old.img", old), ("new.img", new)):
            with open(os.path.join(folder, file), "wb") as f:
                f.write(content)
        status = 0 if old == new else 1
        made = run("tovrak-diff", "--bps", "old.img", "new.img", cwd=folder)
        if made.returncode != status or made.stderr:
            failures.append("%s: tovrak-diff --bps exited %d: %s" % (name, made.returncode, made.stderr.decode()))
            return
        with open(os.path.join(folder, "change.bps"), "wb") as f:
            f.write(made.stdout)
        applied = run("tovrak-patch", "old.img", "change.bps", "patched.img", cwd=folder)
        with open(os.path.join(folder, "patched.img"), "rb") as f:
            patched = f.read() if applied.returncode == 0 else None
        if applied.returncode != 0 or applied.stdout or applied.stderr or patched != new:
            failures.append("%s: tovrak-patch does not make NEW of the patch: %s" % (name, applied.stderr.decode()))
        if parts is None:
            return
        made = run("tovrak-diff", "--bps-parts", "old.img", "new.img", cwd=folder)
        if made.returncode != status:
            failures.append("%s: tovrak-diff --bps-parts exited %d: %s" % (name, made.returncode, made.stderr.decode()))
            return
        with open(os.path.join(folder, "change.zip"), "wb") as f:
            f.write(made.stdout)
        for image, expected in (("old.img", new), *parts(folder)):
            applied = run("tovrak-patch", image, "change.zip", "by-parts.img", cwd=folder)
            ok = applied.returncode == 0
            if ok:
                with open(os.path.join(folder, "by-parts.img"), "rb") as f:
                    ok = f.read() == expected
            if not ok:
                failures.append("%s: the patch by parts on %s: %s" % (name, image, applied.stderr.decode()))


def main():
    with tempfile.TemporaryDirectory() as folder:
        sample = os.path.join(folder, "sample.img")
        full = os.path.join(folder, "full.img")
        subprocess.run([os.path.join(build, "make_image"), "sample", sample], check=True)
        subprocess.run([os.path.join(build, "make_image"), "full", full], check=True)
        with open(sample, "rb") as f:
            sample_bytes = f.read()
        with open(full, "rb") as f:
            full_bytes = f.read()
        changed = pack(folder, sample, {"00.bin": b"Region 00, changed.\n"})
        # Another version of the sample, whose region 01 grew; and that version with the change.
        grown = pack(folder, sample, {"01.bin": open_split(folder, sample)["01.bin"] + b"This region grew.\n"})
        grown_path = os.path.join(folder, "grown.img")
        with open(grown_path, "wb") as f:
            f.write(grown)
        grown_changed = pack(folder, grown_path, {"00.bin": b"Region 00, changed.\n"})

    def another_version(folder):
        with open(os.path.join(folder, "grown.img"), "wb") as f:
            f.write(grown)
        return [("grown.img", grown_changed)]

    round_trip("the README's change", sample_bytes, changed, another_version)
    # A region grown by 1,000 bytes, which moves every later one: the full image with 05.bin
    # grown and 06.bin shrunk to make room.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "full.img")
        with open(path, "wb") as f:
            f.write(full_bytes)
        split = open_split(folder, path)
        moved = pack(folder, path, {"05.bin": split["05.bin"] + pattern(1000, 5), "fe.bin": split["fe.bin"][:100]})
    round_trip("a grown region", full_bytes, moved, lambda folder: [])
    three = bytearray(full_bytes)
    for offset in (0x20000, 0x80000, 0x120000):
        three[offset] ^= 0xFF
    round_trip("two full images three regions apart", full_bytes, bytes(three), lambda folder: [])
    tail = full_bytes + pattern(0x23456, 7)
    longer = bytearray(tail + pattern(999, 8))
    longer[len(full_bytes) + 0x1000] ^= 1
    round_trip("tails that differ and grow", tail, bytes(longer))
    round_trip("the same image", full_bytes, full_bytes, lambda folder: [])
    round_trip("an empty file to the sample", b"", sample_bytes)
    round_trip("the sample to an empty file", sample_bytes, b"")
    round_trip("a short file", sample_bytes[:100], with_table(sample_bytes[:0x3100], [0x3000, 0x3010, 0]))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


def open_split(folder, image):
    """The files of image's split, by name."""
    parts = tempfile.mkdtemp(dir=folder)
    run("tovrak", image, cwd=parts)
    files = {}
    for name in os.listdir(parts):
        with open(os.path.join(parts, name), "rb") as f:
            files[name] = f.read()
    return files


if __name__ == "__main__":
    sys.exit(main())
