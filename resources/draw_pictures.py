#!/usr/bin/env python3
"""Draws Velorin's pictures into pictures/ beside this script.

Standard library only, so that anyone can redraw them: every shape is a test "is this point
inside?", sampled on a sub-pixel grid so that edges come out smooth, and the result is written
as an 8-bit RGBA PNG with real transparency.

    python3 resources/draw_pictures.py
"""

import math
import pathlib
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "pictures"
CLEAR = None  # a layer painted with CLEAR punches a hole


# --- colours -------------------------------------------------------------------------------

def rgb(hex_text, alpha=1.0):
    v = int(hex_text.lstrip("#"), 16)
    return ((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, alpha


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def vertical(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, (y - y0) / (y1 - y0))


# --- shapes: (bounding box, inside test) ---------------------------------------------------

def circle(cx, cy, r):
    return (cx - r, cy - r, cx + r, cy + r), lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_in, r_out):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return r_in * r_in <= d <= r_out * r_out
    return (cx - r_out, cy - r_out, cx + r_out, cy + r_out), inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return (x0, y0, x1, y1), inside


def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return (min(xs), min(ys), max(xs), max(ys)), inside


def strokes(polylines, width):
    """Round-capped lines of the given width through each polyline's points."""
    half = width / 2
    segments = []
    for line in polylines:
        for (ax, ay), (bx, by) in zip(line, line[1:]):
            segments.append((ax, ay, bx, by, min(ax, bx) - half, min(ay, by) - half,
                             max(ax, bx) + half, max(ay, by) + half))

    def inside(x, y):
        for ax, ay, bx, by, l, t, r, b in segments:
            if not (l <= x <= r and t <= y <= b):
                continue
            vx, vy = bx - ax, by - ay
            length2 = vx * vx + vy * vy
            k = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / length2))
            px, py = ax + k * vx - x, ay + k * vy - y
            if px * px + py * py <= half * half:
                return True
        return False
    return (min(s[4] for s in segments), min(s[5] for s in segments),
            max(s[6] for s in segments), max(s[7] for s in segments)), inside


def arc(cx, cy, rx, ry, start_deg, end_deg, steps=48):
    """Points along an ellipse; angles counter-clockwise from the right, y pointing up."""
    return [(cx + rx * math.cos(math.radians(a)), cy + ry * math.sin(math.radians(a)))
            for a in (start_deg + (end_deg - start_deg) * i / steps for i in range(steps + 1))]


# --- canvas --------------------------------------------------------------------------------

class Canvas:
    def __init__(self, width, height, samples=4):
        self.width, self.height, self.samples = width, height, samples
        self.layers = []

    def fill(self, shape, paint):
        self.layers.append((shape[0], shape[1], paint))

    def pixels(self):
        n = self.samples
        offsets = [(i + 0.5) / n for i in range(n)]
        rows = []
        for py in range(self.height):
            row = bytearray()
            candidates = [l for l in self.layers if l[0][1] <= py + 1 and l[0][3] >= py]
            for px in range(self.width):
                here = [l for l in candidates if l[0][0] <= px + 1 and l[0][2] >= px]
                acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
                for oy in offsets:
                    y = py + oy
                    for ox in offsets:
                        x = px + ox
                        r = g = b = a = 0.0
                        for _, inside, paint in here:
                            if not inside(x, y):
                                continue
                            if paint is CLEAR:
                                r = g = b = a = 0.0
                                continue
                            cr, cg, cb, ca = paint(x, y) if callable(paint) else paint
                            r, g, b = cr * ca + r * (1 - ca), cg * ca + g * (1 - ca), cb * ca + b * (1 - ca)
                            a = ca + a * (1 - ca)
                        acc[0] += r
                        acc[1] += g
                        acc[2] += b
                        acc[3] += a
                count = n * n
                alpha = acc[3] / count
                if alpha <= 0:
                    row += bytes(4)
                else:
                    row += bytes(round(min(1.0, c / count / alpha) * 255) for c in acc[:3])
                    row.append(round(alpha * 255))
            rows.append(bytes(row))
        return rows

    def save(self, name):
        rows = self.pixels()
        raw = b"".join(b"\x00" + r for r in rows)

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 9))
               + chunk(b"IEND", b""))
        OUT.mkdir(exist_ok=True)
        (OUT / name).write_bytes(png)
        print("drew", name, f"{self.width}x{self.height}")


