#!/usr/bin/env python3
"""Writes data/colornames.cbor, the color-name table embedded in hueloom.

Source: the npm package color-name-list, version 6.13.0 (MIT licence, see
data/colornames.LICENSE), its "bestof" list dist/colornames.bestof.json:
2,445 objects {"name": ..., "hex": "#rrggbb"}.

Output: one CBOR item (RFC 8949), a map of 2,445 pairs with the 2-byte count
header (0xB9 0x09 0x8D), keys in strictly ascending order, each key a
6-character text string "rrggbb" in lowercase hexadecimal (0x66 + 6 bytes),
each value the name as a text string with the shortest length header
(0x60 + length up to 23 bytes, 0x78 + one length byte from 24 to 255).
Nothing follows the item; no tags, no indefinite lengths.

To regenerate (needs npm and the registry):

    tmp=$(mktemp -d) && (cd "$tmp" && npm pack color-name-list@6.13.0)
    python3 tools/make_colornames.py "$tmp"/color-name-list-6.13.0.tgz data/colornames.cbor

To check that the committed file is exactly what the package gives (nothing
is written; exit status 0 and "identical" when the bytes match):

    python3 tools/make_colornames.py --check "$tmp"/color-name-list-6.13.0.tgz data/colornames.cbor

The package may also be given as its unpacked directory (the one holding
dist/).

Standard library only.
"""

import argparse
import json
import pathlib
import sys
import tarfile

BESTOF = "dist/colornames.bestof.json"
HEX_DIGITS = set("0123456789abcdef")


def read_bestof(package):
    """The parsed bestof list from a package tarball or unpacked directory."""
    path = pathlib.Path(package)
    if path.is_dir():
        return json.loads((path / BESTOF).read_text(encoding="utf-8"))
    with tarfile.open(path) as tar:
        # npm tarballs hold everything under "package/".
        member = tar.extractfile("package/" + BESTOF)
        if member is None:
            raise SystemExit(f"{package}: no {BESTOF}")
        return json.loads(member.read().decode("utf-8"))


def table_pairs(entries):
    """(key, name) pairs in ascending key order; stops on any irregular entry."""
    pairs = {}
    names = set()
    for entry in entries:
        name, hex_code = entry["name"], entry["hex"]
        if not (isinstance(name, str) and isinstance(hex_code, str)):
            raise SystemExit(f"entry {entry!r}: name and hex must be text")
        key = hex_code.removeprefix("#").lower()
        if len(key) != 6 or not set(key) <= HEX_DIGITS:
            raise SystemExit(f"entry {entry!r}: hex is not #rrggbb")
        if key in pairs:
            raise SystemExit(f"entry {entry!r}: color {key} occurs twice")
        if name in names:
            raise SystemExit(f"entry {entry!r}: name occurs twice")
        pairs[key] = name
        names.add(name)
    return sorted(pairs.items())


def head(major, length):
    """The shortest CBOR initial byte(s) for `major` type with `length`."""
    if length < 24:
        return bytes([major << 5 | length])
    for info, size in ((24, 1), (25, 2), (26, 4), (27, 8)):
        if length < 1 << (8 * size):
            return bytes([major << 5 | info]) + length.to_bytes(size, "big")
    raise ValueError(length)


def text(value):
    data = value.encode("utf-8")
    return head(3, len(data)) + data


def encode(pairs):
    out = bytearray(head(5, len(pairs)))
    for key, name in pairs:
        out += text(key)
        out += text(name)
    return bytes(out)


def describe(pairs, data):
    """Facts about the table, printed so that a regeneration can be reviewed."""
    lengths = [len(name.encode("utf-8")) for _, name in pairs]
    return "\n".join([
        f"bytes: {len(data)}",
        f"pairs: {len(pairs)}",
        f"header: {data[:3].hex(' ')}",
        f"name bytes: {min(lengths)} to {max(lengths)}",
        f"non-ASCII names: {sum(1 for _, name in pairs if not name.isascii())}",
        f"names of 24 bytes or more: {sum(1 for n in lengths if n >= 24)}",
        f"first: {pairs[0]}, {pairs[1]}",
        f"last: {pairs[-2]}, {pairs[-1]}",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("package", help="color-name-list tarball or unpacked directory")
    parser.add_argument("output", help="the CBOR file to write (or compare with --check)")
    parser.add_argument("--check", action="store_true", help="compare with output instead of writing it")
    args = parser.parse_args()

    pairs = table_pairs(read_bestof(args.package))
    data = encode(pairs)
    print(describe(pairs, data))
    output = pathlib.Path(args.output)
    if args.check:
        same = output.read_bytes() == data
        print("identical" if same else f"{output} differs from the package's table")
        return 0 if same else 1
    output.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
