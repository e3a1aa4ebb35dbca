#!/bin/sh
# Draws the default touch overlay images with ImageMagick: eight 48x48
# buttons (nine images: play and pause share a place) laid over the views at
# the screen's left and right edges. Each is a dark translucent disc with an
# accent rim and a light glyph, so the view stays readable around it.
# Usage: make-overlay.sh [DIR]   (default: overlays/default in the source tree)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/overlays/default}
mkdir -p "$out"
command -v convert >/dev/null 2>&1 || { echo "make-overlay.sh: ImageMagick's convert is missing" >&2; exit 1; }

accent='#3fa7d6'
warm='#f0a742'
glyph='#eef4fa'
# shellcheck source=tools/skin-glyphs.sh
. "$here/tools/skin-glyphs.sh"

# button FILE ACCENT DRAW...: the disc, then the glyph drawn in the glyph colour.
button() {
  file=$1; rim=$2; shift 2
  convert -size 48x48 xc:none \
    -fill '#0000005a' -draw 'circle 24,25 24,2' \
    \( -size 48x48 radial-gradient:'#2e4563'-'#0c131c' \
       \( -size 48x48 xc:black -fill white -draw 'circle 23.5,23.5 23.5,2' \) \
       -alpha off -compose CopyOpacity -composite \) \
    -compose Over -composite \
    -channel A -evaluate multiply 0.88 +channel \
    -fill none -stroke "$rim" -strokewidth 2 -draw 'circle 23.5,23.5 23.5,2.5' \
    -stroke '#ffffff30' -strokewidth 1 -draw 'arc 6,6 41,41 200,340' \
    -stroke none -fill "$glyph" "$@" \
    "PNG32:$out/$file"
}

button play.png "$accent" -draw 'polygon 18,13 36,24 18,35'
button pause.png "$accent" -draw 'roundrectangle 15,13 21,35 1,1' -draw 'roundrectangle 27,13 33,35 1,1'
button stop.png "$accent" -draw 'roundrectangle 15,15 33,33 2,2'
button prev.png "$accent" -draw 'rectangle 13,15 16,33' -draw 'polygon 25,15 17,24 25,33' \
  -draw 'polygon 34,15 26,24 34,33'
button next.png "$accent" -draw 'rectangle 32,15 35,33' -draw 'polygon 23,15 31,24 23,33' \
  -draw 'polygon 14,15 22,24 14,33'
button rw.png "$accent" -draw 'polygon 24,15 14,24 24,33' -draw 'polygon 35,15 25,24 35,33'
button ff.png "$accent" -draw 'polygon 13,15 23,24 13,33' -draw 'polygon 24,15 34,24 24,33'
button menu.png "$accent" -draw 'roundrectangle 14,15 34,18 1,1' -draw 'roundrectangle 14,23 34,26 1,1' \
  -draw 'roundrectangle 14,31 34,34 1,1'
# Exit stops the daemon: the menu's power sign in its warm colour, not a
# cross that reads as "close this overlay".
button exit.png "$accent" -fill none -stroke "$warm" -strokewidth 2.5 -draw "$(power_sign 23.5 24.5)"
