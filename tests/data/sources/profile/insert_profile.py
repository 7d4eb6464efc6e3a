"""Writes a copy of an image with color information put in by hand.

  insert_profile.py cicp IN.png P T M OUT.png     a cICP chunk before IDAT
  insert_profile.py app2 IN.jpg PROFILE OUT.jpg   PROFILE's bytes as the ICC APP2 marker
"""
import struct
import sys
import zlib


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def with_cicp(png, primaries, transfer, matrix):
    at = png.index(b"IDAT") - 4
    return png[:at] + png_chunk(b"cICP", bytes([primaries, transfer, matrix, 1])) + png[at:]


def with_app2(jpeg, profile):
    payload = b"ICC_PROFILE\0" + bytes([1, 1]) + profile
    return jpeg[:2] + b"\xff\xe2" + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:]


def main(args):
    if args[0] == "cicp":
        data = with_cicp(open(args[1], "rb").read(), *map(int, args[2:5]))
        out = args[5]
    else:
        data = with_app2(open(args[1], "rb").read(), open(args[2], "rb").read())
        out = args[3]
    open(out, "wb").write(data)


main(sys.argv[1:])
