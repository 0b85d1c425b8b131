#!/usr/bin/env bash
# Renders the tray icon from vellmark.svg: the PNG fallbacks installed
# into the hicolor theme, and the raw pictures VellmarkSrv embeds for
# hosts that take pixels only (vellmark-N.argb: N*N pixels, 4 bytes each,
# A R G B, rows from the top). Run after editing the SVG and commit what
# it writes. Needs rsvg-convert (Debian package librsvg2-bin) and python3.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" vellmark.svg -o "vellmark-$size.png"
done
python3 - 22 32 48 <<'PY'
import struct, sys, zlib

def rgba_rows(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour == 6 and interlace == 0, "8-bit RGBA, not interlaced"
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return rows

for size in sys.argv[1:]:
    out = bytearray()
    for row in rgba_rows(f"vellmark-{size}.png"):
        for x in range(0, len(row), 4):
            r, g, b, a = row[x:x + 4]
            out += bytes((a, r, g, b))
    open(f"vellmark-{size}.argb", "wb").write(out)
PY
