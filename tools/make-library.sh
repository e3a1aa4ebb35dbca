#!/bin/sh
# Writes a small tagged music library into DIR: a few artists, albums and
# genres, non-ASCII tags, an untagged file and album covers.
# Usage: make-library.sh DIR [SECONDS]
set -eu
dir=$1
len=${2:-30}
mkdir -p "$dir"

# song FILE FREQ TITLE ARTIST ALBUM GENRE TRACK
song() {
  file=$dir/$1
  [ -f "$file" ] && return 0
  mkdir -p "$(dirname "$file")"
  tags=$(mktemp)
  printf 'TITLE=%s\nARTIST=%s\nALBUM=%s\nGENRE=%s\nTRACKNUMBER=%s\n' \
    "$3" "$4" "$5" "$6" "$7" > "$tags"
  sox -q -n -r 11025 -c 1 --comment-file "$tags" "$file" \
    synth "$len" sine "$2" vol 0.2 fade 0.1 "$len" 0.5
  rm -f "$tags"
}

song "Aurora Vale/Northern Lights/01 First Light.ogg" 330 "First Light" "Aurora Vale" "Northern Lights" "Ambient" 1
song "Aurora Vale/Northern Lights/02 Polar Drift.ogg" 392 "Polar Drift" "Aurora Vale" "Northern Lights" "Ambient" 2
song "Aurora Vale/Northern Lights/03 A Very Long Title That Will Not Fit On One Line Of The Screen.ogg" 440 \
  "A Very Long Title That Will Not Fit On One Line Of The Screen" "Aurora Vale" "Northern Lights" "Ambient" 3
song "Aurora Vale/Quiet Hours/01 Dusk.ogg" 262 "Dusk" "Aurora Vale" "Quiet Hours" "Ambient" 1
song "Les Éclairs/Café Noir/01 Ça va.flac" 494 "Ça va" "Les Éclairs" "Café Noir" "Jazz" 1
song "Les Éclairs/Café Noir/02 Déjà \"Vu\".flac" 523 "Déjà \"Vu\"" "Les Éclairs" "Café Noir" "Jazz" 2
song "Kraftstrom/Maschinen/01 Motor.ogg" 587 "Motor" "Kraftstrom" "Maschinen" "Electronic" 1
song "Kraftstrom/Maschinen/02 Strom.ogg" 659 "Strom" "Kraftstrom" "Maschinen" "Electronic" 2
song "Звёзды/Ночь/01 Тишина.ogg" 698 "Тишина" "Звёзды" "Ночь" "Rock" 1

if [ ! -f "$dir/misc/untagged.ogg" ]; then
  mkdir -p "$dir/misc"
  sox -q -n -r 11025 -c 1 "$dir/misc/untagged.ogg" synth "$len" sine 300 vol 0.2
fi

# Covers: a JPEG named after the album, a PNG under another candidate name.
if command -v convert >/dev/null 2>&1; then
  [ -f "$dir/Aurora Vale/Northern Lights/cover.jpg" ] ||
    convert -size 160x160 gradient:'#1b3a5c'-'#7fd1c7' \
      -fill '#f4f1de' -draw 'circle 110,50 110,68' \
      "$dir/Aurora Vale/Northern Lights/cover.jpg"
  [ -f "$dir/Kraftstrom/Maschinen/folder.png" ] ||
    convert -size 160x160 xc:'#222222' -fill '#e63946' -draw 'rectangle 20,20 140,60' \
      -fill '#f1faee' -draw 'rectangle 20,80 140,140' "$dir/Kraftstrom/Maschinen/folder.png"
fi
