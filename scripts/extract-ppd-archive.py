#!/usr/bin/env python3
"""Extracts every printer description from a driver program that keeps them in one archive.

The program holds a base64 text (ppds_compressed_b64) of an xz-compressed JSON index. The
index maps "0/<path>" to [offset, length, ...] in one xz-compressed blob, itself stored
base64-encoded under the key "ARCHIVE". The blob is decompressed once and every file is
written below the output folder under its own path.

    extract-ppd-archive.py DRIVER-PROGRAM OUTPUT-FOLDER
"""
import base64
import json
import lzma
import os
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, out_dir = sys.argv[1], sys.argv[2]
    with open(program, "rb") as f:
        text = f.read()
    match = re.search(rb'^ppds_compressed_b64 = b"([^"]*)"', text, re.M)
    if not match:
        sys.exit("no archive found in " + program)
    index = json.loads(lzma.decompress(base64.b64decode(match.group(1))).decode("ascii"))
    blob = lzma.decompress(base64.b64decode(index.pop("ARCHIVE").encode("ascii")))

    root = os.path.realpath(out_dir)
    count = 0
    for key, entry in index.items():
        start, length = entry[0], entry[1]
        rel = key.split("/", 1)[1] if "/" in key else key
        path = os.path.realpath(os.path.join(root, rel))
        if not path.startswith(root + os.sep):
            continue  # never write outside the output folder
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(blob[start:start + length])
        count += 1
    print(f"extracted {count} files into {out_dir}")


if __name__ == "__main__":
    main()
