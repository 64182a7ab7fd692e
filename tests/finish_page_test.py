#!/usr/bin/env python3
"""finish_page_test.py NODE: the putting together of the page's modules by web/finish_page.py.

Sets of small modules, each run by Node twice: as the ES modules they are, and as the one module
that finish_page.py makes of them; both must print the same. Sets that the one scope would change
the meaning of must be refused, naming why.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import finish_page  # noqa: E402

node = sys.argv[1]

# Run alike: imports in a cycle, a live binding changed by its own module, top-level await,
# destructuring, a module imported by two others and run once.
SAME = {
    "main.js": "import { count, bump } from './counter.js';\n"
    "import { twice } from './twice.js';\n"
    "import { shared } from './shared.js';\n"
    "bump();\nconsole.log(count, twice(count), shared.runs);\n",
    "counter.js": "import { shared } from './shared.js';\n"
    "import { twice } from './twice.js';\n"
    "export let count = await Promise.resolve(1);\n"
    "export function bump() {\n  count = twice(count) + shared.runs;\n}\n",
    "twice.js": "import { bump } from './counter.js';\n"
    "export const twice = (n) => 2 * n;\n"
    "export const later = () => bump;\n",
    "shared.js": "const { max } = Math;\nexport const shared = { runs: max(0, 1) };\n",
}

REFUSED = [
    ("a name declared by two modules", {"main.js": "import { a } from './a.js';\nconst b = 2;\nconsole.log(a, b);\n",
                                        "a.js": "const b = 1;\nexport const a = b;\n"}, "b is declared by both"),
    ("a destructured name declared by two", {"main.js": "import { a } from './a.js';\nconst { b } = { b: 2 };\nconsole.log(a, b);\n",
                                            "a.js": "export const a = 1;\nfunction b() {}\n"}, "b is declared by both"),
    ("a name that is not exported", {"main.js": "import { a } from './a.js';\nconsole.log(a);\n",
                                     "a.js": "const a = 1;\n"}, "does not export"),
    ("a renamed import", {"main.js": "import { a as b } from './a.js';\nconsole.log(b);\n",
                          "a.js": "export const a = 1;\n"}, "only plain named imports"),
    ("a default export", {"main.js": "import { a } from './a.js';\nconsole.log(a);\n",
                          "a.js": "export const a = 1;\nexport default a;\n"}, "other than named declarations"),
    ("a namespace import", {"main.js": "import * as a from './a.js';\nconsole.log(a);\n",
                            "a.js": "export const a = 1;\n"}, "other than named declarations"),
    ("an array destructuring", {"main.js": "const [a, b] = [1, 2];\nconsole.log(a, b);\n"}, "destructuring"),
    ("a missing module", {"main.js": "import { a } from './gone.js';\nconsole.log(a);\n"}, "no module"),
]


def write(folder, modules):
    for name, text in modules.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


def run(path):
    return subprocess.run([node, path], capture_output=True, text=True, check=False)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        # Node takes .js files for ES modules where a package.json says so.
        write(folder, {**SAME, "package.json": '{"type": "module"}\n'})
        native = run(os.path.join(folder, "main.js"))
        bundled_path = os.path.join(folder, "bundled.mjs")
        with open(bundled_path, "w", encoding="utf-8") as f:
            f.write(finish_page.bundle(os.path.join(folder, "main.js")))
        bundled = run(bundled_path)
        if native.returncode != 0 or native.stdout != "3 6 1\n":
            failures.append(f"the modules themselves: {native.stdout!r} {native.stderr!r}")
        if (bundled.returncode, bundled.stdout) != (native.returncode, native.stdout):
            failures.append(f"put together: {bundled.stdout!r} {bundled.stderr!r}, not {native.stdout!r}")
    for what, modules, said in REFUSED:
        with tempfile.TemporaryDirectory() as folder:
            write(folder, modules)
            try:
                finish_page.bundle(os.path.join(folder, "main.js"))
                failures.append(f"{what}: put together")
            except SystemExit as refusal:
                if said not in str(refusal.code):
                    failures.append(f"{what}: refused with {refusal.code!r}, not saying {said!r}")
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{len(REFUSED) + 1} sets, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
