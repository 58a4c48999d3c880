#!/usr/bin/env bash
# Redraws the dock's images into ../../data/images (needs Qt 6 with its SVG image plug-in).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$here/../../data/images
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_art.py" "$work"
g++ -std=c++17 -fPIC "$here/render_art.cpp" -o "$work/render_art" $(pkg-config --cflags --libs Qt6Gui)
mkdir -p "$dest" "$work/png"
QT_QPA_PLATFORM=offscreen "$work/render_art" "$work/png-src" "$work/png"
cp "$work"/*.svg "$dest/"
for f in "$work"/png/*.png; do
  case $(basename "$f") in loading*) ;; *) cp "$f" "$dest/" ;; esac
done
convert -delay 8 -loop 0 "$work"/png/loading*.png "$dest/remoteControlLoading.gif"
