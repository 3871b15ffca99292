#!/usr/bin/env python3
"""Packs a folder into a zip that comes out the same, byte for byte, on every run and on every
machine: the entries sorted by name, every time set to SOURCE_DATE_EPOCH, fixed permissions,
and nothing of the packing user or file system (no owner, no extra fields).

    package_zip.py FOLDER ZIP    the zip holds FOLDER under its own name, its folders too
"""
import os
import sys
import time
import zipfile

# Zip times start in 1980.
EARLIEST = 315532800


def entries(folder):
    """Every file below `folder`, as (path, name in the zip), sorted by name."""
    top = os.path.basename(os.path.normpath(folder))
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            inside = os.path.relpath(path, folder).replace(os.sep, "/")
            found.append((path, top + "/" + inside))
    return top, sorted(found, key=lambda entry: entry[1])


def main():
    if len(sys.argv) != 3 or "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("usage: SOURCE_DATE_EPOCH=SECONDS package_zip.py FOLDER ZIP")
    folder, out = sys.argv[1], sys.argv[2]
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), EARLIEST))[:6]
    top, files = entries(folder)

    def info(name, mode):
        entry = zipfile.ZipInfo(name, stamp)
        entry.create_system = 3  # Unix, so that the modes below count
        entry.external_attr = mode << 16
        return entry

    # Each folder once, before what it holds (the top one first).
    folders = sorted({name[: name.rindex("/") + 1] for _, name in files} | {top + "/"})
    with zipfile.ZipFile(out, "w") as archive:
        for folder_name in folders:
            archive.writestr(info(folder_name, 0o40755), b"")
        for path, name in files:
            program = name.lower().endswith((".exe", ".dll"))
            entry = info(name, 0o100755 if program else 0o100644)
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
