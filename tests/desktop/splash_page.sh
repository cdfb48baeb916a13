#!/usr/bin/env bash
# The splash page's status line over time, in a browser on virtual time, with no network at all.
set -u
page=$SOURCE_ROOT/desktop/splash/index.html
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
status_at() {
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --no-first-run --user-data-dir="$profile" \
    --virtual-time-budget="$1" --dump-dom "file://$page" 2>/dev/null |
    sed -n 's/.*<div class="status" id="status">\(.*\)<\/div>.*/\1/p'
}
fails=0
check() {
  local got
  got=$(status_at "$1")
  [ "$got" = "$2" ] || { echo "at $1 ms: '$got', expected '$2'"; fails=$((fails + 1)); }
}
# Virtual time starts a little before the page's timer, so each check keeps clear of the switch.
check 1000 "App wird gestartet…"
check 2500 "App wird gestartet…"
check 4000 "Backend-Server startet…"
check 7000 "Backend-Server startet…"
check 9000 "Bündel wird entpackt (CMake)…"
check 21500 "Dauert länger als üblich…"
check 45000 "Dauert länger als üblich…"
[ "$fails" -eq 0 ] || exit 1
echo "7 passed, 0 failed"
