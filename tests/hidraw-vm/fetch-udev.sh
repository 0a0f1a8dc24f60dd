#!/bin/sh
# Fetches Debian's udev, whose udevd runs in the qemu guest, once, into a cache shared by every
# build folder: ${XDG_CACHE_HOME:-~/.cache}/pod-manager/guest-udev (or the folder given). Prints
# that folder. Nothing is installed on the host, where a udevd would change what every other
# test sees: the package is only unpacked there.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/pod-manager/guest-udev}
"$HERE/fetch-deb.sh" udev "$CACHE" version \
    "$(apt-cache policy udev | sed -n 's/ *Candidate: //p')"
echo "$CACHE"
