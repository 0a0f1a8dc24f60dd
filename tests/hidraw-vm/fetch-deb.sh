#!/bin/sh
# Unpacks one Debian package, once, into FOLDER/root, whole or not at all, and writes MARKER
# (a file name) in FOLDER with the given text: its presence says the folder is complete. Nothing
# is installed on the host: the package is only downloaded and unpacked.
# Usage: fetch-deb.sh PACKAGE FOLDER MARKER TEXT
set -eu
[ $# -eq 4 ] || { echo "usage: fetch-deb.sh PACKAGE FOLDER MARKER TEXT" >&2; exit 2; }
PACKAGE=$1
CACHE=$2
[ -s "$CACHE/$3" ] && exit 0
TMP="$CACHE.tmp.$$"
rm -rf "$TMP" && mkdir -p "$TMP"
trap 'rm -rf "$TMP"' EXIT
# apt warns when root downloads into a folder its sandbox user cannot enter; only a failure
# is worth showing.
(cd "$TMP" && apt-get download -q "$PACKAGE" >download.log 2>&1 &&
 dpkg-deb -x "$PACKAGE"_*.deb root && rm -f "$PACKAGE"_*.deb download.log) ||
    { cat "$TMP/download.log" >&2 2>/dev/null
      echo "fetch-deb: fetching $PACKAGE failed" >&2; exit 1; }
echo "$4" > "$TMP/$3"
# Whole or not at all: a second fetch running at the same time loses the rename, harmlessly.
mkdir -p "$(dirname "$CACHE")"
mv "$TMP" "$CACHE" 2>/dev/null || rm -rf "$TMP"
trap - EXIT
