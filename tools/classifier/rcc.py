#!/usr/bin/python3
"""Reads the files packed in a binary Qt resource file (.rcc), as some Debian packages ship
their sounds.

  rcc.py FILE.rcc            # lists the files it holds, with their sizes

The file starts with "qres", a format version and the offsets of three tables, all big endian:
the tree (one fixed-size node per file or directory), the names (UTF-16) and the data (each
entry a 32-bit size and its bytes, compressed with zlib or zstd when the node says so).
"""

import shutil
import struct
import subprocess
import sys
import zlib

DIRECTORY = 0x02
ZLIB = 0x01
ZSTD = 0x04


class RccError(ValueError):
    pass


def _name(data, names, offset):
    length = struct.unpack_from(">H", data, names + offset)[0]
    start = names + offset + 6  # after the length and a 32-bit hash
    return data[start:start + 2 * length].decode("utf-16-be")


def _unpack(raw, flags):
    if flags & ZLIB:
        # qCompress format: the uncompressed size, then a zlib stream.
        return zlib.decompress(raw[4:])
    if flags & ZSTD:
        # Python has no zstd of its own; the command-line tool is used when it is installed.
        if not shutil.which("zstd"):
            return None
        return subprocess.run(["zstd", "-dcq"], input=raw, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=True).stdout
    return raw


def entries(path):
    """[(resource path, flags, data offset)] of every file, in tree order."""
    with open(path, "rb") as f:
        data = f.read()
    return _walk(data)[1]


def _walk(data):
    if len(data) < 20 or data[:4] != b"qres":
        raise RccError("not a Qt resource file")
    version, tree, payload, names = struct.unpack_from(">IIII", data, 4)
    # Version 2 added a 64-bit modification time to every node.
    node_size = 14 if version < 2 else 22
    out = []
    stack = [(0, "")]
    while stack:
        index, prefix = stack.pop()
        at = tree + index * node_size
        name_offset, flags = struct.unpack_from(">IH", data, at)
        name = _name(data, names, name_offset) if index else ""
        full = prefix + "/" + name if name else prefix
        if flags & DIRECTORY:
            count, first = struct.unpack_from(">II", data, at + 6)
            # Reversed so that children come out in their stored (sorted by hash) order.
            stack.extend((first + i, full) for i in reversed(range(count)))
        else:
            out.append((full, flags, struct.unpack_from(">I", data, at + 10)[0]))
    return data, out, payload


def read_all(path, wanted=lambda name: True):
    """{resource path: bytes} of the files whose path `wanted` accepts; entries that cannot be
    decompressed here (zstd without its tool) are left out."""
    with open(path, "rb") as f:
        data, found, payload = _walk(f.read())
    out = {}
    for name, flags, offset in found:
        if not wanted(name):
            continue
        size = struct.unpack_from(">I", data, payload + offset)[0]
        raw = data[payload + offset + 4:payload + offset + 4 + size]
        content = _unpack(raw, flags)
        if content is not None:
            out[name] = content
    return out


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: rcc.py FILE.rcc")
    try:
        for name, content in sorted(read_all(sys.argv[1]).items()):
            print("%9d  %s" % (len(content), name))
    except (OSError, RccError, struct.error, zlib.error) as e:
        sys.exit("%s: %s" % (sys.argv[1], e))
