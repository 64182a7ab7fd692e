#!/usr/bin/env python3
"""interleave.py RUNS IMAGE PROGRAM...: times the programs on IMAGE in the current directory,
taking turns run by run (and swapping the order each round), so that the file system's
background work falls on all of them alike. Prints each one's median and the ratio of each
median to the last program's."""
import os
import statistics
import sys
import time

runs, image, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times = {p: [] for p in programs}
devnull = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
for i in range(runs + 20):
    for p in programs if i % 2 == 0 else programs[::-1]:
        start = time.perf_counter()
        pid = os.posix_spawn(p, [p, image], os.environ, file_actions=devnull)
        _, status = os.waitpid(pid, 0)
        if status != 0:
            sys.exit(f"{p} exited with status {status}")
        if i >= 20:  # the first rounds warm the caches
            times[p].append(time.perf_counter() - start)
floor = statistics.median(times[programs[-1]])
for p in programs:
    median = statistics.median(times[p])
    print(f"interleaved median, {os.path.basename(p)}: {median * 1e3:.3f} ms ({median / floor:.3f} of the floor)")
