#!/bin/sh
# Fetches the Debian kernel that the qemu guest boots, once, into a cache shared by every build
# folder: ${XDG_CACHE_HOME:-~/.cache}/pod-manager/guest-kernel (or the folder given). Prints
# that folder. Nothing is installed on the host: the package is only unpacked there.
set -eu
CACHE=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/pod-manager/guest-kernel}
if [ -s "$CACHE/kver" ]; then
    echo "$CACHE"
    exit 0
fi
KVER=$(apt-cache depends linux-image-amd64 |
       sed -n 's/.*Depends: linux-image-\([0-9].*-amd64\)$/\1/p' | head -1)
[ -n "$KVER" ] || { echo "fetch-kernel: apt-cache knows no linux-image-amd64" >&2; exit 1; }
TMP="$CACHE.tmp.$$"
rm -rf "$TMP" && mkdir -p "$TMP"
trap 'rm -rf "$TMP"' EXIT
# apt warns when root downloads into a folder its sandbox user cannot enter; only a failure
# is worth showing.
(cd "$TMP" && apt-get download -q "linux-image-$KVER" >download.log 2>&1 &&
 dpkg-deb -x linux-image-"$KVER"_*.deb root && rm -f linux-image-"$KVER"_*.deb download.log) ||
    { cat "$TMP/download.log" >&2 2>/dev/null
      echo "fetch-kernel: fetching linux-image-$KVER failed" >&2; exit 1; }
echo "$KVER" > "$TMP/kver"
# Whole or not at all: a second fetch running at the same time loses the rename, harmlessly.
mkdir -p "$(dirname "$CACHE")"
mv "$TMP" "$CACHE" 2>/dev/null || rm -rf "$TMP"
trap - EXIT
echo "$CACHE"
