#!/usr/bin/env python3
"""interleave.py [--status=N] RUNS COMMAND...: times the commands in the current directory, taking
turns run by run (and swapping the order each round), so that the file system's background work
falls on all of them alike. Each COMMAND is one argument: a program and its arguments, split at
spaces. Each must exit 0, or also N with --status=N (cmp and tovrak-diff exit 1 for files that
differ). Prints each one's median and the ratio of each median to the last command's."""
import os
import statistics
import sys
import time

args = sys.argv[1:]
accepted = {0}
if args[0].startswith("--status="):
    accepted = {0, int(args[0].split("=", 1)[1])}
    args = args[1:]
runs, commands = int(args[0]), args[1:]
times = {c: [] for c in commands}
devnull = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
for i in range(runs + 20):
    for c in commands if i % 2 == 0 else commands[::-1]:
        words = c.split()
        start = time.perf_counter()
        pid = os.posix_spawn(words[0], words, os.environ, file_actions=devnull)
        _, status = os.waitpid(pid, 0)
        if os.waitstatus_to_exitcode(status) not in accepted:
            sys.exit(f"{c} exited with status {os.waitstatus_to_exitcode(status)}")
        if i >= 20:  # the first rounds warm the caches
            times[c].append(time.perf_counter() - start)
last = statistics.median(times[commands[-1]])
for c in commands:
    median = statistics.median(times[c])
    name = os.path.basename(c.split()[0])
    print(f"interleaved median, {name}: {median * 1e3:.3f} ms ({median / last:.3f} of {os.path.basename(commands[-1].split()[0])})")
