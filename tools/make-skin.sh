#!/bin/sh
# Draws the images of the default skin (320x240 handheld screen) with
# ImageMagick. The geometry here must match skins/default/skin.conf:
#   now-playing panel   8,4 304x34   (two lines: title over artist)
#   list area           4,42 312x170 (rows of 17 px)
#   button bar          y 214..240   (volume, random, repeat, seek bar)
# Usage: make-skin.sh [SKINDIR [ARTFILE [OVERLAYDIR]]]
#   defaults: skins/default, dist/default.jpg and overlays/default in the
#   source tree
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/skins/default}
art=${2:-$here/dist/default.jpg}
ovl=${3:-$here/overlays/default}
mkdir -p "$out" "$(dirname "$art")" "$ovl"
command -v convert >/dev/null 2>&1 || { echo "make-skin.sh: ImageMagick's convert is missing" >&2; exit 1; }

# Palette: deep blue-grey ground, a cool accent for the cursor, a warm one
# for the playing song.
accent='#3fa7d6'
warm='#f0a742'
# shellcheck source=tools/skin-glyphs.sh
. "$here/tools/skin-glyphs.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Background. Screens restore only their own rectangles from it, so the
# design lives inside them and everything else is black, the colour of a
# screen nobody has painted: the header band is the now-playing panel's
# rectangle (8,4 304x34), the list well the list's (4,42 312x170). The strip
# below (y 214..240) is left to the button bar's own images.
convert -size 320x240 xc:black \
  \( -size 304x34 gradient:'#2b4563'-'#14233a' \
     \( -size 304x34 xc:black -fill white -draw 'roundrectangle 0,0 303,33 4,4' \) \
     -alpha off -compose CopyOpacity -composite \) \
  -compose Over -geometry +8+4 -composite \
  -fill "${accent}" -draw 'rectangle 12,37 307,37' \
  -fill '#ffffff22' -draw 'rectangle 12,4 307,4' \
  \( -size 312x170 gradient:'#111a25'-'#080c11' \) -geometry +4+42 -composite \
  -fill '#2c3d52' -draw 'rectangle 4,42 315,42' -draw 'rectangle 4,211 315,211' \
  "PNG24:$out/bg.png"

# Cursor row: a translucent accent bar, slightly brighter at its top edge.
convert -size 312x17 xc:none \
  -fill "${accent}70" -draw 'roundrectangle 0,0 311,16 3,3' \
  -fill "${accent}a0" -draw 'rectangle 3,0 308,0' \
  "PNG32:$out/bg_curItem.png"

# Playing song (and the songs queued after it): a warm translucent band
# with a marker at its left end.
convert -size 312x17 xc:none \
  -fill "${warm}38" -draw 'rectangle 0,0 311,16' \
  -fill "${warm}" -draw 'rectangle 0,1 1,15' \
  "PNG32:$out/bg_nowPlaying.png"

# Scroll arrows: a round translucent button with a light triangle.
convert -size 25x25 xc:none \
  -fill '#0b1017b0' -stroke "${accent}c0" -strokewidth 1 -draw 'circle 12,12 12,1' \
  -stroke none -fill '#e8eef4' -draw 'polygon 12,7 18,16 6,16' \
  "PNG32:$out/up.png"
convert "$out/up.png" -flip "PNG32:$out/down.png"

# Pause sign, painted in the middle of the screen while paused.
convert -size 56x56 xc:none \
  -fill '#0b1017b8' -stroke "${accent}d0" -strokewidth 2 -draw 'circle 27,27 27,2' \
  -stroke none -fill '#f4f7fa' \
  -draw 'roundrectangle 17,16 24,39 2,2' -draw 'roundrectangle 31,16 38,39 2,2' \
  "PNG32:$out/pause.png"

# 12x12 list icons: folder, file (a note), filter (a funnel), browse (a disc).
convert -size 12x12 xc:none \
  -fill '#d9a441' -draw 'polygon 0,2 4,2 5,3 11,3 11,10 0,10' \
  -fill '#f0c060' -draw 'rectangle 0,4 11,10' \
  "PNG32:$out/iconFolder.png"
