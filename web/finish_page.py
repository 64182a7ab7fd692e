#!/usr/bin/env python3
"""finish_page.py LINKED PAGE_SCRIPT OUT: makes the page, one self-contained HTML file.

LINKED is the HTML that emcc wrote from web/shell.html, the module's script inlined; PAGE_SCRIPT
is the page's own script, which goes in place of @PAGE_SCRIPT@. The Content-Security-Policy then
allows exactly the inline scripts and the style that the file holds, by their SHA-256 hashes,
and nothing from anywhere else: @SCRIPT_HASHES@ and @STYLE_HASHES@ become those hashes.
"""

import base64
import hashlib
import re
import sys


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
    linked, page_script, out = sys.argv[1:4]
    with open(linked, encoding="utf-8") as f:
        html = f.read()
    with open(page_script, encoding="utf-8") as f:
        script = f.read()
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
