#!/bin/sh
# Draws the window icon (a red rounded square with a white "K" of strokes) at the sizes the
# hosts use. Run from ui/; the PNGs are committed, so this is needed only to change the art.
set -eu
out=static/public
for size in 16 32 48 64 128 256 512; do
  s=$(echo "$size / 64" | bc -l)
  sc() { printf '%.2f' "$(echo "$1 * $s" | bc -l)"; }
  convert -size "${size}x${size}" xc:none \
    -fill '#ad1a1c' -draw "roundrectangle 0,0 $(sc 63),$(sc 63) $(sc 14),$(sc 14)" \
    -fill none -stroke '#f9f6ef' -strokewidth "$(sc 8)" -draw "stroke-linecap round" \
    -draw "line $(sc 22),$(sc 15) $(sc 22),$(sc 49)" \
    -draw "line $(sc 42),$(sc 15) $(sc 26),$(sc 32)" \
    -draw "line $(sc 29),$(sc 29) $(sc 43),$(sc 49)" \
    "PNG32:$out/icons/icon-$size.png"
done
cp "$out/icons/icon-64.png" "$out/favicon.png"
