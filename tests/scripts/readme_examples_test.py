#!/usr/bin/env python3
"""Runs the README's examples exactly as written.

    readme_examples_test.py README BUILD_DIR SECTION...

Every indented block under each named "## " section is a shell example, but for a block that
follows a paragraph ending in "prints:", which is what the example before it must print on
standard output, exactly. The examples run as a reader types them: in one bash shell with
errexit, nounset and pipefail, one after the other, each where the one before left off, with
nothing in between. The shell starts in a fresh temporary folder that stands for the top of
the source tree: it holds nothing but `build-release`, a link to BUILD_DIR, where the programs
were built. Any example that fails, or prints other than it shows, fails the test, as does a
named section without an example.
"""

import os
import re
import subprocess
import sys
import tempfile


def section_blocks(lines, title):
    """Returns the section's blocks as (text, is_output) pairs, or None without the section."""
    try:
        start = lines.index("## " + title) + 1
    except ValueError:
        return None
    blocks = []
    paragraph = []
    i = start
    while i < len(lines) and not lines[i].startswith("## "):
        line = lines[i]
        if line.startswith("    ") and (i == start or lines[i - 1].strip() == "" or lines[i - 1].startswith("    ")):
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
                block.append(lines[i][4:])
                i += 1
            while block and block[-1].strip() == "":
                block.pop()
            is_output = bool(paragraph) and paragraph[-1].rstrip().endswith("prints:")
            blocks.append(("\n".join(block) + "\n", is_output))
            paragraph = []
            continue
        # The paragraph that a block follows: its lines up to the blank line before the block.
        if line.strip():
            paragraph = paragraph + [line] if i > start and lines[i - 1].strip() else [line]
        i += 1
    return blocks


def main():
    if len(sys.argv) < 4:
        print("usage: readme_examples_test.py README BUILD_DIR SECTION...", file=sys.stderr)
        return 2
    readme, build_dir, titles = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3:]
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")

    examples = []  # (title, command, expected output or None)
    failures = []
    for title in titles:
        blocks = section_blocks(lines, title)
        if not blocks or not any(not is_output for _, is_output in blocks):
            failures.append(f'the README has no example under "## {title}"')
            continue
        for text, is_output in blocks:
            if not is_output:
                examples.append([title, text, None])
            elif examples and examples[-1][0] == title and examples[-1][2] is None:
                examples[-1][2] = text
            else:
                failures.append(f'under "## {title}", an output block follows no example')
    if failures:
        print("\n".join(failures))
        return 1

    with tempfile.TemporaryDirectory() as scratch:
        top = os.path.join(scratch, "top")
        outputs = os.path.join(scratch, "outputs")
        os.mkdir(top)
        os.mkdir(outputs)
        os.symlink(build_dir, os.path.join(top, "build-release"))
        # A group, not a subshell: a cd in one example holds for the next, as in a terminal.
        script = ["set -euo pipefail"]
        for n, (title, command, _) in enumerate(examples):
            script += [
                f"printf '%s\\n' {shell_quote(f'example {n + 1}, under {title}:')} >&2",
                "{",
                command.rstrip("\n"),
                f"}} >{shell_quote(os.path.join(outputs, str(n)))}",
            ]
        env = dict(os.environ, LC_ALL="C.UTF-8")
        run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=top, env=env, stdin=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            print(run.stderr, end="")
            print(f"the examples stopped with status {run.returncode}; the last one named above failed")
            return 1
        for n, (title, command, expected) in enumerate(examples):
            with open(os.path.join(outputs, str(n)), encoding="utf-8", errors="replace") as f:
                actual = f.read()
            if expected is not None and actual != expected:
                failures.append(f"example {n + 1}, under {title}:\n{command}printed:\n{actual}but the README shows:\n{expected}")
        if failures:
            print("\n".join(failures))
            return 1
    print(f"{len(examples)} examples ran as the README shows them")
    return 0


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


if __name__ == "__main__":
    sys.exit(main())
