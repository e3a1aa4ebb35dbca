#!/bin/sh
# Installs the Debian packages that building, testing and the demo need.
# Does nothing when all of them are present.
set -eu
packages="build-essential cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev
  libsdl-image1.2-dev libsdl-gfx1.2-dev libpng-dev libsqlite3-dev sqlite3 libmpdclient-dev
  libutfcpp-dev libgtest-dev googletest mpd mpc sox libsox-fmt-all flac
  vorbis-tools imagemagick xvfb xdotool x11-utils fonts-dejavu-core
  fonts-wqy-microhei"

missing=
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=
elif command -v sudo >/dev/null 2>&1; then
  sudo=sudo
else
  echo "setup: run as root (or install sudo) to install:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
# shellcheck disable=SC2086  # one word per package
$sudo apt-get install -y --no-install-recommends $missing