convert -size 12x12 xc:none \
  -fill '#9fd3ea' -draw 'ellipse 3,9 2.5,2 0,360' \
  -draw 'rectangle 5,1 6,9' -draw 'polygon 6,1 10,3 10,5 6,3' \
  "PNG32:$out/iconFile.png"
convert -size 12x12 xc:none \
  -fill '#c7d2dd' -draw 'polygon 0,1 11,1 7,6 7,11 4,9 4,6' \
  "PNG32:$out/iconFilter.png"
convert -size 12x12 xc:none \
  -fill "$accent" -draw 'circle 5.5,5.5 5.5,0' \
  -fill '#0b1017' -draw 'circle 5.5,5.5 5.5,4' \
  "PNG32:$out/iconBrowse.png"

# Generic album art for songs without a cover: a vinyl record on a dark
# square; make-rundir.sh copies it into the run directory.
convert -size 160x160 gradient:'#24364c'-'#0e151e' \
  -fill '#05080c' -draw 'circle 80,80 80,12' \
  -fill none -stroke '#1a232e' -strokewidth 1 \
  -draw 'circle 80,80 80,20' -draw 'circle 80,80 80,28' -draw 'circle 80,80 80,36' \
  -draw 'circle 80,80 80,44' \
  -stroke none -fill "$accent" -draw 'circle 80,80 80,58' \
  -fill '#05080c' -draw 'circle 80,80 80,77' \
  -fill '#ffffff18' -draw 'ellipse 60,52 20,9 200,250' \
  -quality 90 "$art"

# Button bar, in the bottom strip (y 214..240); places in skin.conf.
# Volume: 20 segments of 2 px with 1 px gaps (3 px a step, 60 px for 20
# steps), rising from 4 to 18 px. The empty bar is dim; the full one runs
# from the cool accent to the warm one at the loud end.
segments=
for i in $(seq 0 19); do
  h=$((4 + (14 * i + 9) / 19))
  segments="$segments rectangle $((3 * i)),$((18 - h)) $((3 * i + 1)),17"
done
convert -size 60x18 xc:none -fill '#2a3a4e' -draw "$segments" "PNG32:$out/vol_back.png"
convert -size 60x18 xc:none -fill white -draw "$segments" "$tmp/volmask.png"
convert \( -size 18x60 gradient:"${accent}"-"${warm}" -rotate -90 \) \
  "$tmp/volmask.png" -alpha off -compose CopyOpacity -composite "PNG32:$out/vol.png"

# Random and repeat, 22x22: a rounded key, dim with a grey sign while off,
# lit with a white sign while on.
shuffle='polyline 3,7 7,7 13,15 17,15 polyline 3,15 7,15 13,7 17,7'
shuffleHeads='polygon 16,4 20,7 16,10 polygon 16,12 20,15 16,18'
loop='roundrectangle 5,7 16,15 3,3'
loopHead='polygon 11,4 15,7 11,10'
key() {  # key FILE OFF|ON STROKE-DRAW FILL-DRAW
  if [ "$2" = on ]; then
    ground="-fill ${accent}55 -stroke ${accent} -strokewidth 1"; ink='#f4f7fa'
  else
    ground="-fill #0f1722 -stroke #2a3a4e -strokewidth 1"; ink='#5d6d80'
  fi
  # shellcheck disable=SC2086
  convert -size 22x22 xc:none $ground -draw 'roundrectangle 0,0 21,21 4,4' \
    -fill none -stroke "$ink" -strokewidth 1.6 -draw "$3" \
    -stroke none -fill "$ink" -draw "$4" "PNG32:$1"
}
key "$out/rnd_back.png" off "$shuffle" "$shuffleHeads"
key "$out/rnd.png" on "$shuffle" "$shuffleHeads"
key "$out/rpt_back.png" off "$loop" "$loopHead"
key "$out/rpt.png" on "$loop" "$loopHead"

