#!/bin/sh
# Regenerates the icon set from icon.svg (run from anywhere; writes next to this file).
# Needs Debian's librsvg2-bin (rsvg-convert), icnsutils (png2icns) and imagemagick
# (convert). The outputs are committed, so a normal build does not run this.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() {  # render <size> <out.png>: opaque RGBA PNG of the given square size
  rsvg-convert --width "$1" --height "$1" --format png --output "$tmp/raw.png" icon.svg
  convert "$tmp/raw.png" -strip "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

for size in 16 32 48 128 256 512; do
  render "$size" "$tmp/icon_$size.png"
done
png2icns icon.icns "$tmp/icon_16.png" "$tmp/icon_32.png" "$tmp/icon_48.png" \
  "$tmp/icon_128.png" "$tmp/icon_256.png" "$tmp/icon_512.png" >/dev/null
convert "$tmp/icon_16.png" "$tmp/icon_32.png" "$tmp/icon_48.png" "$tmp/icon_256.png" icon.ico
echo "icons written to $(pwd)"
