# Rewrites a BMP with a 124-byte (v5) info header as one with a 108-byte (v4) header.
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
assert struct.unpack('<I', d[14:18])[0] == 124
out = d[:14 + 108] + d[14 + 124:]
struct.pack_into('<I', out, 14, 108)
struct.pack_into('<I', out, 2, len(out))
struct.pack_into('<I', out, 10, struct.unpack('<I', d[10:14])[0] - 16)
open(sys.argv[2], 'wb').write(out)