# --- the pictures --------------------------------------------------------------------------

def disc(c, cx, cy, r, tint, hole=CLEAR, rim=0.9):
    """An optical disc seen from above: rim, shimmering data side, clear ring, hub, hole."""
    def sheen(x, y):
        angle = math.atan2(y - cy, x - cx)
        light = 0.5 + 0.5 * math.cos(2 * angle - 0.6)  # two bright sectors, as on a real disc
        hue = 0.5 + 0.5 * math.sin(3 * angle)
        base = mix(tint[0], tint[1], light)
        return mix(base, rgb("#b8c8f0"), 0.18 * hue)
    c.fill(circle(cx, cy, r), rgb("#6e7480"))
    c.fill(circle(cx, cy, r * rim), sheen)
    c.fill(ring(cx, cy, r * 0.36, r * 0.44), rgb("#ffffff", 0.65))
    c.fill(circle(cx, cy, r * 0.36), rgb("#c9ced6"))
    c.fill(circle(cx, cy, r * 0.26), rgb("#eef0f3"))
    c.fill(circle(cx, cy, r * 0.2), rgb("#7c828c"))
    c.fill(circle(cx, cy, r * 0.15), hole)


SILVER = (rgb("#c3c8d1"), rgb("#f7f8fb"))
GOLD = (rgb("#d9a93a"), rgb("#fbe6a2"))


def page(c):
    outline = rgb("#69707d")
    c.fill(polygon([(2.5, 0.5), (10, 0.5), (13.5, 4), (13.5, 15.5), (2.5, 15.5)]), outline)
    c.fill(polygon([(3.5, 1.5), (9.6, 1.5), (12.5, 4.4), (12.5, 14.5), (3.5, 14.5)]),
           vertical(rgb("#ffffff"), rgb("#eef1f5"), 1.5, 14.5))
    c.fill(polygon([(9.5, 1), (9.5, 4.5), (13, 4.5)]), outline)
    c.fill(polygon([(10.3, 2.2), (10.3, 3.7), (11.8, 3.7)]), rgb("#dfe3e9"))


def folder(c, s=1.0, dx=0.0, dy=0.0):
    def p(points):
        return [(dx + x * s, dy + y * s) for x, y in points]
    edge = rgb("#9c6d08")
    c.fill(polygon(p([(0.5, 2.5), (6, 2.5), (7.5, 4), (15.5, 4), (15.5, 14.5), (0.5, 14.5)])), edge)
    c.fill(polygon(p([(1.5, 3.5), (5.6, 3.5), (7.1, 5), (14.5, 5), (14.5, 13.5), (1.5, 13.5)])),
           rgb("#e3ad2a"))
    c.fill(polygon(p([(0.5, 6.5), (15.5, 6.5), (15.5, 14.5), (0.5, 14.5)])), edge)
    c.fill(polygon(p([(1.5, 7.5), (14.5, 7.5), (14.5, 13.5), (1.5, 13.5)])),
           vertical(rgb("#ffe17a"), rgb("#f4bb33"), dy + 7.5 * s, dy + 13.5 * s))


def archive(c):
    """A packed box with a zip down its front: a file that opens like a folder."""
    edge = rgb("#5d4a2e")
    c.fill(rounded_rect(1.5, 2.5, 14.5, 15.5, 1.2), edge)
    c.fill(rounded_rect(2.5, 3.5, 13.5, 14.5, 0.6), vertical(rgb("#e9cf9a"), rgb("#c79b55"), 3.5, 14.5))
    # the lid
    c.fill(rounded_rect(0.5, 0.5, 15.5, 5, 1.6), edge)
    c.fill(rounded_rect(1.5, 1.5, 14.5, 4, 0.5), vertical(rgb("#f6e2b6"), rgb("#d8b06b"), 1.5, 4))
    # the zip: a dark track with teeth to either side, and its pull
    c.fill(polygon([(7.4, 1.5), (8.6, 1.5), (8.6, 14.5), (7.4, 14.5)]), rgb("#3b3f47"))
    for i, y in enumerate(range(2, 14, 2)):
        x0 = 6.4 if i % 2 == 0 else 8.6
        c.fill(polygon([(x0, y), (x0 + 1.0, y), (x0 + 1.0, y + 1), (x0, y + 1)]), rgb("#8a919c"))
    c.fill(rounded_rect(6.6, 9.5, 9.4, 13.5, 0.8), rgb("#3b3f47"))
    c.fill(rounded_rect(7.3, 10.3, 8.7, 12.7, 0.4), rgb("#c9ced6"))