# Combined random/repeat, 46x22: the back image (repeat) has the lit loop
# on the right and a dim shuffle on the left, the fore image (random) the
# lit shuffle on the left only, so both together light both. The third
# image (both lit) is never drawn; the button needs it to exist.
key "$tmp/rnd_off.png" off "$shuffle" "$shuffleHeads"
key "$tmp/rnd_on.png" on "$shuffle" "$shuffleHeads"
key "$tmp/rpt_on.png" on "$loop" "$loopHead"
convert -size 46x22 xc:none "$tmp/rnd_off.png" -geometry +0+0 -composite \
  "$tmp/rpt_on.png" -geometry +24+0 -composite "PNG32:$out/rndrpt_back.png"
convert -size 46x22 xc:none "$tmp/rnd_on.png" -geometry +0+0 -composite "PNG32:$out/rndrpt.png"
convert -size 46x22 xc:none "$tmp/rnd_on.png" -geometry +0+0 -composite \
  "$tmp/rpt_on.png" -geometry +24+0 -composite "PNG32:$out/rndrpt2.png"

# Seek bar, 124x14 (the tap area): a 6 px track in the middle, a dark
# groove when empty, the accent with a light top edge when full.
convert -size 124x14 xc:none -fill '#0f1722' -stroke '#2a3a4e' -strokewidth 1 \
  -draw 'roundrectangle 0,4 123,9 3,3' "PNG32:$out/seek_back.png"
convert -size 124x14 xc:none -fill white -draw 'roundrectangle 0,4 123,9 3,3' "$tmp/seekmask.png"
convert \( -size 14x124 gradient:"${accent}"-'#2b78a8' -rotate -90 \) \
  -fill '#bfe4f5' -draw 'rectangle 2,5 121,5' \
  "$tmp/seekmask.png" -alpha off -compose CopyOpacity -composite "PNG32:$out/seek.png"

# Library notices, centred on the screen: "queued next" (a play-next
# arrow), "added" (a plus) and the database-update sign (a turning arrow).
# A dark rounded card with an accent rim, the sign left of a short text.
notice() {  # notice FILE TEXT SIGN-DRAW
  convert -size 172x40 xc:none \
    -fill '#0b1017e6' -stroke "${accent}" -strokewidth 2 -draw 'roundrectangle 1,1 170,38 7,7' \
    -stroke none -fill "$warm" -draw "$3" \
    -font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf -pointsize 12 -fill '#f4f7fa' \
    -gravity west -annotate +40+0 "$2" "PNG32:$1"
}
notice "$out/queued.png" "Plays next" 'polygon 11,12 23,20 11,28 rectangle 25,12 28,28'
notice "$out/appended.png" "Added to queue" 'rectangle 18,11 22,29 rectangle 11,18 29,22'
notice "$out/updatingdb.png" "Updating library" \
  'path "M 20,10 A 10,10 0 1 1 10,20 L 14,20 A 6,6 0 1 0 20,14 L 20,18 L 14,12 L 20,6 Z"'

# Main menu, in the list well: cells of 78x80 (skin.conf's sk_menu_*). The
# highlight of the marked item (74x64, centred at the cell's top) holds the
# icon and the label 48 px below the icon's top. Icons are a 40x44 tile (4 px
# of air at the top, a light glyph on a dark rounded tile) in the middle of
# an image as wide as the cell, transparent at the sides: the touch area
# starts at the image's left edge, so each cell's whole width is its own
# item. They belong to the overlay set.
convert -size 74x64 xc:none \
  -fill "${accent}48" -stroke "${accent}c0" -strokewidth 1 -draw 'roundrectangle 0,0 73,63 6,6' \
  -stroke none -fill "${accent}90" -draw 'rectangle 6,1 67,1' \
  "PNG32:$out/bg_menuItem.png"
ink='#e8eef4'
cell=78
icon() {  # icon NAME DRAW...: the glyph drawn over the tile, 40x40 at +0+4
  name=$1
  shift
  convert -size 40x44 xc:none \
    -fill '#16222f' -stroke '#2f4560' -strokewidth 1 -draw 'roundrectangle 0,4 39,43 7,7' \
    -stroke none -fill "$ink" "$@" \
    -background none -gravity center -extent "${cell}x44" "PNG32:$ovl/menu_$name.png"
}
# Now playing: a play sign in a ring.
icon np -fill none -stroke "$accent" -strokewidth 2 -draw 'circle 20,24 20,11' \
  -stroke none -fill "$ink" -draw 'polygon 16,17 27,24 16,31'
