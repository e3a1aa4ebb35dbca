#!/bin/sh
# Draws the default on-screen keyboard images with ImageMagick. The keys are
# drawn over whatever the view shows, so every pixel of each is opaque: a
# rounded cap on a dark ground the colour of the skin's list, so no text of
# the view shows through a key, not even at its corners. The key under the
# cursor is lit with the skin's accent colour on its rim and a deep blue cap,
# so the light labels stay as legible on it as on the others.
# Sizes (all 28 px high) match the keyboard's fixed layout:
#   key.png, curkey.png               28x28  letters, digits, signs; the echo box
#   mediumKey.png, curmediumKey.png   42x28  Clear, Cancel, Shift, Enter, Back, "/"
#   largeKey.png, curlargeKey.png     62x28  space
#   keyboard_entry.png                260x16 the entry box (text starts at its left edge)
# Usage: make-keyboard.sh [DIR]   (default: keyboards/default in the source tree)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/keyboards/default}
mkdir -p "$out"
command -v convert >/dev/null 2>&1 || { echo "make-keyboard.sh: ImageMagick's convert is missing" >&2; exit 1; }

accent='#3fa7d6'
ground='#0a1017'

# key WIDTH FILE TOP BOTTOM EDGE SHINE: a rounded cap with a vertical
# gradient, a one-pixel rim and a light line under its top edge, on the
# opaque ground.
key() {
  w=$1; file=$2; top=$3; bottom=$4; edge=$5; shine=$6
  r=$((w - 1))
  convert -size "${w}x28" xc:"$ground" \
    \( -size "${w}x28" gradient:"$top"-"$bottom" \
       \( -size "${w}x28" xc:black -fill white -draw "roundrectangle 0,0 $r,27 4,4" \) \
       -alpha off -compose CopyOpacity -composite \) \
    -compose Over -composite \
    -fill none -stroke "$edge" -strokewidth 1 -draw "roundrectangle 0,0 $r,27 4,4" \
    -stroke "$shine" -draw "line 3,1 $((w - 4)),1" \
    -stroke '#00000060' -draw "line 3,26 $((w - 4)),26" \
    -alpha off "PNG32:$out/$file"
}

for size in "28 key" "42 mediumKey" "62 largeKey"; do
  set -- $size
  key "$1" "$2.png" '#2e4159' '#172230' '#4a6584' '#ffffff30'
  key "$1" "cur$2.png" '#1a5479' '#103a55' "$accent" '#ffffff40'
done

# Entry box: a dark well with an accent rim, slightly inset at the top.
convert -size 260x16 xc:"$ground" \
  -fill '#070b10' -stroke "$accent" -strokewidth 1 -draw 'roundrectangle 0,0 259,15 3,3' \
  -stroke '#00000080' -draw 'line 2,1 257,1' \
  -alpha off "PNG32:$out/keyboard_entry.png"
