#!/bin/bash
# Lays out a complete tovik run directory: the program, its settings, skin,
# language, key bindings, the daemon launcher and configuration, an empty
# song database and the folders the program and the daemon use.
#
# Usage: make-rundir.sh BINARY DEST [--music DIR] [--port N] [--audio null|auto]
#                       [--final DIR] [--manifest FILE]
#   --music DIR     use DIR as the music folder (default: DEST/music, created)
#   --port N        the daemon's TCP port on 127.0.0.1 (default 6612, not
#                   mpd's usual 6600, so a desktop's own daemon is left alone)
#   --audio null    silent output, for tests (default)
#   --audio auto    the desktop's sound (PulseAudio or ALSA) with the silent
#                   output beside it, so playback runs even without a sound card
#   --final DIR     where the directory will be when the program runs, if not
#                   DEST (a staged install: DEST is DESTDIR + DIR)
#   --manifest FILE add the final path of every installed file to FILE
#
# Program files (binary, skins, languages, overlays, keyboards, launcher,
# default art) are always replaced. The user's files (tovik.conf, keys,
# mpd.conf, songdb, playlists, bookmarks, .tovkState) are written only where
# missing, so installing again keeps every setting; delete one to get the
# shipped one back at the next install.
set -euo pipefail

die() { echo "make-rundir.sh: $*" >&2; exit 1; }
usage() { sed -n '5,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
fonts=/usr/share/fonts/truetype/dejavu

[[ $# -ge 2 ]] || usage
binary=$1
dest=$2
shift 2
music=
port=6612
audio=null
final=
manifest=
while [[ $# -gt 0 ]]; do
  case $1 in
    --music) [[ $# -ge 2 ]] || usage; music=$2; shift 2 ;;
    --port) [[ $# -ge 2 ]] || usage; port=$2; shift 2 ;;
    --audio) [[ $# -ge 2 ]] || usage; audio=$2; shift 2 ;;
    --final) [[ $# -ge 2 ]] || usage; final=$2; shift 2 ;;
    --manifest) [[ $# -ge 2 ]] || usage; manifest=$2; shift 2 ;;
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
# The settings name the folders as the program will see them: a staged
# install writes the final paths, not the staging folder's.
if [[ -n $final ]]; then
  [[ $final == /* ]] || die "--final takes an absolute path, not $final"
  while [[ $final == */ && $final != / ]]; do final=${final%/}; done
else
  final=$dest
fi
if [[ -n $music ]]; then
  if [[ $final == "$dest" ]]; then
    [[ -d $music ]] || die "no music folder at $music"
    music=$(cd "$music" && pwd -P)
  else
    [[ $music == /* ]] || die "--music takes an absolute path with --final, not $music"
  fi
else
  music=$final/music
  mkdir -p "$dest/music"
fi
# mpd.conf values are written between double quotes without escapes (the
# settings screen writes them the same way), so such paths cannot be used.
for path in "$final" "$music"; do
  [[ $path != *[\"\\$'\n']* ]] || die "paths with quotes, backslashes or line breaks are not supported: $path"
done

installed=()    # every file of the installation, relative to DEST
kept=()         # the user's files found in place

program_file() {  # MODE SOURCE RELATIVE: replaced on every install
  install -m "$1" "$2" "$dest/$3"
  installed+=("$3")
}
program_tree() {  # SOURCE-FOLDER RELATIVE: its files replaced, others left
  local file
  mkdir -p "$dest/$2"
  cp -R "$1/." "$dest/$2/"
  while IFS= read -r file; do
    installed+=("$2/${file#./}")
  done < <(cd "$1" && find . -type f | LC_ALL=C sort)
}
user_file() {  # RELATIVE COMMAND...: runs COMMAND only when the file is missing
  local relative=$1
  shift
  installed+=("$relative")
  if [[ -e $dest/$relative || -L $dest/$relative ]]; then
    kept+=("$relative")
  else
    "$@"
  fi
}

# Program files.
program_file 755 "$binary" tovik
program_tree "$src/skins" skins
for font in "$fonts/DejaVuSans.ttf" "$fonts/DejaVuSans-Bold.ttf" "$cjk"; do
  program_file 644 "$font" "skins/default/${font##*/}"
done
program_tree "$src/languages" languages
for extra in overlays keyboards; do
  if [[ -d $src/$extra ]]; then program_tree "$src/$extra" "$extra"; fi
done
mkdir -p "$dest/mpd"
program_file 755 "$src/mpd/mpd" mpd/mpd
program_file 644 "$src/dist/default.jpg" default.jpg

# The user's files and the daemon's own.
mkdir -p "$dest/playlists" "$dest/bookmarks"
user_file keys install -m 644 "$src/keys" "$dest/keys"
new_songdb() { sqlite3 "$dest/songdb" < "$src/dist/songdb.sql"; }
user_file songdb new_songdb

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
  text=${text//@PROGRAM@/$final}
  text=${text//@MUSIC@/$music}
  text=${text//@PORT@/$port}
  text=${text//@AUDIO@/$outputs}
  printf '%s\n' "$text" > "$2.tmp"
  mv "$2.tmp" "$2"
}
user_file tovik.conf fill "$src/dist/tovik.conf.in" "$dest/tovik.conf"
user_file mpd.conf fill "$src/dist/mpd.conf.in" "$dest/mpd.conf"

if [[ -n $manifest ]]; then
  for file in "${installed[@]}"; do printf '%s/%s\n' "$final" "$file"; done >> "$manifest"
fi
if (( ${#kept[@]} == 0 )); then
  echo "run directory ready: $dest (music $music, port $port, audio $audio)"
else
  echo "run directory ready: $dest; kept your ${kept[*]} (the options shape only" \
    "files written anew: delete one and install again for the shipped one)"
fi
