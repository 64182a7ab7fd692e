#!/usr/bin/env python3
"""listing_json_check.py TEXT JSON NAME: holds tovrak-list's JSON document against its text listing.

TEXT is what tovrak-list printed for an image, JSON what tovrak-list --json printed for the
same image, and NAME holds the image's name as tovrak-list was given it, byte for byte (all
three files). Checks that the document parses, that it is laid out with two-space indents and
ends with a newline, with LF line ends only, that its keys come in their order, that its path is
the name as given, each ill-formed run of bytes read as one U+FFFD as Python's own decoder reads
them, and that every other value is the text listing's. Prints each difference and exits 1 if
there is any.
"""

import json
import re
import sys

KEYS = {
    "": ["tovrak_list", "image", "regions", "pack", "rows"],
    "image": ["path", "bytes", "longer_than_buffer"],
    "regions": ["valid", "empty", "table_end"],
    "pack": ["refusal", "alignment", "bytes", "min_bytes", "max_bytes"],
    "row": ["region", "kind", "start", "end", "bytes", "crc32", "file"],
}


def signed(text):
    value = int(text.lstrip("-"), 16)
    return -value if text.startswith("-") else value


def layout_problems(raw):
    """Each line indented by two spaces for each array or object still open where it starts."""
    problems = []
    depth = 0
    in_string = escaped = False
    for number, line in enumerate(raw.split("\n")[:-1], 1):
        closing = line.lstrip()[:1] in ("}", "]")
        indent = len(line) - len(line.lstrip(" "))
        if indent != 2 * (depth - (1 if closing else 0)):
            problems.append(f"line {number} is indented by {indent}: {line[:60]}")
        for c in line:
            if in_string:
                if escaped:
                    escaped = False
                elif c == "\\":
                    escaped = True
                elif c == '"':
                    in_string = False
            elif c == '"':
                in_string = True
            elif c in "[{":
                depth += 1
            elif c in "]}":
                depth -= 1
    return problems


def expected_document(text):
    """The document that the text listing says, parsed from its lines."""
    lines = text.split("\n")
    head = re.fullmatch(r"image: (.*), (more than 1310720|\d+) bytes", lines[0], re.S)
    regions = re.fullmatch(
        r"regions: (\d+) valid, (\d+) empty; the table (?:ends at region ([0-9a-f]{2})|runs through region fe)", lines[1])
    pack_ok = re.fullmatch(r"pack: alignment (\d+); the regions take (\d+) bytes and may take (\d+) to (\d+)", lines[2])
    longer = head.group(2).startswith("more")
    document = {
        "tovrak_list": 1,
        "image": {"path": head.group(1), "bytes": None if longer else int(head.group(2)), "longer_than_buffer": longer},
        "regions": {"valid": int(regions.group(1)), "empty": int(regions.group(2)), "table_end": regions.group(3)},
        "pack": {"refusal": None, "alignment": None, "bytes": None, "min_bytes": None, "max_bytes": None},
        "rows": [],
    }
    if pack_ok:
        document["pack"].update(zip(["alignment", "bytes", "min_bytes", "max_bytes"], map(int, pack_ok.groups())))
    else:
        document["pack"]["refusal"] = lines[2][len("pack: "):]
    for line in lines[5:]:
        if line == "":
            continue
        region, start, end, length, crc, file = line.split(None, 5)
        kind = {"main.x": "main", "empty": "empty", "end of table": "end_of_table", "out of range": "out_of_range"}.get(
            file, "valid")
        document["rows"].append({
            "region": region, "kind": kind, "start": signed(start), "end": signed(end),
            "bytes": None if length == "-" else int(length), "crc32": None if crc == "-" else crc,
            "file": file if kind in ("main", "valid") else None,
        })
    return document


def read_pair(text_path, json_path, key_orders):
    """Reads a program's text and its JSON document: returns the text, with CR LF read as LF, the
    document parsed, and the problems of the document's layout: a carriage return, no newline
    at its end, indents other than two spaces for each open level, keys in an order that none of
    key_orders gives, and numbers that are no integers."""
    with open(text_path, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n").decode("utf-8", errors="replace")
    with open(json_path, "rb") as f:
        raw_bytes = f.read()
    problems = []
    if b"\r" in raw_bytes:
        problems.append("the document has a carriage return")
    raw = raw_bytes.decode("utf-8")
    if not raw.endswith("}\n"):
        problems.append("the document does not end with a newline after its object")
    problems += layout_problems(raw)

    found = []
    document = json.loads(raw, object_pairs_hook=lambda pairs: found.append([k for k, _ in pairs]) or dict(pairs))
    for keys in found:
        wanted = next((order for order in key_orders if sorted(order) == sorted(keys)), None)
        if keys != wanted:
            problems.append(f"keys out of order or unknown: {keys}")
    json.loads(raw, parse_float=lambda v: problems.append(f"a number that is no integer: {v}"))
    return text, document, problems


def main():
    text, document, problems = read_pair(sys.argv[1], sys.argv[2], KEYS.values())

    expected = expected_document(text)
    with open(sys.argv[3], "rb") as f:
        given = f.read().decode("utf-8", errors="replace")
    path = document["image"]["path"]
    if path != given:
        problems.append(f"path {path!r}, not the name as given, {given!r}")
    document["image"]["path"] = expected["image"]["path"]
    for key in ("tovrak_list", "image", "regions", "pack"):
        if document[key] != expected[key]:
            problems.append(f"{key}: {document[key]} against the listing's {expected[key]}")
    if len(document["rows"]) != len(expected["rows"]):
        problems.append(f"{len(document['rows'])} rows against the listing's {len(expected['rows'])}")
    for got, want in zip(document["rows"], expected["rows"]):
        if got != want:
            problems.append(f"row {got} against the listing's {want}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
