#!/usr/bin/env python3
"""interleave.py RUNS COMMAND...: times the commands in the current directory, taking turns run
by run (and swapping the order each round), so that the file system's background work falls on
all of them alike. Each COMMAND is one argument: a program and its arguments, split at spaces.
Prints each one's median and the ratio of each median to the last command's."""
import os
import statistics
import sys
import time

runs, commands = int(sys.argv[1]), sys.argv[2:]
times = {c: [] for c in commands}
devnull = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
for i in range(runs + 20):
    for c in commands if i % 2 == 0 else commands[::-1]:
        words = c.split()
        start = time.perf_counter()
        pid = os.posix_spawn(words[0], words, os.environ, file_actions=devnull)
        _, status = os.waitpid(pid, 0)
        if status != 0:
            sys.exit(f"{c} exited with status {status}")
        if i >= 20:  # the first rounds warm the caches
            times[c].append(time.perf_counter() - start)
last = statistics.median(times[commands[-1]])
for c in commands:
    median = statistics.median(times[c])
    name = os.path.basename(c.split()[0])
    print(f"interleaved median, {name}: {median * 1e3:.3f} ms ({median / last:.3f} of {os.path.basename(commands[-1].split()[0])})")
