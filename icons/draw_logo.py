#!/usr/bin/python3
"""Draws the Quorvan logo and the program's icon images.

Run with Debian's python3 (python3-pil):  /usr/bin/python3 icons/draw_logo.py
Writes frontend-shell/logo.png, icons/<n>x<n>.png for every icon size, and
icons/32x32.rgba (the 32 px image decoded: rows from the top, R G B A), which
the build compiles in as the default window icon.

Every size is drawn from the same vector description at 8x and reduced by
averaging each 8 x 8 block (exact coverage, no ringing halos round the white
stroke); small sizes get a slightly bolder stroke and larger dots so the mark
survives at 16 px.
"""
import math
import os
import shutil

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SUPERSAMPLE = 8
BACKGROUND = (0x0E, 0x11, 0x17)
BLUE = (0x22, 0x70, 0xFC)
GREEN = (0x21, 0xCF, 0x2F)
ICON_SIZES = (32, 16, 24, 48, 64, 256)

# The S-shaped stroke's centre line, in a 256-unit square, as cubic Bezier
# segments (each continues from the previous end point).
S_START = (170.0, 84.0)
S_SEGMENTS = [
    ((158.0, 56.0), (96.0, 52.0), (94.0, 92.0)),
    ((92.0, 126.0), (164.0, 122.0), (163.0, 160.0)),
    ((162.0, 204.0), (96.0, 208.0), (84.0, 172.0)),
]
STROKE_WIDTH = 25.0  # widest point, in units
NIB_ANGLE = math.radians(-35)  # a broad nib makes the stroke swell on the diagonals
HEAD = 0.14  # share of the stroke's length over which it reaches full width
TAIL = 0.30  # share over which it thins out again at the end
MIN_HALF_WIDTH = 0.7


def bezier(p0, p1, p2, p3, t):
    u = 1 - t
    return (u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0],
            u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1])


def centre_line(steps_per_segment=400):
    points = []
    start = S_START
    for c1, c2, end in S_SEGMENTS:
        for i in range(steps_per_segment):
            points.append(bezier(start, c1, c2, end, i / steps_per_segment))
        start = end
    points.append(start)
    return points


def stroke_discs(scale, boldness):
    """The brush stroke as discs stamped densely along the centre line. Their
    union has a smooth edge wherever the line bends, and the width swells with
    the nib angle and tapers to a fine point at both ends."""
    pts = centre_line()
    n = len(pts)
    # Arc length, so the taper does not depend on how the segments are split.
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1]
    discs = []
    for i, (x, y) in enumerate(pts):
        a = pts[max(i - 1, 0)]
        b = pts[min(i + 1, n - 1)]
        direction = math.atan2(b[1] - a[1], b[0] - a[0])
        s = lengths[i] / total
        # The brush lands quickly and lifts off slowly: a short head, a long tail.
        head = math.sin(min(1.0, s / HEAD) * math.pi / 2) ** 1.2
        tail = math.sin(min(1.0, (1 - s) / TAIL) * math.pi / 2) ** 1.5
        nib = 0.66 + 0.34 * math.sin(direction - NIB_ANGLE) ** 2
        half = 0.5 * STROKE_WIDTH * boldness * nib * head * tail
        half = max(half, MIN_HALF_WIDTH * boldness)
        discs.append((x * scale, y * scale, half * scale))
    return discs


def shade(colour, amount):
    """amount > 0 lightens towards white, < 0 darkens towards black."""
    if amount >= 0:
        return tuple(round(c + (255 - c) * amount) for c in colour)
    return tuple(round(c * (1 + amount)) for c in colour)


def arc_dots(centre, radius, start_deg, end_deg, colour, count=10):
    """Dots evenly spaced on a circle arc, shaded from light to deep."""
    dots = []
    for i in range(count):
        t = i / (count - 1)
        angle = math.radians(start_deg + (end_deg - start_deg) * t)
        x = centre[0] + radius * math.cos(angle)
        y = centre[1] + radius * math.sin(angle)
        dots.append(((x, y), shade(colour, 0.28 - 0.5 * t)))
    return dots


def draw(size):
    big = size * SUPERSAMPLE
    scale = big / 256.0
    # Below 64 px a hairline taper and 11-unit dots vanish; thicken a little.
    boldness = 1.0 if size >= 64 else 1.0 + (64 - size) / 64 * 0.45
    dot_diameter = 11.0 * (1.0 if size >= 64 else 1.0 + (64 - size) / 64 * 0.35)

    image = Image.new("RGB", (big, big), BACKGROUND)
    pen = ImageDraw.Draw(image)
    # Blue: from the top centre, round the left side, down to the lower left.
    dots = arc_dots((128, 128), 104, 270, 140, BLUE)
    # Green: from the middle right down to the bottom centre.
    dots += arc_dots((128, 128), 104, 0, 90, GREEN)
    r = dot_diameter / 2 * scale
    for (x, y), colour in dots:
        pen.ellipse((x * scale - r, y * scale - r, x * scale + r, y * scale + r), fill=colour)
    for x, y, radius in stroke_discs(scale, boldness):
        pen.ellipse((x - radius, y - radius, x + radius, y + radius), fill=(255, 255, 255))

    small = image.resize((size, size), Image.BOX)
    rgba = small.convert("RGBA")  # fully opaque, 8-bit RGBA as the icon format wants
    return rgba


def save_png(image, path):
    # No timestamps or text chunks: the output depends only on the drawing.
    image.save(path, format="PNG", optimize=True)


def main():
    for size in ICON_SIZES:
        save_png(draw(size), os.path.join(HERE, f"{size}x{size}.png"))
    shutil.copyfile(os.path.join(HERE, "256x256.png"), os.path.join(ROOT, "frontend-shell", "logo.png"))
    with Image.open(os.path.join(HERE, "32x32.png")) as icon:
        raw = icon.convert("RGBA").tobytes()
    assert len(raw) == 32 * 32 * 4
    with open(os.path.join(HERE, "32x32.rgba"), "wb") as out:
        out.write(raw)


if __name__ == "__main__":
    main()
