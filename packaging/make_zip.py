#!/usr/bin/env python3
"""make_zip.py DIR ZIP: packs the folder DIR, as one top folder, into ZIP so that the same
files always give the same bytes.

Every field of every member is set here rather than read from the disk: members in sorted
order, each dated SOURCE_DATE_EPOCH (UTC), made on Unix, mode 0755 for executables and
directories and 0644 for other files. Zip writers that take a member's times from the file
system (libarchive's stores each file's inode change time, which no touch can reset) give
different bytes for the same files.
"""

import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_zip.py DIR ZIP")
    source, target = sys.argv[1], sys.argv[2]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None or not epoch.isdigit():
        sys.exit("make_zip.py: SOURCE_DATE_EPOCH must be set to a time in seconds")
    # Zip's own dates begin in 1980.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    top = os.path.basename(os.path.normpath(source))

    entries = []
    for folder, dirs, files in os.walk(source):
        dirs.sort()
        relative = os.path.relpath(folder, source)
        prefix = top if relative == "." else top + "/" + relative.replace(os.sep, "/")
        entries.append((prefix + "/", None))
        for name in files:
            entries.append((prefix + "/" + name, os.path.join(folder, name)))
    entries.sort()

    with zipfile.ZipFile(target, "w") as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            if path is None:
                info.external_attr = (0o40755 << 16) | 0x10  # a directory, for Windows too
                archive.writestr(info, b"")
                continue
            executable = os.access(path, os.X_OK)
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                archive.writestr(info, data.read(), compresslevel=9)


if __name__ == "__main__":
    main()
