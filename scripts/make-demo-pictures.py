#!/usr/bin/env python3
"""Draws the demo game's pictures (backgrounds, message window, click-wait glyph, a wipe rule)
into demo/. Plain Python and zlib, so anyone can draw them again; the PNGs are committed."""
import math
import os
import random
import struct
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo")
W, H = 1280, 720


def write_png(path, width, height, rows, channels):
    colour_type = {1: 0, 3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(x, y, t))) for x, y in zip(c1, c2))


def gradient(stops, t):
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 0)
    return stops[-1][1]


def hill(x, base, amp, waves):
    return base + sum(a * math.sin(x * f + p) for a, f, p in waves) * amp


def landscape(sky, sun, hills, stars):
    rng = random.Random(7)
    star_set = {}
    for _ in range(stars):
        star_set[(rng.randrange(W), rng.randrange(int(H * 0.6)))] = rng.randint(120, 255)
    hill_tops = [[hill(x, base, amp, waves) for x in range(W)] for base, amp, waves, _ in hills]
    rows = []
    for y in range(H):
        row = bytearray()
        sky_colour = gradient(sky, y / (H - 1))
        for x in range(W):
            c = sky_colour
            if sun:
                cx, cy, r, colour, glow = sun
                d = math.hypot(x - cx, y - cy)
                if d < r:
                    c = colour
                elif d < r * glow:
                    c = mix(colour, c, (d - r) / (r * (glow - 1)))
            b = star_set.get((x, y))
            if b:
                c = mix(c, (255, 255, 240), b / 255)
            for i, (_, _, _, colour) in enumerate(hills):
                if y >= hill_tops[i][x]:
                    c = mix(colour, sky_colour, 0.08 * (len(hills) - 1 - i))
            row += bytes(c)
        rows.append(row)
    return rows


def dusk():
    sky = [(0.0, (38, 44, 110)), (0.45, (196, 104, 120)), (0.7, (250, 170, 96)), (1.0, (250, 200, 120))]
    hills = [
        (470, 28, [(1.0, 0.006, 0.3), (0.6, 0.017, 1.1)], (92, 62, 96)),
        (540, 34, [(1.0, 0.004, 2.0), (0.5, 0.013, 0.2)], (60, 40, 72)),
        (620, 30, [(1.0, 0.005, 4.1), (0.4, 0.021, 0.7)], (34, 24, 46)),
    ]
    return landscape(sky, (880, 430, 56, (255, 236, 190), 2.6), hills, 0)


def night():
    sky = [(0.0, (6, 8, 26)), (0.6, (22, 34, 78)), (1.0, (54, 62, 110))]
    hills = [
        (520, 30, [(1.0, 0.005, 1.3), (0.5, 0.019, 0.4)], (20, 26, 48)),
        (610, 26, [(1.0, 0.007, 3.3), (0.4, 0.023, 1.9)], (10, 12, 26)),
    ]
    return landscape(sky, (300, 150, 38, (246, 244, 220), 1.9), hills, 420)


def window(width, height, radius):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            # Distance outside the rounded rectangle (negative inside).
            dx = max(radius - x, x - (width - 1 - radius), 0)
            dy = max(radius - y, y - (height - 1 - radius), 0)
            d = math.hypot(dx, dy) - radius
            inside = max(0.0, min(1.0, 0.5 - d))
            border = max(0.0, min(1.0, 1.5 - abs(d + 3)))
            shade = 1 - 0.25 * y / height
            c = mix((16, 20, 44), (200, 210, 240), border)
            a = int(round(255 * inside * lerp(0.78 * shade, 0.95, border)))
            row += bytes(c) + bytes([a])
        rows.append(row)
    return rows


def glyph(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            # A triangle pointing down, soft at its edges.
            top, bottom = size * 0.2, size * 0.8
            half = (bottom - y) / (bottom - top) * size * 0.38 if top <= y <= bottom else -1
            d = half - abs(x + 0.5 - size / 2)
            a = max(0.0, min(1.0, d + 0.5)) if half >= 0 else 0.0
            row += bytes((250, 236, 200, int(round(255 * a))))
        rows.append(row)
    return rows


def rule():
    # A diagonal wipe with a little wave: dark pixels turn first.
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            v = (x / W * 0.75 + y / H * 0.25) + 0.03 * math.sin(y * 0.05)
            row.append(max(0, min(255, int(v * 255))))
        rows.append(row)
    return rows


os.makedirs(OUT, exist_ok=True)
write_png(os.path.join(OUT, "dusk.png"), W, H, dusk(), 3)
write_png(os.path.join(OUT, "night.png"), W, H, night(), 3)
write_png(os.path.join(OUT, "window.png"), 1200, 230, window(1200, 230, 18), 4)
write_png(os.path.join(OUT, "glyph.png"), 24, 24, glyph(24), 4)
write_png(os.path.join(OUT, "wipe.png"), W, H, rule(), 1)
