#!/usr/bin/env python3
"""Crafted files that make the libraries behind the HEIF, AVIF, JPEG XL and
SVG decoders allocate or loop without end: each a few KB to a few MB, made
here so that the cases can be reproduced.

    hostile_files.py DIR     writes them into DIR and prints their names

The HEIF and AVIF files are grids built around the coded tile of a fixture
(tests/data), which an AV1 or HEVC decoder takes as it stands.
"""

import base64
import gzip
import os
import struct
import sys
import zlib

SVG_HEAD = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"


def svg(body, size=2000, head=""):
    return (f"{head}{SVG_HEAD} width='{size}' height='{size}'>{body}</svg>").encode()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def blank_png(side):
    """A gray PNG of `side` x `side` pixels, deflated a row at a time."""
    deflate = zlib.compressobj(9)
    row = b"\0" + b"\x80" * side
    body = b"".join(deflate.compress(row) for _ in range(side)) + deflate.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
            + png_chunk(b"IDAT", body) + png_chunk(b"IEND", b""))


def whitespace_svgz(total):
    """An svgz whose document is `total` bytes of spaces before its root."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b" " * (1 << 20)
    pieces = [deflate.compress(b"<?xml version='1.0'?>")]
    for _ in range(total >> 20):
        pieces.append(deflate.compress(block))
    pieces.append(deflate.compress(svg("<rect width='10' height='10'/>")))
    return b"".join(pieces) + deflate.flush()


def convolution_abort():
    """An SVG on which librsvg panics (a convolution matrix of this order),
    which aborts its process."""
    return svg("<filter id='f'><feConvolveMatrix order='65536 1' kernelMatrix='" + "1 " * 65536
               + "'/></filter><rect width='10' height='10' filter='url(#f)'/>", 10)


def turbulence_octaves():
    """An SVG whose filter takes librsvg far longer than a minute."""
    return svg("<filter id='f'><feTurbulence baseFrequency='0.5' numOctaves='100000'/>"
               "</filter><rect width='2000' height='2000' filter='url(#f)'/>")


def svg_cases():
    inner = svg("<rect width='30000' height='30000' fill='red'/>", 30000)
    entity_head = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a '" + "<rect width=\"1\" height=\"1\"/>" * 50 + "'>]>"
    chain = "".join(f"<feGaussianBlur in='{'SourceGraphic' if i == 0 else f'r{i - 1}'}' stdDeviation='50' result='r{i}'/>"
                    for i in range(300))
    laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a '" + "x" * 1000 + "'>" + \
        "<!ENTITY b '" + "&a;" * 1000 + "'>]>"
    lights = "".join(f"<filter id='l{i}'><feDiffuseLighting surfaceScale='5'><fePointLight x='{i}' y='0' z='10'/>"
                     f"</feDiffuseLighting></filter><rect width='2000' height='2000' filter='url(#l{i})'/>"
                     for i in range(1000))
    return {
        "svg_inner_svg_data_uri.svg": svg("<image width='2000' height='2000' xlink:href='data:image/svg+xml;base64,"
                                          + base64.b64encode(inner).decode() + "'/>"),
        "svg_png_data_uri.svg": svg("<image width='2000' height='2000' xlink:href='data:image/png;base64,"
                                    + base64.b64encode(blank_png(20000)).decode() + "'/>"),
        "svg_900k_elements.svg": svg("<g/>" * 900000),
        "svg_quadratic_entities.svg": svg("<text>" + "&b;" * 100 + "</text>", head=laughs),
        "svg_300_filter_chain.svg": svg(f"<filter id='f'>{chain}</filter><rect width='2000' height='2000' "
                                        "filter='url(#f)'/>"),
        "svg_turbulence_octaves.svg": turbulence_octaves(),
        "svg_convolve_order.svg": convolution_abort(),
        "svg_diffuse_lighting.svg": svg(lights),
        "svg_entity_20000_uses.svg": svg("&a;" * 20000, head=entity_head),
        "svg_1mb_text_run.svg": svg("<text x='0' y='100' font-size='100'>" + "W" * (1 << 20) + "</text>"),
        "svg_whitespace.svgz": whitespace_svgz(256 << 20),
    }


# --- ISO base media files: HEIF and AVIF -------------------------------------


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def children(data, start, end):
    """The boxes between `start` and `end`: (type, payload start, box end)."""
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[start + 8:start + 16])[0], 16
        elif size == 0:
            size = end - start
        yield kind, start + header, start + size
        start += size


def fixture_tile(path):
    """The first coded image item of `path`: its bytes, and its decoder
    configuration, ispe and pixi property boxes."""
    data = open(path, "rb").read()
    top = {kind: (at, end) for kind, at, end in children(data, 0, len(data))}
    meta = {kind: (at, end) for kind, at, end in children(data, top[b"meta"][0] + 4, top[b"meta"][1])}
    # iinf: the item types.
    at, end = meta[b"iinf"]
    version = data[at]
    entries = at + 4 + (2 if version == 0 else 4)
    types = {}
    for _, infe, infe_end in children(data, entries, end):
        infe_version = data[infe]
        if infe_version >= 2:
            item = struct.unpack(">H" if infe_version == 2 else ">I", data[infe + 4:infe + (6 if infe_version == 2 else 8)])[0]
            skip = 4 + (2 if infe_version == 2 else 4) + 2
            types[item] = data[infe + skip:infe + skip + 4]
    coded = next(item for item, kind in sorted(types.items()) if kind in (b"av01", b"hvc1"))
    # iloc: the item's one extent (version 0 or 1, construction in the file).
    at, _ = meta[b"iloc"]
    version = data[at]
    sizes = data[at + 4], data[at + 5]
    offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
    index_size = sizes[1] & 15 if version >= 1 else 0
    read = lambda position, size: (int.from_bytes(data[position:position + size], "big"), position + size)
    count, position = read(at + 6, 2 if version < 2 else 4)
    for _ in range(count):
        item, position = read(position, 2 if version < 2 else 4)
        if version >= 1:
            position += 2
        position += 2
        base, position = read(position, base_size)
        extents, position = read(position, 2)
        spans = []
        for _ in range(extents):
            position += index_size
            offset, position = read(position, offset_size)
            length, position = read(position, length_size)
            spans.append((base + offset, length))
        if item == coded:
            tile = b"".join(data[o:o + n] for o, n in spans)
    # ipco and ipma: the coded item's properties.
    at, end = meta[b"iprp"]
    iprp = {kind: (a, e) for kind, a, e in children(data, at, end)}
    properties = [data[a - 8:e] for _, a, e in children(data, *iprp[b"ipco"])]
    at, _ = iprp[b"ipma"]
    version, flags = data[at], int.from_bytes(data[at + 1:at + 4], "big")
    count, position = read(at + 4, 4)
    wanted = {}
    for _ in range(count):
        item, position = read(position, 2 if version < 1 else 4)
        associations, position = read(position, 1)
        for _ in range(associations):
            value, position = read(position, 2 if flags & 1 else 1)
            index = value & (0x7FFF if flags & 1 else 0x7F)
            if item == coded:
                wanted[properties[index - 1][4:8]] = properties[index - 1]
    config = wanted.get(b"av1C") or wanted[b"hvcC"]
    width, height = struct.unpack(">II", wanted[b"ispe"][12:20])
    # A grid's tiles may leave pixi to the grid: the file's first one then.
    pixi = wanted.get(b"pixi") or next((p for p in properties if p[4:8] == b"pixi"), b"")
    return types[coded], tile, config, wanted[b"ispe"], pixi, (width, height)


def grid_file(brand, fixture, rows, columns, output=None, declared=None, extra_items=0, exif_bytes=0, icc_bytes=0):
    """A grid of rows x columns copies of the fixture's coded tile, all one
    extent of the file; `output` the grid's size (default: the tiles'),
    `declared` its ispe (default: the output), `extra_items` more Exif
    items that are never shown, each `exif_bytes` long (the same bytes for
    all, zeros after the tile; default: the tile's), and an ICC profile of
    `icc_bytes` zeros on the grid."""
    kind, tile, config, tile_ispe, pixi, (tw, th) = fixture_tile(fixture)
    pixi = pixi or full_box(b"pixi", 0, 0, bytes([3, 8, 8, 8]))  # libheif compares the tiles' depth with it
    out_w, out_h = output or (columns * tw, rows * th)
    ispe_w, ispe_h = declared or (out_w, out_h)
    grid_id = 1
    tiles = list(range(2, 2 + rows * columns))
    spare = list(range(tiles[-1] + 1, tiles[-1] + 1 + extra_items))
    wide = out_w > 0xFFFF or out_h > 0xFFFF
    descriptor = struct.pack(">BBBB", 0, 1 if wide else 0, rows - 1, columns - 1) + \
        struct.pack(">II" if wide else ">HH", out_w, out_h)
    ftyp = box(b"ftyp", brand + b"\0\0\0\0" + brand + b"mif1miaf")
    hdlr = full_box(b"hdlr", 0, 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
    pitm = full_box(b"pitm", 1, 0, struct.pack(">I", grid_id))
    infes = [full_box(b"infe", 3, 0, struct.pack(">IH", grid_id, 0) + b"grid\0")]
    infes += [full_box(b"infe", 3, 1, struct.pack(">IH", item, 0) + kind + b"\0") for item in tiles]
    infes += [full_box(b"infe", 3, 1, struct.pack(">IH", item, 0) + b"Exif\0") for item in spare]
    iinf = full_box(b"iinf", 1, 0, struct.pack(">I", len(infes)) + b"".join(infes))
    iref = full_box(b"iref", 1, 0, box(b"dimg", struct.pack(">IH", grid_id, len(tiles))
                                           + b"".join(struct.pack(">I", t) for t in tiles)))
    grid_ispe = full_box(b"ispe", 0, 0, struct.pack(">II", ispe_w, ispe_h))
    colr = box(b"colr", b"prof" + bytes(icc_bytes)) if icc_bytes else b""
    ipco = box(b"ipco", config + tile_ispe + (pixi or b"") + grid_ispe + colr)
    pixi_index = [0x83] if pixi else []
    grid_props = bytes([0x04 if pixi else 0x03] + ([0x83] if pixi else []) + ([0x85] if icc_bytes else []))
    tile_props = bytes([0x81, 0x02] + pixi_index)
    entries = [struct.pack(">IB", grid_id, len(grid_props)) + grid_props]
    entries += [struct.pack(">IB", t, len(tile_props)) + tile_props for t in tiles]
    ipma = full_box(b"ipma", 1, 0, struct.pack(">I", len(entries)) + b"".join(entries))
    iprp = box(b"iprp", ipco + ipma)
    idat = box(b"idat", descriptor)

    def iloc(mdat_data_at):
        items = [struct.pack(">IHHHII", grid_id, 1, 0, 1, 0, len(descriptor))]
        items += [struct.pack(">IHHHII", t, 0, 0, 1, mdat_data_at, len(tile)) for t in tiles]
        items += [struct.pack(">IHHHII", t, 0, 0, 1, mdat_data_at, exif_bytes or len(tile)) for t in spare]
        return full_box(b"iloc", 2, 0, bytes([0x44, 0x00]) + struct.pack(">I", len(items)) + b"".join(items))

    def meta(mdat_data_at):
        return full_box(b"meta", 0, 0, hdlr + pitm + iloc(mdat_data_at) + iinf + iprp + iref + idat)

    head = len(ftyp) + len(meta(0))
    return ftyp + meta(head + 8) + box(b"mdat", tile + bytes(max(0, exif_bytes - len(tile))))


def sequence_file(fixture, frames):
    """An AVIF image sequence of `frames` copies of the fixture's coded
    image, in one chunk (libavif wants every sample inside the file)."""
    _, sample, config, _, _, (width, height) = fixture_tile(fixture)
    ftyp = box(b"ftyp", b"avis\0\0\0\0avismsf1iso8mif1miafMA1A")
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    mvhd = full_box(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, 1000, frames) + struct.pack(">IH", 0x10000, 0x100)
                    + b"\0" * 10 + matrix + b"\0" * 24 + struct.pack(">I", 2))
    tkhd = full_box(b"tkhd", 0, 1, struct.pack(">IIIII", 0, 0, 1, 0, frames) + b"\0" * 8
                    + struct.pack(">hhhH", 0, 0, 0, 0) + matrix + struct.pack(">II", width << 16, height << 16))
    mdhd = full_box(b"mdhd", 0, 0, struct.pack(">IIII", 0, 0, 1000, frames) + struct.pack(">HH", 0x55C4, 0))
    hdlr = full_box(b"hdlr", 0, 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
    entry = box(b"av01", b"\0" * 6 + struct.pack(">H", 1) + b"\0" * 16 + struct.pack(">HH", width, height)
                + struct.pack(">IIIH", 0x480000, 0x480000, 0, 1) + b"\0" * 32 + struct.pack(">Hh", 24, -1) + config)
    stsd = full_box(b"stsd", 0, 0, struct.pack(">I", 1) + entry)
    stts = full_box(b"stts", 0, 0, struct.pack(">III", 1, frames, 1))
    stsc = full_box(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, frames, 1))
    stsz = full_box(b"stsz", 0, 0, struct.pack(">II", len(sample), frames))

    def stco(at):
        return full_box(b"stco", 0, 0, struct.pack(">II", 1, at))

    dinf = box(b"dinf", full_box(b"dref", 0, 0, struct.pack(">I", 1) + full_box(b"url ", 0, 1, b"")))
    vmhd = full_box(b"vmhd", 0, 1, b"\0" * 8)

    def moov(at):
        stbl = box(b"stbl", stsd + stts + stsc + stsz + stco(at))
        return box(b"moov", mvhd + box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + box(b"minf", vmhd + dinf + stbl))))

    head = len(ftyp) + len(moov(0)) + 8
    return ftyp + moov(head) + box(b"mdat", sample * frames)


def iso_cases(source_dir):
    avif = os.path.join(source_dir, "tests", "data", "avif", "tiles_lossless.avif")
    heic = os.path.join(source_dir, "tests", "data", "heif", "tiles_lossless.heic")
    return {
        "avif_grid_255x256_tiles.avif": grid_file(b"avif", avif, 255, 256),
        "avif_grid_100x100_tiles.avif": grid_file(b"avif", avif, 100, 100),
        "avif_grid_20x20_tiles.avif": grid_file(b"avif", avif, 20, 20),
        "avif_sequence_2000_frames.avif": sequence_file(avif, 2000),
        "avif_sequence_3_frames.avif": sequence_file(avif, 3),
        "heif_grid_60000_output.heic": grid_file(b"heic", heic, 2, 2, output=(60000, 60000), declared=(64, 64)),
        "heif_19000_items.heic": grid_file(b"heic", heic, 1, 1, extra_items=19000),
        "heif_exif_items_same_8mb.heic": grid_file(b"heic", heic, 1, 1, extra_items=300, exif_bytes=8 << 20),
        "heif_exif_300mb.heic": grid_file(b"heic", heic, 1, 1, extra_items=1, exif_bytes=300 << 20)[:1 << 16],
        "heif_icc_20mb.heic": grid_file(b"heic", heic, 1, 1, icc_bytes=20 << 20),
    }


def write_all(directory, source_dir):
    """Writes every case into `directory`: their paths by name."""
    paths = {}
    for name, data in {**svg_cases(), **iso_cases(source_dir)}.items():
        paths[name] = os.path.join(directory, name)
        with open(paths[name], "wb") as f:
            f.write(data)
    return paths


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name in write_all(sys.argv[1], os.path.dirname(os.path.dirname(here))):
        print(name)
