#!/usr/bin/env python3
"""Writes product_on_white.ppm: a 160x120 shaded blue bottle with an orange
label and a soft gray shadow, on pure white, as a product photo shows it.
Compress with: cjpeg -quality 90 product_on_white.ppm > product_on_white.jpg"""
import math
import random

W, H = 160, 120
random.seed(3)
rows = []
for y in range(H):
    row = []
    for x in range(W):
        r = g = b = 255.0
        # The shadow: an ellipse under the bottle, fading out.
        d = ((x - 84) / 42.0) ** 2 + ((y - 104) / 7.0) ** 2
        if d < 1.0:
            shade = 255 - 70 * (1.0 - d)
            r = g = b = shade
        # The bottle: a body with rounded shoulders and a neck, lit from the left.
        inside = (50 <= x < 110 and 40 <= y < 104) or (70 <= x < 90 and 14 <= y < 40)
        if inside:
            t = (x - 50) / 60.0
            light = 0.55 + 0.45 * math.cos((t - 0.3) * math.pi)
            r, g, b = 20 * light + 10, 70 * light + 20, 170 * light + 40
            if 60 <= y < 80 and 50 <= x < 110:  # the label
                r, g, b = 240 * light + 10, 130 * light + 10, 30 * light + 5
            noise = random.uniform(-3, 3)
            r, g, b = r + noise, g + noise, b + noise
        row.append(tuple(max(0, min(255, int(round(c)))) for c in (r, g, b)))
    rows.append(row)
with open("product_on_white.ppm", "wb") as f:
    f.write(b"P6 %d %d 255\n" % (W, H))
    for row in rows:
        f.write(bytes(c for p in row for c in p))
