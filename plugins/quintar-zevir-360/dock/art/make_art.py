#!/usr/bin/env python3
"""Writes the dock's icons as SVG. The .svg ones are installed as they are; the .png ones are
rendered from these by render_art (a small Qt program, see README in this folder)."""
import math, os, sys

out = sys.argv[1] if len(sys.argv) > 1 else "."
LIGHT = "#dfe3ea"
ACCENT = "#2aeb9e"
BLUE = "#0082ff"
GREY = "#8a8f99"

def svg(w, h, body):
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>\n'

def save(name, text):
    with open(os.path.join(out, name), "w") as f:
        f.write(text)

# Installed SVGs.
save("plus.svg", svg(16, 16, f'<path d="M8 2v12M2 8h12" stroke="{LIGHT}" stroke-width="2" stroke-linecap="round"/>'))
save("minus.svg", svg(16, 16, f'<path d="M2 8h12" stroke="{LIGHT}" stroke-width="2" stroke-linecap="round"/>'))
save("location.svg", svg(20, 20,
    f'<circle cx="10" cy="10" r="6" fill="none" stroke="{ACCENT}" stroke-width="2"/>'
    f'<circle cx="10" cy="10" r="2" fill="{ACCENT}"/>'
    f'<path d="M10 0v4M10 16v4M0 10h4M16 10h4" stroke="{ACCENT}" stroke-width="2"/>'))
def corners(color):
    return svg(24, 24,
        f'<path d="M3 9V3h6M15 3h6v6M21 15v6h-6M9 21H3v-6" fill="none" stroke="{color}" '
        f'stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>')
save("full_screen.svg", corners(LIGHT))
save("full_screen_disabled.svg", corners("#5a5e66"))
save("dots-vert.svg", svg(16, 16, "".join(f'<circle cx="8" cy="{y}" r="1.6" fill="{LIGHT}"/>' for y in (3, 8, 13))))

# Sources of the PNGs.
src = os.path.join(out, "png-src")
os.makedirs(src, exist_ok=True)
def psave(name, text):
    with open(os.path.join(src, name + ".svg"), "w") as f:
        f.write(text)

psave("help", svg(16, 16,
    f'<circle cx="8" cy="8" r="7" fill="none" stroke="{GREY}" stroke-width="1.4"/>'
    f'<path d="M5.8 6.2a2.2 2.2 0 1 1 3.2 2c-.7.4-1 .8-1 1.6" fill="none" stroke="{GREY}" stroke-width="1.4" stroke-linecap="round"/>'
    f'<circle cx="8" cy="12" r=".9" fill="{GREY}"/>'))
psave("reset", svg(20, 20,
    f'<path d="M15.5 7A6.3 6.3 0 1 0 16 12" fill="none" stroke="{LIGHT}" stroke-width="2" stroke-linecap="round"/>'
    f'<path d="M16.5 2.5v5h-5z" fill="{LIGHT}"/>'))
arrows = {"up": "M10 4 16 14H4z", "down": "M10 16 4 6h12z", "left": "M4 10 14 4v12z", "right": "M16 10 6 16V4z"}
for name, d in arrows.items():
    psave(name, svg(20, 20, f'<path d="{d}" fill="{LIGHT}" fill-opacity="0.85"/>'))
# The pad's background: a ring with a darker disc.
psave("large", svg(160, 160,
    '<defs><radialGradient id="g" cx="50%" cy="50%" r="50%"><stop offset="0" stop-color="#2b2f39"/>'
    '<stop offset="1" stop-color="#1b1e25"/></radialGradient></defs>'
    '<circle cx="80" cy="80" r="78" fill="url(#g)" stroke="#3c404b" stroke-width="2"/>'
    '<circle cx="80" cy="80" r="52" fill="none" stroke="#3c404b" stroke-width="1.5" stroke-dasharray="4 4"/>'))
# The knob: a shaded disc, drawn into 60x64 with room for a soft shadow.
psave("smarll", svg(60, 64,
    '<defs><radialGradient id="k" cx="40%" cy="35%" r="65%"><stop offset="0" stop-color="#5fa8ff"/>'
    f'<stop offset="1" stop-color="{BLUE}"/></radialGradient></defs>'
    '<ellipse cx="34" cy="36" rx="22" ry="22" fill="#000" fill-opacity="0.35"/>'
    '<circle cx="34" cy="32" r="21" fill="url(#k)" stroke="#bcd9ff" stroke-width="1.5"/>'
    '<circle cx="34" cy="32" r="7" fill="none" stroke="#ffffff" stroke-opacity="0.8" stroke-width="2"/>'))
psave("play", svg(20, 20,
    f'<circle cx="10" cy="10" r="8.5" fill="none" stroke="{LIGHT}" stroke-width="1.5"/>'
    f'<path d="M8 6.2v7.6l6-3.8z" fill="{LIGHT}"/>'))
# Gestures: an open palm and an "L" hand.
palm = (f'<g fill="none" stroke="{LIGHT}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
        '<path d="M9 17V7M12.5 16V4.5M16 16V5.5M19.5 17V8"/>'
        '<path d="M9 17c0 6 2.5 10 7.5 10s7-4 7-8v-4l3.2-3.6M19.5 17v-1"/></g>')
psave("gestureTrack", svg(32, 32, palm))
lhand = (f'<g fill="none" stroke="{LIGHT}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
         '<path d="M11 18V4"/><path d="M11 18h14"/>'
         '<path d="M11 18c0 5 3 9 8 9s6-3 6-6v-3"/></g>')
psave("gestureZoom", svg(32, 32, lhand))
# Composition styles: the framed part of a figure, plain and selected.
def figure(kind, selected):
    stroke = ACCENT if selected else GREY
    bg = "#263a35" if selected else "#2b2e38"
    frame = {"head": (20, 8, 25, 25), "half": (14, 8, 37, 38), "full": (10, 5, 45, 56)}[kind]
    body = (f'<rect x="1" y="1" width="63" height="63" rx="8" fill="{bg}" stroke="{stroke}" stroke-width="2"/>'
            f'<circle cx="32.5" cy="19" r="7" fill="{LIGHT}"/>'
            f'<path d="M20 38c0-8 5.5-11 12.5-11S45 30 45 38v20H20z" fill="{LIGHT}" fill-opacity="0.85"/>'
            f'<rect x="{frame[0]}" y="{frame[1]}" width="{frame[2]}" height="{frame[3]}" fill="none" '
            f'stroke="{stroke}" stroke-width="2" stroke-dasharray="5 3"/>')
    return svg(65, 65, body)
for name, kind in (("OnlyHead", "head"), ("Half", "half"), ("FullBody", "full")):
    psave(name, figure(kind, False))
    psave(name + "Select", figure(kind, True))
# Frames of the loading animation: twelve dots, one bright, turning.
for i in range(12):
    dots = []
    for k in range(12):
        a = 2 * math.pi * k / 12
        x, y = 90 + 50 * math.sin(a), 90 - 50 * math.cos(a)
        age = (i - k) % 12
        opacity = max(0.15, 1.0 - age * 0.12)
        dots.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="9" fill="{BLUE}" fill-opacity="{opacity:.2f}"/>')
    psave(f"loading{i:02d}", svg(180, 180, '<rect width="180" height="180" fill="#ffffff"/>' + "".join(dots)))
