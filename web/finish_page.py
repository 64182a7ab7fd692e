#!/usr/bin/env python3
"""Makes the page, one self-contained HTML file, around the script that esbuild bundles.

finish_page.py keep-comments SOURCE COPY: copies the page's modules from the folder SOURCE to the
folder COPY, each comment that has a line of its own marked as one that esbuild keeps (//!):
esbuild drops every other comment, and the page's source is meant to be read in View source.

finish_page.py LINKED SCRIPT OUT: LINKED is the HTML that emcc wrote from web/shell.html, the
module's script inlined; SCRIPT is the page's modules as esbuild bundled them from such a copy.
The script, its comments unmarked, goes in place of @PAGE_SCRIPT@. The Content-Security-Policy
then allows exactly the inline scripts and the style that the file holds, by their SHA-256
hashes, and nothing from anywhere else: @SCRIPT_HASHES@ and @STYLE_HASHES@ become those hashes.
"""

import base64
import hashlib
import os
import re
import sys

# A comment alone on its line, and the same once marked to be kept.
COMMENT = re.compile(r"^([ \t]*)// ", re.M)
KEPT = re.compile(r"^([ \t]*)//! ", re.M)


def keep_comments(source, copy):
    os.makedirs(copy, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if name.endswith(".js"):
            with open(os.path.join(source, name), encoding="utf-8") as f:
                text = f.read()
            if KEPT.search(text):
                sys.exit(f"finish_page: {name} holds a comment that begins //!, which would not come back as it was")
            with open(os.path.join(copy, name), "w", encoding="utf-8", newline="\n") as f:
                f.write(COMMENT.sub(r"\1//! ", text))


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


def finish(linked, script_path, out):
    with open(linked, encoding="utf-8") as f:
        html = f.read()
    with open(script_path, encoding="utf-8") as f:
        script = KEPT.sub(r"\1// ", f.read())
    if "</script" in script.lower():
        sys.exit("finish_page: the page's script holds </script, which would end it early")
    for placeholder in ("@PAGE_SCRIPT@", "@SCRIPT_HASHES@", "@STYLE_HASHES@"):
        if html.count(placeholder) != 1:
            sys.exit(f"finish_page: {linked} holds {placeholder} {html.count(placeholder)} times, not once")
    html = html.replace("@PAGE_SCRIPT@", script)
    html = html.replace("@SCRIPT_HASHES@", hashes(html, "script")).replace("@STYLE_HASHES@", hashes(html, "style"))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(html)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "keep-comments":
        keep_comments(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4:
        finish(*sys.argv[1:4])
    else:
        sys.exit("usage: finish_page.py keep-comments SOURCE COPY | finish_page.py LINKED SCRIPT OUT")


if __name__ == "__main__":
    main()
