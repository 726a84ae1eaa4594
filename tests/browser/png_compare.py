"""Two screenshots compared pixel by pixel: the share of pixels that differ by more than a small
amount in any channel. PNG is decoded here (8-bit RGB or RGBA, not interlaced, as the browser
writes its screenshots), so the test needs no imaging library."""

import struct
import zlib


def decode(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, chunks, header = 8, [], None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            chunks.append(data)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"a PNG this reader does not take: depth {depth}, colour {colour}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + guess) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def differing_share(first, second, tolerance=24):
    """The share of pixels (0 to 1) differing by more than `tolerance` in a colour channel; 1 when
    the sizes differ."""
    w1, h1, c1, rows1 = decode(first)
    w2, h2, c2, rows2 = decode(second)
    if (w1, h1) != (w2, h2):
        return 1.0
    differing = 0
    for row1, row2 in zip(rows1, rows2):
        if row1 == row2:
            continue
        for x in range(w1):
            a = row1[x * c1:x * c1 + 3]
            b = row2[x * c2:x * c2 + 3]
            if any(abs(p - q) > tolerance for p, q in zip(a, b)):
                differing += 1
    return differing / (w1 * h1)
