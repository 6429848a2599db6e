#!/bin/sh
# vorlind-history's page of a generated year in headless Chromium: the
# page written with TZ=UTC, the browser run with TZ=Asia/Tokyo; its
# document with what hover_probe.html finds, and a screenshot, checked by
# check_page.py. Run inside a private network namespace (tests/in-netns.sh).
#
#   history-page.sh HISTORY HISTORY_LOG WORK
set -eu
here=$(cd "$(dirname "$0")" && pwd)
history=$1 generate=$2 work=$3
rm -rf "$work"
mkdir -p "$work/browser"
"$generate" 12 365 0 7 > "$work/year.log"
TZ=UTC "$history" --html "$work/page.html" "$work/year.log" > "$work/table.txt" 2> "$work/err" || {
  cat "$work/err"
  exit 1
}
cat "$work/page.html" "$here/hover_probe.html" > "$work/probed.html"
browse() {
  TZ=Asia/Tokyo HOME="$work/browser" chromium --headless --no-sandbox --disable-gpu \
    --disable-dev-shm-usage --user-data-dir="$work/browser" --hide-scrollbars \
    --force-device-scale-factor=1 --window-size=1400,900 "$@" 2> "$work/browser.err" || {
    cat "$work/browser.err"
    exit 1
  }
}
browse --dump-dom "file://$work/probed.html" > "$work/dom.html"
browse --screenshot="$work/page.png" "file://$work/page.html"
python3 "$here/check_page.py" "$work"
