#!/bin/sh
# Fetches the Debian kernel that the qemu guest boots, once, into a cache shared by every build
# folder: ${XDG_CACHE_HOME:-~/.cache}/pod-manager/guest-kernel (or the folder given). Prints
# that folder. Nothing is installed on the host: the package is only unpacked there.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/pod-manager/guest-kernel}
if [ ! -s "$CACHE/kver" ]; then
    KVER=$(apt-cache depends linux-image-amd64 |
           sed -n 's/.*Depends: linux-image-\([0-9].*-amd64\)$/\1/p' | head -1)
    [ -n "$KVER" ] || { echo "fetch-kernel: apt-cache knows no linux-image-amd64" >&2; exit 1; }
    "$HERE/fetch-deb.sh" "linux-image-$KVER" "$CACHE" kver "$KVER"
fi
echo "$CACHE"