# Queue: three rows, the second one playing.
icon cur_pl -draw 'rectangle 9,14 30,16' -draw 'rectangle 9,30 30,32' \
  -fill "$warm" -draw 'rectangle 9,22 30,24' -draw 'polygon 5,20 8,23 5,26'
# Library: three records on a shelf.
icon lib -draw 'rectangle 8,12 12,35' -draw 'rectangle 15,12 19,35' \
  -fill "$accent" -draw 'polygon 22,14 26,13 31,35 27,36' \
  -fill "$ink" -draw 'rectangle 6,36 33,37'
# Saved playlists: a note beside rows.
icon pls -draw 'rectangle 7,14 21,16' -draw 'rectangle 7,21 21,23' -draw 'rectangle 7,28 17,30' \
  -fill "$accent" -draw 'ellipse 26,33 3.5,2.5 0,360' -draw 'rectangle 28,15 29,33' \
  -draw 'polygon 29,15 34,18 34,21 29,18'
# Bookmarks: a ribbon.
icon bkmrks -fill "$warm" -draw 'polygon 13,12 27,12 27,36 20,30 13,36'
# Settings: a toothed wheel.
icon settings -fill none -stroke "$ink" -strokewidth 4 \
  -draw 'line 20,11 20,37' -draw 'line 7,24 33,24' -draw 'line 11,15 29,33' -draw 'line 29,15 11,33' \
  -stroke none -fill "$ink" -draw 'circle 20,24 20,14' \
  -fill '#16222f' -draw 'circle 20,24 20,20'
# Exit: the power sign.
icon exit -fill none -stroke "$warm" -strokewidth 2.5 -draw "$(power_sign 20 24)"
# Back to the main page: four tiles.
icon main -draw 'roundrectangle 9,13 18,22 2,2' -draw 'roundrectangle 22,13 31,22 2,2' \
  -draw 'roundrectangle 9,26 18,35 2,2' -fill "$accent" -draw 'roundrectangle 22,26 31,35 2,2'
# Rescan: a ring broken at both sides, an arrow head at each break.
icon update -fill none -stroke "$accent" -strokewidth 2.5 -draw 'circle 20,24 20,13' \
  -stroke none -fill '#16222f' -draw 'rectangle 5,22 14,26' -draw 'rectangle 26,22 35,26' \
  -fill "$accent" -draw 'polygon 25,18 36,18 30.5,25' -draw 'polygon 4,30 15,30 9.5,23'
# Options: three sliders.
icon options -draw 'rectangle 8,15 32,16' -draw 'rectangle 8,23 32,24' -draw 'rectangle 8,31 32,32' \
  -fill "$accent" -draw 'rectangle 13,12 16,19' -draw 'rectangle 24,20 27,27' \
  -draw 'rectangle 17,28 20,35'
# Detach: a plug pulled from its socket.
icon detach -draw 'rectangle 6,21 15,27' -draw 'rectangle 15,19 17,29' \
  -fill "$accent" -draw 'rectangle 23,19 25,29' -draw 'rectangle 25,21 33,27' \
  -draw 'rectangle 33,23 36,25'

# Full-screen now-playing view: the back image of each transport button. It
# gives the button its 48x48 touch area and is never painted: a tapped
# button keeps no mark.
convert -size 48x48 xc:none \
  -fill "${warm}40" -draw 'circle 23.5,23.5 23.5,0' \
  -fill none -stroke "${warm}c0" -strokewidth 2 -draw 'circle 23.5,23.5 23.5,1' \
  "PNG32:$tmp/transport_back.png"
for name in play pause stop rw ff prev next; do
  cp "$tmp/transport_back.png" "$ovl/${name}_back.png"
done

echo "skin images written to $out, overlay icons to $ovl, album art to $art"
