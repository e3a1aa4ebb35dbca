#!/bin/sh
# Writes an mpd database (the daemon's own "simple" format, gzip) that lists
# SONGS songs without any audio file behind them, for benchmarks at library
# sizes no test library reaches. mpd serves such a database over an empty
# music directory as long as nobody asks it to update (an update rescans the
# empty directory and drops every song).
#
# Layout: "Artist NNNN/Album NNNN-A/TT Some Title NNNNNN.ogg", five albums of
# ten songs per artist; 42 genres, one per album in turn (about 2,400 songs
# each at 100,000).
# Usage: make-mpd-database.sh SONGS OUT
set -eu
songs=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The header must list exactly the tags this mpd writes, or it discards the
# file and rescans: let it write an empty database and take its header.
mkdir -p "$work/music" "$work/playlists"
cat > "$work/mpd.conf" <<EOF
music_directory "$work/music"
playlist_directory "$work/playlists"
db_file "$work/database"
log_file "$work/log"
pid_file "$work/pid"
bind_to_address "$work/socket"
audio_output {
  type "null"
  name "null"
}
EOF
mpd --no-daemon "$work/mpd.conf" > /dev/null 2>&1 &
pid=$!
i=0
while [ ! -S "$work/socket" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
sleep 0.3
kill "$pid"
wait "$pid" || true
[ -s "$work/database" ] || { echo "mpd wrote no database" >&2; exit 1; }

{
  gzip -dc -f "$work/database" | sed -n '1,/^info_end$/p'
  awk -v songs="$songs" -v now="$(date +%s)" 'BEGIN {
    # Titles in no particular order, as a real library has them.
    nw1 = split("Blue Red Silent Broken Golden Last First Lonely Wild Quiet Dark Bright " \
                "Falling Rising Hidden Open Cold Warm Lost Endless Distant Electric Paper", w1)
    nw2 = split("River Night Heart Road Light Dream Fire Rain Sky Song Window Train Dance " \
                "Ocean Garden Mirror Summer Winter Shadow", w2)
    perAlbum = 10; perArtist = 5 * perAlbum
    artists = int((songs + perArtist - 1) / perArtist)
    n = 0
    for (a = 1; a <= artists && n < songs; a++) {
      artist = sprintf("Artist %04d", a)
      printf "directory: %s\nmtime: %d\nbegin: %s\n", artist, now, artist
      for (b = 1; b <= 5 && n < songs; b++) {
        album = sprintf("Album %04d-%d", a, b)
        dir = artist "/" album
        genre = sprintf("Genre %02d", ((a - 1) * 5 + b - 1) % 42 + 1)
        printf "directory: %s\nmtime: %d\nbegin: %s\n", album, now, dir
        for (t = 1; t <= perAlbum && n < songs; t++) {
          n++
          title = sprintf("%s %s %06d", w1[n * 7 % nw1 + 1], w2[n * 11 % nw2 + 1], n)
          printf "song_begin: %02d %s.ogg\nTime: %d.000000\n", t, title, 120 + n % 240
          printf "Title: %s\nArtist: %s\nAlbum: %s\nGenre: %s\nTrack: %d\n", title, artist, album, genre, t
          printf "Date: %d\nFormat: 44100:16:2\nmtime: %d\nsong_end\n", 1960 + a % 60, now
        }
        printf "end: %s\n", dir
      }
      printf "end: %s\n", artist
    }
  }'
} | gzip -1 > "$out"
