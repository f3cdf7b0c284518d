#!/usr/bin/python3
"""Draws the interface's placeholder art: the logo mark, the window icon and the mascot at three sizes.

Run by hand (needs Debian's python3-pil); the results are committed under ui/assets/.
"""
import colorsys
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

HUE = 262 / 360
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "assets")


def hsl(h, s, l, a=255):
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return (round(r * 255), round(g * 255), round(b * 255), a)


def vertical_gradient(size, top, bottom):
    w, h = size
    img = Image.new("RGBA", size)
    px = img.load()
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(4))
        for x in range(w):
            px[x, y] = c
    return img


def z_glyph(img, s):
    """Draws the "Z" of three strokes with a small spark, the product family's initial, on a square of side s."""
    d = ImageDraw.Draw(img)
    w = round(s * 0.095)
    m = s * 0.28
    pts = [(m, m), (s - m, m), (m, s - m), (s - m, s - m)]
    d.line(pts, fill=(255, 255, 255, 255), width=w, joint="curve")
    for p in (pts[0], pts[-1]):
        d.ellipse((p[0] - w / 2, p[1] - w / 2, p[0] + w / 2, p[1] + w / 2), fill=(255, 255, 255, 255))
    r = s * 0.055
    cx, cy = s * 0.76, s * 0.22
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(255, 255, 255, 230))


def logo_mark(size=128):
    """The mark's glyph alone: the page paints the tile behind it in the theme's hue."""
    s = size * 4
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    z_glyph(img, s)
    return img.resize((size, size), Image.LANCZOS)


def tile_mark(size):
    """The whole mark in the default hue: the glyph on its rounded gradient tile."""
    s = max(size, 32) * 8
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, s - 1, s - 1), radius=s * 0.26, fill=255)
    img = vertical_gradient((s, s), hsl(HUE, 0.90, 0.74), hsl(HUE, 0.80, 0.46))
    img.putalpha(mask)
    z_glyph(img, s)
    return img.resize((size, size), Image.LANCZOS)


def mascot(size=720):
    s = size * 2
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    # Soft glow behind the body.
    glow = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    ImageDraw.Draw(glow).ellipse((s * 0.16, s * 0.2, s * 0.84, s * 0.88), fill=hsl(HUE, 0.85, 0.6, 150))
    img = Image.alpha_composite(img, glow.filter(ImageFilter.GaussianBlur(s * 0.06)))
    # Body: a round orb with a lighter top.
    body_box = (s * 0.22, s * 0.26, s * 0.78, s * 0.82)
    body_mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(body_mask).ellipse(body_box, fill=255)
    body = vertical_gradient((s, s), hsl(HUE, 0.9, 0.78), hsl(HUE, 0.75, 0.38))
    body.putalpha(body_mask)
    img = Image.alpha_composite(img, body)
    d = ImageDraw.Draw(img)
    # Antenna with a bright bulb.
    d.line((s * 0.5, s * 0.27, s * 0.56, s * 0.14), fill=hsl(HUE, 0.6, 0.85), width=round(s * 0.014))
    r = s * 0.03
    d.ellipse((s * 0.56 - r, s * 0.14 - r, s * 0.56 + r, s * 0.14 + r), fill=hsl(HUE, 0.95, 0.9))
    # Visor and two eyes.
    d.rounded_rectangle((s * 0.33, s * 0.45, s * 0.67, s * 0.58), radius=s * 0.065, fill=(14, 12, 22, 255))
    for ex in (0.43, 0.57):
        r = s * 0.028
        d.ellipse((s * ex - r, s * 0.515 - r, s * ex + r, s * 0.515 + r), fill=hsl(HUE, 0.95, 0.88))
    # Highlight on the top left of the orb.
    hl = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    ImageDraw.Draw(hl).ellipse((s * 0.31, s * 0.31, s * 0.45, s * 0.4), fill=(255, 255, 255, 90))
    img = Image.alpha_composite(img, hl.filter(ImageFilter.GaussianBlur(s * 0.01)))
    return img.resize((size, size), Image.LANCZOS)


def main():
    os.makedirs(OUT, exist_ok=True)
    logo_mark().save(os.path.join(OUT, "logo-mark.png"), optimize=True)
    tile_mark(32).save(os.path.join(OUT, "window-icon.png"), optimize=True)
    big = mascot(720)
    for px in (160, 360, 720):
        pic = big if px == 720 else big.resize((px, px), Image.LANCZOS)
        pic.save(os.path.join(OUT, f"orbel-{px}.webp"), quality=80, method=6)
    return 0


if __name__ == "__main__":
    sys.exit(main())
