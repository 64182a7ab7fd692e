#!/usr/bin/env python3
"""diff_json_check.py TEXT JSON OLD_NAME NEW_NAME: holds tovrak-diff's JSON document against its text.

TEXT is what tovrak-diff printed for two images, JSON what tovrak-diff --json printed for the
same two, and OLD_NAME and NEW_NAME hold the names as tovrak-diff was given them, byte for byte
(all four files). Checks that the document is laid out as tovrak-list's is (two-space indents,
LF line ends, a newline at the end, integers only), that its keys come in their order, that each
path is the name as given, read as Python's decoder reads it, and that every other value is the
text's: the lengths, whether the files are the same, and each part with its change, starts,
lengths, differing bytes, runs and first run, that run's offset marked '+' in the text for a part
that counts from its own start, and the table's entries that changed. Prints each difference and
exits 1 if there is any.
"""

import re
import sys

from listing_json_check import read_pair

KEYS = {
    "": ["tovrak_diff", "old", "new", "same", "parts"],
    "image": ["path", "bytes"],
    "part": ["part", "change", "old_start", "new_start", "old_bytes", "new_bytes", "differing_bytes", "run_count",
             "runs"],
    "table": ["part", "change", "old_start", "new_start", "old_bytes", "new_bytes", "differing_bytes", "run_count",
              "entries", "runs"],
    "run": ["offset", "bytes"],
    "entry": ["first", "last", "old", "new"],
}

SIDES = r"(0x[0-9a-f]{8,}|\d+|-)(?: -> (0x[0-9a-f]{8,}|\d+|-))?"
PART = re.compile(r"(main|table|[0-9a-f]{2}|loose|tail) (changed|moved|added|removed): (?:" + SIDES + r"; )?" + SIDES +
                  r" bytes?; (?:no byte differs|(\d+) bytes? differs? in (\d+) runs?, the first at (\+?)(0x[0-9a-f]{8,}))"
                  r"(?:; entr(?:y|ies) (.*))?")
ENTRIES = re.compile(r"([0-9a-f]{2})(?:-([0-9a-f]{2}))? ([+-])0x([0-9a-f]{4,})")


def number(text):
    if text == "-":
        return None
    return int(text, 16) if text.startswith("0x") else int(text)


def both(old, new):
    """A text's START or LENGTH as the document's pair: one value is both sides'."""
    return (number(old), number(old)) if new is None else (number(old), number(new))


def expected_document(text):
    """What the text says, in the document's terms; each part's first run offset beside it."""
    lines = text.split("\n")
    old = re.fullmatch(r"old: (.*), (\d+) bytes?", lines[0], re.S)
    new = re.fullmatch(r"new: (.*), (\d+) bytes?(?:, (\d+) (more|fewer) than old)?", lines[1], re.S)
    problems = []
    if not old or not new or lines[2] != "":
        return None, [f"the header is not as it should be: {lines[:3]}"]
    if new.group(3) and abs(int(new.group(2)) - int(old.group(2))) != int(new.group(3)):
        problems.append("the header's difference of lengths is wrong")
    parts = []
    closing = None
    for line in lines[3:]:
        if line == "":
            continue
        match = PART.fullmatch(line)
        if not match:
            closing = line
            continue
        name, change, start_old, start_new, length_old, length_new, differing, runs, plus, first, entries = match.groups()
        starts = (None, None) if start_old is None else both(start_old, start_new)
        lengths = both(length_old, length_new)
        if first is not None and (plus == "+") != (name not in ("loose", "tail")):
            problems.append(f"{name}: its first run's offset is marked {plus!r}")
        if (length_old, length_new) == ("1", None) and "; 1 byte;" not in line:
            problems.append(f"{name}: one byte is not said as one")
        part = {
            "part": name, "change": change, "old_start": starts[0], "new_start": starts[1],
            "old_bytes": lengths[0], "new_bytes": lengths[1],
            "differing_bytes": int(differing or 0), "run_count": int(runs or 0),
        }
        if name == "table":
            # Each group's first, last and amount; the document's old and new are its first entry's.
            part["entries"] = [(int(a, 16), int(b or a, 16), int(sign + "1") * int(by, 16))
                               for a, b, sign, by in ENTRIES.findall(entries or "")]
        parts.append((part, None if first is None else int(first, 16)))
    same = closing == "the images are the same"
    wanted_closing = ("the images are the same" if same and not parts else
                      f"{len(parts)} parts differ" if len(parts) > 1 else
                      "1 part differs" if parts else "no part differs, but the lengths do")
    if closing != wanted_closing:
        problems.append(f"closing line {closing!r}, not {wanted_closing!r}")
    return {"old_bytes": int(old.group(2)), "new_bytes": int(new.group(2)), "same": same, "parts": parts}, problems


def main():
    text, document, problems = read_pair(sys.argv[1], sys.argv[2], KEYS.values())
    expected, text_problems = expected_document(text)
    problems += text_problems
    if expected is not None:
        for side, name_file in (("old", sys.argv[3]), ("new", sys.argv[4])):
            with open(name_file, "rb") as f:
                given = f.read().decode("utf-8", errors="replace")
            if document[side]["path"] != given:
                problems.append(f"{side} path {document[side]['path']!r}, not the name as given, {given!r}")
            if document[side]["bytes"] != expected[side + "_bytes"]:
                problems.append(f"{side} bytes {document[side]['bytes']} against the text's {expected[side + '_bytes']}")
        if document["same"] != expected["same"]:
            problems.append(f"same is {document['same']} against the text's closing line")
        if document["same"] and document["parts"]:
            problems.append("the files are the same, yet parts are listed")
        if len(document["parts"]) != len(expected["parts"]):
            problems.append(f"{len(document['parts'])} parts against the text's {len(expected['parts'])}")
        for got, (want, first) in zip(document["parts"], expected["parts"]):
            runs = got.pop("runs")
            if "entries" in got:
                got["entries"] = [(e["first"], e["last"], e["new"] - e["old"]) for e in got["entries"]]
            if got != want:
                problems.append(f"part {got} against the text's {want}")
            if len(runs) != min(got["run_count"], 1000) or sum(r["bytes"] for r in runs) > got["differing_bytes"]:
                problems.append(f"part {got['part']}: {len(runs)} runs listed of {got['run_count']}")
            if runs and runs[0]["offset"] != first:
                problems.append(f"part {got['part']}: the first run at {runs[0]['offset']}, the text's at {first}")
            if got["run_count"] <= 1000 and sum(r["bytes"] for r in runs) != got["differing_bytes"]:
                problems.append(f"part {got['part']}: its runs do not add up to its differing bytes")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
