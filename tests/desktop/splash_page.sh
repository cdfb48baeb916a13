#!/usr/bin/env bash
# The splash page's status line over time, in a browser whose clock the test moves, with no network at all.
set -u
if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 bash -c 'ip link set lo up 2>/dev/null || true; exec bash "$0"' "$0"
fi
exec timeout 300 node "$HELPERS/splash_clock.mjs"
