# Writes an 8-bit RGB image (raw bytes from `convert in.png rgb:-`) as an
# uncompressed TIFF whose directory comes first, eight rows a strip.
import struct, sys
width, height = int(sys.argv[1]), int(sys.argv[2])
pixels = open(sys.argv[3], 'rb').read()
assert len(pixels) == width * height * 3
rows = 8
strips = (height + rows - 1) // rows
entries = 11
ifd_size = 2 + entries * 12 + 4
bits_at = 8 + ifd_size
offsets_at = bits_at + 6
counts_at = offsets_at + 4 * strips
data_at = counts_at + 4 * strips
offsets = [data_at + i * rows * width * 3 for i in range(strips)]
counts = [min(rows, height - i * rows) * width * 3 for i in range(strips)]
def entry(tag, kind, count, value):
    return struct.pack('<HHII', tag, kind, count, value)
ifd = struct.pack('<H', entries) + b''.join([
    entry(256, 4, 1, width), entry(257, 4, 1, height), entry(258, 3, 3, bits_at), entry(259, 3, 1, 1),
    entry(262, 3, 1, 2), entry(273, 4, strips, offsets_at), entry(277, 3, 1, 3), entry(278, 4, 1, rows),
    entry(279, 4, strips, counts_at), entry(284, 3, 1, 1), entry(339, 3, 1, 1)]) + struct.pack('<I', 0)
out = b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<HHH', 8, 8, 8)
out += b''.join(struct.pack('<I', o) for o in offsets) + b''.join(struct.pack('<I', c) for c in counts) + pixels
open(sys.argv[4], 'wb').write(out)