def program_icon(size):
    s = size / 16
    c = Canvas(size, size, 4 if size <= 64 else 3)
    band = vertical(rgb("#1d3f7a"), rgb("#1c7a8c"), 0, size)
    c.fill(rounded_rect(0.25 * s, 0.25 * s, 15.75 * s, 15.75 * s, 3 * s), band)
    disc(c, 7.2 * s, 7.2 * s, 6.4 * s, SILVER, band, rim=0.9 if size < 32 else 0.95)
    folder(c, 0.5 * s, 7.6 * s, 8.0 * s)
    c.save(f"velorin-{size}.png")


# Glyph strokes for the name, on a box with the baseline at 0, x-height 0.55 and caps at 1.
GLYPHS = {
    "V": (0.72, [[(0, 1), (0.36, 0), (0.72, 1)]]),
    "e": (0.52, [[(0.02, 0.28), (0.52, 0.28)] + arc(0.27, 0.275, 0.25, 0.275, 0, 310)[1:]]),
    "l": (0.10, [[(0.05, 1.02), (0.05, 0)]]),
    "o": (0.54, [arc(0.27, 0.275, 0.27, 0.275, 0, 360, 64)]),
    "r": (0.34, [[(0.02, 0.55), (0.02, 0)], arc(0.30, 0.25, 0.28, 0.28, 165, 80, 16)]),
    "i": (0.10, [[(0.05, 0.55), (0.05, 0)], [(0.05, 0.79), (0.05, 0.80)]]),
    "n": (0.44, [[(0.02, 0.55), (0.02, 0)], arc(0.23, 0.32, 0.21, 0.22, 180, 0, 24)
                 + [(0.44, 0)]]),
}


def word(text, left, baseline, height, gap):
    lines = []
    x = left
    for ch in text:
        width, glyph = GLYPHS[ch]
        for line in glyph:
            lines.append([(x + gx * height, baseline - gy * height) for gx, gy in line])
        x += (width + gap) * height
    return lines, x - gap * height - left


def logo():
    w, h = 164, 314
    c = Canvas(w, h, 3)
    band = vertical(rgb("#142a5c"), rgb("#1b6f86"), 0, h)
    c.fill(((0, 0, w, h), lambda x, y: True), band)
    # a faint light falling from the top left
    c.fill(polygon([(0, 0), (110, 0), (0, 190)]), rgb("#ffffff", 0.06))
    c.fill(ring(82, 118, 66, 67.5), rgb("#ffffff", 0.18))
    disc(c, 82, 118, 60, SILVER, band, rim=0.965)
    for r in (30, 38, 46, 52):  # grooves of the data side
        c.fill(ring(82, 118, r, r + 0.5), rgb("#8894a8", 0.22))
    height, gap, stroke = 30, 0.16, 3.6
    # measure first, then centre
    _, text_width = word("Velorin", 0, 0, height, gap)
    lines, _ = word("Velorin", (w - text_width) / 2, 258, height, gap)
    c.fill(strokes(lines, stroke), rgb("#ffffff"))
    c.fill(rounded_rect((w - text_width) / 2, 270, (w + text_width) / 2, 271.5, 0.7),
           rgb("#ffffff", 0.45))
    c.save("logo.png")


def main():
    c = Canvas(16, 16)
    disc(c, 8, 8, 7.5, SILVER)
    c.save("disc.png")
    c = Canvas(16, 16)
    page(c)
    c.save("file.png")
    c = Canvas(16, 16)
    folder(c)
    c.save("folder.png")
    c = Canvas(16, 16)
    disc(c, 8, 8, 7.5, GOLD)
    c.save("drive.png")
    c = Canvas(16, 16)
    archive(c)
    c.save("archive.png")
    for size in (16, 32, 48, 64, 128, 256):
        program_icon(size)
    logo()


if __name__ == "__main__":
    main()
