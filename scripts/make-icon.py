#!/usr/bin/env python3
"""Draws QUELT's icon from the splash's logo: the Q of src/tui/splash_image.cpp,
its strokes cyan with a light cyan top edge, its shadow one pixel right and down
in dark grey, on black, in the VGA's colours. Writes data/icons/quelt.svg and
data/icons/quelt-48.png (48x48, the same picture drawn with 4x4 samples a pixel).

Run it again after the logo's Q changes: scripts/make-icon.py
"""
import pathlib
import re
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIZE = 48
# A pixel of the logo is half a character cell: 9 dots wide and 8 high on the VGA.
PIXEL_W, PIXEL_H = 2.25, 2.0
BLACK, CYAN, LIGHT_CYAN, DARK_GREY = "#000000", "#00aaaa", "#55ffff", "#555555"


def logo_q():
    source = (ROOT / "src/tui/splash_image.cpp").read_text()
    body = re.search(r"constexpr Glyph kQ\{\{(.*?)\}\};", source, re.S).group(1)
    rows = re.findall(r'"([.#]+)"', body)
    while rows and "#" not in rows[-1]:
        rows.pop()
    return rows


def layout(rows):
    """The pixels of each colour, back to front (the last one drawn over a pixel
    shows), and where pixel (0, 0) is drawn."""
    width, height = len(rows[0]) + 1, len(rows) + 1  # the shadow adds one of each
    origin = ((SIZE - width * PIXEL_W) / 2, (SIZE - height * PIXEL_H) / 2)
    stroke = {(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == "#"}
    # Each layer lies whole under the next, so that no edge of one shows black
    # through where the next one begins.
    layers = [
        (DARK_GREY, {(x + 1, y + 1) for (x, y) in stroke}),
        (CYAN, stroke),
        (LIGHT_CYAN, {(x, y) for (x, y) in stroke if (x, y - 1) not in stroke}),
    ]
    return origin, layers


def outline(cells):
    """The edges around a set of pixels, joined into closed loops of corners."""
    edges = {}
    for x, y in cells:
        # Clockwise around the pixel; an edge its neighbour shares cancels out.
        for start, end, neighbour in (((x, y), (x + 1, y), (x, y - 1)),
                                      ((x + 1, y), (x + 1, y + 1), (x + 1, y)),
                                      ((x + 1, y + 1), (x, y + 1), (x, y + 1)),
                                      ((x, y + 1), (x, y), (x - 1, y))):
            if neighbour not in cells:
                edges.setdefault(start, []).append(end)
    loops = []
    while edges:
        start = min(edges)
        loop, point = [start], start
        while True:
            ends = edges[point]
            end = ends.pop()
            if not ends:
                del edges[point]
            if end == start:
                break
            loop.append(end)
            point = end
        # Only the corners: a point between two edges of one direction goes.
        loops.append([p for i, p in enumerate(loop)
                      if not collinear(loop[i - 1], p, loop[(i + 1) % len(loop)])])
    return loops


def collinear(a, b, c):
    return (b[0] - a[0]) * (c[1] - b[1]) == (b[1] - a[1]) * (c[0] - b[0])


def svg(origin, layers):
    left, top = origin
    lines = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}">',
        "  <title>QUELT</title>",
        f'  <rect width="{SIZE}" height="{SIZE}" rx="6" fill="{BLACK}"/>',
    ]
    # Each colour one path around its pixels, so that no renderer leaves a seam
    # between neighbouring pixels.
    for colour, cells in layers:
        loops = []
        for loop in outline(cells):
            points = " ".join(f"{left + x * PIXEL_W:g} {top + y * PIXEL_H:g}" for x, y in loop)
            loops.append(f"M{points}z")
        lines.append(f'  <path fill="{colour}" stroke="none" fill-rule="evenodd" d="{" ".join(loops)}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def rgb(colour):
    return tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))


def png(origin, layers, samples=4):
    left, top = origin
    colour_at = {cell: colour for colour, cells in layers for cell in cells}

    def inside_background(px, py):
        # The rounded square of radius 6.
        r = 6
        cx = min(max(px, r), SIZE - r)
        cy = min(max(py, r), SIZE - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r

    raw = bytearray()
    for row in range(SIZE):
        raw.append(0)  # no filter
        for column in range(SIZE):
            total = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    px = column + (sx + 0.5) / samples
                    py = row + (sy + 0.5) / samples
                    if not inside_background(px, py):
                        continue
                    cell = (int((px - left) // PIXEL_W), int((py - top) // PIXEL_H))
                    colour = colour_at.get(cell, BLACK)
                    r, g, b = rgb(colour)
                    total = [total[0] + r, total[1] + g, total[2] + b, total[3] + 255]
            n = samples * samples
            covered = total[3] // 255
            pixel = [round(v / covered) if covered else 0 for v in total[:3]]
            raw.extend(pixel + [round(total[3] / n)])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    origin, layers = layout(logo_q())
    icons = ROOT / "data/icons"
    icons.mkdir(exist_ok=True)
    (icons / "quelt.svg").write_text(svg(origin, layers))
    (icons / "quelt-48.png").write_bytes(png(origin, layers))


if __name__ == "__main__":
    main()
