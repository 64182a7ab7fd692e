#!/usr/bin/env python3
"""What tovrak, tovrak-list and tovrak-diff do with inputs and outputs that are no plain files.

    streams_test.py BUILD_DIR

BUILD_DIR holds tovrak, tovrak-list, tovrak-diff and make_image. Each check runs in a fresh temporary folder
on the sample image:

- a process substitution, <(cat sample.img), as the image: both read it as they read the file
  itself (tovrak-list names it by the path that bash gives);
- a named FIFO whose writer comes a moment later: both wait for it, as cat does, and then read
  the image as from the file;
- tovrak-diff with a process substitution as each image, each read once, front to back; two
  FIFOs whose writers come later; and one FIFO, or standard input, given as both images, of the
  sample or of more bytes than the buffer holds, which the first reads to its end and the second
  finds ended;
- standard output a pipe whose reader has gone: SIGPIPE ends each, with no message, and tovrak
  has written every file by then.

Exits 1 after naming every check that failed.
"""

import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(args, cwd, stdout=subprocess.PIPE):
    return subprocess.run(args, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)


def files_in(folder):
    """The folder's files and their bytes."""
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def feed_fifo_later(fifo, image):
    """Opens the FIFO for writing half a second from now, and writes the image into it."""

    def write():
        time.sleep(0.5)
        with open(fifo, "wb") as f:
            f.write(image)

    thread = threading.Thread(target=write)
    thread.start()
    return thread


