#!/bin/bash
# Lays out a complete tovik run directory: the program, its settings, skin,
# language, key bindings, the daemon launcher and configuration, an empty
# song database and the folders the program and the daemon use.
#
# Usage: make-rundir.sh BINARY DEST [--music DIR] [--port N] [--audio null|auto]
#   --music DIR   use DIR as the music folder (default: DEST/music, created)
#   --port N      the daemon's TCP port on 127.0.0.1 (default 6612, not mpd's
#                 usual 6600, so a desktop's own daemon is left alone)
#   --audio null  silent output, for tests (default)
#   --audio auto  the desktop's sound (PulseAudio or ALSA) with the silent
#                 output beside it, so playback runs even without a sound card
#
# Program files (binary, skins, languages, keys, launcher) are always
# replaced; tovik.conf and mpd.conf are written anew from the options; the
# song database, music, playlists and bookmarks are kept when present.
set -euo pipefail

die() { echo "make-rundir.sh: $*" >&2; exit 1; }
usage() { sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
fonts=/usr/share/fonts/truetype/dejavu

[[ $# -ge 2 ]] || usage
binary=$1
dest=$2
shift 2
music=
port=6612
audio=null
while [[ $# -gt 0 ]]; do
  case $1 in
    --music) [[ $# -ge 2 ]] || usage; music=$2; shift 2 ;;
    --port) [[ $# -ge 2 ]] || usage; port=$2; shift 2 ;;
    --audio) [[ $# -ge 2 ]] || usage; audio=$2; shift 2 ;;
    *) usage ;;
  esac
done

[[ -f $binary && -x $binary ]] || die "no program at $binary (build it first)"
if ! [[ $port =~ ^[0-9]+$ ]] || (( port < 1 || port > 65535 )); then die "bad port: $port"; fi
case $audio in null | auto) ;; *) die "--audio takes null or auto, not $audio" ;; esac
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
  [[ -f $fonts/$font ]] || die "missing $fonts/$font (install fonts-dejavu-core)"
done
# Tags in any script: Latin, Greek, Cyrillic and CJK in one face.
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[[ -f $cjk ]] || die "missing $cjk (install fonts-wqy-microhei)"
command -v sqlite3 > /dev/null || die "sqlite3 is missing (install sqlite3)"

mkdir -p "$dest"
dest=$(cd "$dest" && pwd -P)
if [[ -n $music ]]; then
  [[ -d $music ]] || die "no music folder at $music"
  music=$(cd "$music" && pwd -P)
else
  music=$dest/music
  mkdir -p "$music"
fi
# mpd.conf values are written between double quotes without escapes (the
# settings screen writes them the same way), so such paths cannot be used.
for path in "$dest" "$music"; do
  [[ $path != *[\"\\$'\n']* ]] || die "paths with quotes, backslashes or line breaks are not supported: $path"
done

# Program files.
install -m 755 "$binary" "$dest/tovik"
mkdir -p "$dest/skins" "$dest/languages" "$dest/mpd"
cp -R "$src/skins/." "$dest/skins/"
cp "$fonts/DejaVuSans.ttf" "$fonts/DejaVuSans-Bold.ttf" "$cjk" "$dest/skins/default/"
cp -R "$src/languages/." "$dest/languages/"
for extra in overlays keyboards; do
  if [[ -d $src/$extra ]]; then
    mkdir -p "$dest/$extra"
    cp -R "$src/$extra/." "$dest/$extra/"
  fi
done
install -m 644 "$src/keys" "$dest/keys"
install -m 755 "$src/mpd/mpd" "$dest/mpd/mpd"
install -m 644 "$src/dist/default.jpg" "$dest/default.jpg"

# User data and the daemon's own files.
mkdir -p "$dest/playlists" "$dest/bookmarks"
sqlite3 "$dest/songdb" < "$src/dist/songdb.sql"

# Settings from the templates, as the settings screen writes them, so that
# a Save changes neither file unless a setting changed.
case $audio in
  null)
    outputs=$'audio_output {\n\ttype\t\t"null"\n\tname\t\t"silent"\n}'
    ;;
  auto)
    desktop=
    if command -v pactl > /dev/null && pactl info > /dev/null 2>&1; then
      desktop=pulse
    elif [[ -n ${XDG_RUNTIME_DIR:-} && -S $XDG_RUNTIME_DIR/pulse/native ]]; then
      desktop=pulse
    elif compgen -G "/dev/snd/pcmC*D*p" > /dev/null; then
      desktop=alsa
    fi
    outputs=
    if [[ -n $desktop ]]; then
      outputs=$'audio_output {\n\ttype\t\t"'$desktop$'"\n\tname\t\t"desktop"\n}\n'
    fi
    # The silent output keeps time when the desktop's cannot open.
    outputs+=$'audio_output {\n\ttype\t\t"null"\n\tname\t\t"silent"\n}'
    ;;
esac

fill() {  # TEMPLATE OUTPUT: substitutes the @NAME@ fields
  local text
  text=$(< "$1")
  text=${text//@PROGRAM@/$dest}
  text=${text//@MUSIC@/$music}
  text=${text//@PORT@/$port}
  text=${text//@AUDIO@/$outputs}
  printf '%s\n' "$text" > "$2.tmp"
  mv "$2.tmp" "$2"
}
fill "$src/dist/tovik.conf.in" "$dest/tovik.conf"
fill "$src/dist/mpd.conf.in" "$dest/mpd.conf"

echo "run directory ready: $dest (music $music, port $port, audio $audio)"
