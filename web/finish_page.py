#!/usr/bin/env python3
"""finish_page.py LINKED ENTRY OUT: makes the page, one self-contained HTML file.

LINKED is the HTML that emcc wrote from web/shell.html, the module's script inlined. ENTRY is the
page's own script, an ES module that imports the others of its folder; they go in place of
@PAGE_SCRIPT@ as one module. The Content-Security-Policy then allows exactly the inline scripts
and the style that the file holds, by their SHA-256 hashes, and nothing from anywhere else:
@SCRIPT_HASHES@ and @STYLE_HASHES@ become those hashes.

The modules are put together as a bundler that hoists scopes does it: each after the modules it
imports, in the order in which a browser would run them, with its imports dropped and its
exports made plain declarations, all in the one scope. That is the same program as long as no
two modules declare the same name at the top, and every name imported is one that its module
exports; both are checked, and anything else that would need more than that (renamed, default
or namespace imports, re-exports, a top-level declaration that is not at the line's start) is
refused rather than put together wrongly.
"""

import base64
import hashlib
import os
import re
import sys

IMPORT = re.compile(r"^import\s*\{([^}]*)\}\s*from\s*'(\./[\w-]+\.js)';[ \t]*\n", re.M)
DECLARATION = re.compile(r"^(export\s+)?(?:async\s+)?(?:function\*?\s*|class\s+|(?:const|let|var)\s+)([A-Za-z_$][\w$]*|[\[{])", re.M)
# The names that a top-level destructuring declaration declares, one name for each property.
DESTRUCTURING = re.compile(r"\{([\w$\s,]*)\}\s*=")


def fail(message):
    sys.exit(f"finish_page: {message}")


def read_module(path):
    """The module at path: its text without imports, what it imports from where, what it declares
    at the top and what of that it exports."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    imports = []
    for match in IMPORT.finditer(text):
        names = [name.strip() for name in match.group(1).split(",") if name.strip()]
        for name in names:
            if not re.fullmatch(r"[A-Za-z_$][\w$]*", name):
                fail(f"{path}: import {name!r}: only plain named imports are put together")
        imports.append((os.path.normpath(os.path.join(os.path.dirname(path), match.group(2))), names))
    body = IMPORT.sub("", text)
    if re.search(r"^[ \t]*import\b|^[ \t]*export\s+(default|\*|\{)", body, re.M):
        fail(f"{path}: an import or export other than named declarations and plain named imports")
    declared, exported = set(), set()
    for match in DECLARATION.finditer(body):
        names = [match.group(2)]
        if names[0] in "[{":
            pattern = DESTRUCTURING.match(body, match.start(2))
            if names[0] == "[" or not pattern:
                fail(f"{path}: a top-level destructuring other than {{ a, b }} = ..., whose names are not checked")
            names = [name.strip() for name in pattern.group(1).split(",") if name.strip()]
        for name in names:
            if name in declared:
                fail(f"{path}: {name} is declared twice")
            declared.add(name)
            if match.group(1):
                exported.add(name)
    if re.search(r"^[ \t]+export\b", body, re.M):
        fail(f"{path}: an export that does not start its line")
    body = re.sub(r"^export\s+", "", body, flags=re.M)
    return {"body": body, "imports": imports, "declared": declared, "exported": exported}


def bundle(entry):
    """The modules that entry imports, and it, as one module's text."""
    modules, order = {}, []

    def visit(path):
        if path in modules:
            return
        if not os.path.isfile(path):
            fail(f"no module {path}")
        modules[path] = read_module(path)
        for source, _ in modules[path]["imports"]:
            visit(source)
        order.append(path)

    visit(os.path.normpath(entry))
    owner = {}
    for path in order:
        for name in modules[path]["declared"]:
            if name in owner:
                fail(f"{name} is declared by both {owner[name]} and {path}")
            owner[name] = path
    for path in order:
        for source, names in modules[path]["imports"]:
            for name in names:
                if name not in modules[source]["exported"]:
                    fail(f"{path} imports {name}, which {source} does not export")
    root = os.path.dirname(os.path.normpath(entry))
    return "\n".join(f"// {os.path.relpath(path, root)}\n{modules[path]['body']}" for path in order)


def hashes(html, tag):
    """The CSP sources of every inline element tag in html, in order, without repeats."""
    sources = []
    for match in re.finditer(rf"<{tag}(?:\s[^>]*)?>(.*?)</{tag}>", html, re.S):
        if tag == "script" and re.search(r"\ssrc=", match.group(0)[: match.group(0).index(">")]):
            sys.exit("finish_page: a script loads from elsewhere, which the page must not do")
        digest = base64.b64encode(hashlib.sha256(match.group(1).encode("utf-8")).digest()).decode("ascii")
        source = f"'sha256-{digest}'"
        if source not in sources:
            sources.append(source)
    return " ".join(sources)


def main():
    linked, entry, out = sys.argv[1:4]
    with open(linked, encoding="utf-8") as f:
        html = f.read()
    script = bundle(entry)
    if "</script" in script.lower():
        sys.exit("finish_page: the page's script holds </script, which would end it early")
    for placeholder in ("@PAGE_SCRIPT@", "@SCRIPT_HASHES@", "@STYLE_HASHES@"):
        if html.count(placeholder) != 1:
            sys.exit(f"finish_page: {linked} holds {placeholder} {html.count(placeholder)} times, not once")
    html = html.replace("@PAGE_SCRIPT@", script)
    html = html.replace("@SCRIPT_HASHES@", hashes(html, "script")).replace("@STYLE_HASHES@", hashes(html, "style"))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(html)


if __name__ == "__main__":
    main()
