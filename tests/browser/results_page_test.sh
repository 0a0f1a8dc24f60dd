#!/usr/bin/env bash
# The results page in a real browser: a virtual RM270 uploads its fifteen days through podctl,
# then headless Chromium logs in to podservice's page and must show each day and the chart.
# Skips (77) when chromium is not installed.
#   results_page_test.sh PODSERVICE PODCTL PODSIM RESULTS_BROWSER RMDLL_FOLDER
set -euo pipefail
podservice=$1 podctl_program=$2 podsim=$3 browser=$4 rmdll_folder=$5
# Under AddressSanitizer dlopen does not follow podctl's run path to the driver library.
podctl() { LD_LIBRARY_PATH="$rmdll_folder${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$podctl_program" "$@"; }
command -v chromium >/dev/null || { echo "chromium is not installed (scripts/setup --test)"; exit 77; }
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" && wait "$server"; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" RMDLL_SIMULATOR="$work/pods"
mkdir -p "$XDG_DATA_HOME/Pod Manager" "$RMDLL_SIMULATOR"

"$podservice" serve --db "$work/db" --listen 127.0.0.1:0 --port-file "$work/port" >"$work/serve.log" 2>&1 &
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { cat "$work/serve.log"; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")"
printf 'secret\n' | "$podservice" add-user --db "$work/db" alice >/dev/null
printf '[Vorbix Server]\nWSDLURL=%s\nSITEURL=%s\n' "$url" "$url" >"$XDG_DATA_HOME/Pod Manager/PodManager.ini"
"$podsim" plug pod --model RM270 --seed 5 >/dev/null
printf 'secret\n' | podctl pair --user alice >"$work/podctl.log" 2>&1 &&
    podctl upload >>"$work/podctl.log" 2>&1 || { cat "$work/podctl.log"; exit 1; }

# A wrong password must not show the days.
printf 'wrong\n' | "$browser" --url "$url" --user alice >"$work/refused"
if grep -q 'chart bars: [1-9]' "$work/refused"; then
    echo "a wrong password showed the chart:"; cat "$work/refused"; exit 1
fi

printf 'secret\n' | "$browser" --url "$url" --user alice --out "$work/page.png" >"$work/page"
failed=0
# Every day the service stored, as the page's text shows it.
days=$("$podservice" show --db "$work/db" | grep -o '"day": *"[0-9-]*"' | grep -o '[0-9]\{4\}-[0-9-]*' | sort -u)
[ "$(echo "$days" | wc -l)" = 15 ] || { echo "the service stored $(echo "$days" | wc -l) days, not 15"; failed=1; }
for day in $days; do
    grep -q "$day" "$work/page" || { echo "the page does not show $day"; failed=1; }
done
grep -q '^chart bars: 15$' "$work/page" || { echo "the chart is not fifteen bars: $(tail -1 "$work/page")"; failed=1; }
# A PNG, by its signature.
[ "$(head -c 8 "$work/page.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { echo "the screenshot is not a PNG"; failed=1; }
[ "$failed" = 0 ] || { echo "--- the page:"; cat "$work/page"; exit 1; }
echo "the page shows the 15 days and their chart"