def main():
    if len(sys.argv) != 2:
        print("usage: streams_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    tovrak, tovrak_list = os.path.join(build, "tovrak"), os.path.join(build, "tovrak-list")
    tovrak_diff = os.path.join(build, "tovrak-diff")
    with tempfile.TemporaryDirectory() as scratch:
        sample = os.path.join(scratch, "sample.img")
        subprocess.run([os.path.join(build, "make_image"), "sample", sample], check=True)
        with open(sample, "rb") as f:
            image = f.read()
        reference = os.path.join(scratch, "reference")
        os.mkdir(reference)
        split = run([tovrak, sample], reference)
        check(split.returncode == 0, "tovrak splits the sample file")
        expected_files = files_in(reference)
        listing = run([tovrak_list, "sample.img"], scratch)
        check(listing.returncode == 0, "tovrak-list lists the sample file")
        expected_rows = listing.stdout.split(b"\n", 1)[1]

        # A process substitution: the path of a pipe that another process writes.
        substituted = run(["bash", "-c", 'exec "$1" <(cat "$2")', "bash", tovrak_list, sample], scratch)
        first, rows = substituted.stdout.split(b"\n", 1)
        check(substituted.returncode == 0 and substituted.stderr == b"", "tovrak-list <(cat IMAGE) succeeds")
        check(re.fullmatch(rb"image: /dev/fd/[0-9]+, 65536 bytes", first) is not None,
              f"tovrak-list <(cat IMAGE) names the pipe and the bytes it read: {first!r}")
        check(rows == expected_rows, "tovrak-list <(cat IMAGE) lists what the file holds")
        into = os.path.join(scratch, "substituted")
        os.mkdir(into)
        substituted = run(["bash", "-c", 'exec "$1" <(cat "$2")', "bash", tovrak, sample], into)
        check(substituted.returncode == 0 and substituted.stdout == split.stdout and substituted.stderr == b"",
              "tovrak <(cat IMAGE) lists what it splits from the file")
        check(files_in(into) == expected_files, "tovrak <(cat IMAGE) writes the files that the file gives")

        # A FIFO that nobody writes yet: each program waits for its writer.
        fifo = os.path.join(scratch, "fifo")
        os.mkfifo(fifo)
        writer = feed_fifo_later(fifo, image)
        started = time.monotonic()
        waited = run([tovrak_list, "fifo"], scratch)
        writer.join()
        check(time.monotonic() - started >= 0.4, "tovrak-list waits for the FIFO's writer")
        check(waited.returncode == 0 and waited.stdout == b"image: fifo, 65536 bytes\n" + expected_rows,
              "tovrak-list lists what the FIFO's writer wrote")
        into = os.path.join(scratch, "from-fifo")
        os.mkdir(into)
        writer = feed_fifo_later(fifo, image)
        waited = run([tovrak, "../fifo"], into)
        writer.join()
        check(waited.returncode == 0 and waited.stdout == split.stdout, "tovrak splits what the FIFO's writer wrote")
        check(files_in(into) == expected_files, "tovrak writes from a FIFO the files that the file gives")

        # tovrak-diff: a process substitution for each image, compared as the files are.
        changed = os.path.join(scratch, "changed.img")
        with open(changed, "wb") as f:
            f.write(image[:0x3100] + b"X" + image[0x3101:])
        expected_diff = run([tovrak_diff, "sample.img", "changed.img"], scratch)
        check(expected_diff.returncode == 1 and b"\nmain changed: " in expected_diff.stdout,
              "tovrak-diff compares the sample and its change")
        body = expected_diff.stdout.split(b"\n", 2)[2]
        both = run(["bash", "-c", 'exec "$1" <(cat "$2") <(cat "$3")', "bash", tovrak_diff, sample, changed], scratch)
        head = both.stdout.split(b"\n", 2)
        check(both.returncode == 1 and both.stderr == b"" and head[2:] == [body],
              f"tovrak-diff <(cat OLD) <(cat NEW) compares what the files hold: {both.stdout[:200]!r}")
        check(all(re.fullmatch(rb"(old|new): /dev/fd/[0-9]+, 65536 bytes", line) for line in head[:2]),
              f"tovrak-diff names each pipe and the bytes it read: {head[:2]!r}")
        second_fifo = os.path.join(scratch, "second-fifo")
        os.mkfifo(second_fifo)
        writers = [feed_fifo_later(fifo, image), feed_fifo_later(second_fifo, image[:0x3100] + b"X" + image[0x3101:])]
        waited = run([tovrak_diff, "fifo", "second-fifo"], scratch)
        for writer in writers:
            writer.join()
        check(waited.returncode == 1 and waited.stdout.split(b"\n", 2)[2] == body,
              "tovrak-diff compares what two FIFOs' writers wrote")
        writer = feed_fifo_later(fifo, image)
        once = run([tovrak_diff, "fifo", "fifo"], scratch)
        writer.join()
        check(once.returncode == 1 and once.stdout.startswith(b"old: fifo, 65536 bytes\nnew: fifo, 0 bytes, "),
              f"tovrak-diff reads one FIFO given twice once, to its end: {once.stdout[:80]!r} {once.stderr!r}")

        # One stream given as both images, longer than the buffer: OLD reads it to its end, and
        # NEW, read only then, finds it ended, as an empty file. The comparison is that of the
        # bytes with an empty file, but for the names.
        empty = os.path.join(scratch, "empty.img")
        open(empty, "wb").close()
        for length in (3000000, 1310721):
            data = random.Random(length).randbytes(length)
            whole = os.path.join(scratch, "whole.img")
            with open(whole, "wb") as f:
                f.write(data)
            expected = json.loads(run([tovrak_diff, "--json", whole, empty], scratch).stdout)
            for what in ("old", "new"):
                del expected[what]["path"]
            writer = feed_fifo_later(fifo, data)
            from_fifo = run([tovrak_diff, "--json", "fifo", "fifo"], scratch)
            writer.join()
            from_pipe = subprocess.run([tovrak_diff, "--json", "/dev/stdin", "/dev/stdin"], cwd=scratch, input=data,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            for how, got in (("one FIFO", from_fifo), ("standard input, a pipe,", from_pipe)):
                said = json.loads(got.stdout) if got.returncode == 1 else {}
                for what in ("old", "new"):
                    said.get(what, {}).pop("path", None)
                check(got.returncode == 1 and got.stderr == b"" and said == expected,
                      f"{how} given twice, {length} bytes long, compares as those bytes with an empty file: "
                      f"status {got.returncode}, {got.stderr!r}, {got.stdout[:300]!r}")

        # A pipe whose reader has gone before the one write of the output.
        for name, program, folder in [("tovrak-list", tovrak_list, scratch), ("tovrak", tovrak, None)]:
            if folder is None:
                folder = os.path.join(scratch, "into-a-broken-pipe")
                os.mkdir(folder)
            reader, writer_end = os.pipe()
            os.close(reader)
            try:
                broken = run([program, sample], folder, stdout=writer_end)
            finally:
                os.close(writer_end)
            check(broken.returncode == -signal.SIGPIPE, f"SIGPIPE ends {name} | true: status {broken.returncode}")
            check(broken.stderr == b"", f"{name} | true prints no message: {broken.stderr!r}")
            if program == tovrak:
                check(files_in(folder) == expected_files, "tovrak | true writes every file before SIGPIPE")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("tovrak, tovrak-list and tovrak-diff read process substitutions and FIFOs, and SIGPIPE ends them")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
