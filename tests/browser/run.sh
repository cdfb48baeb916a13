#!/usr/bin/env bash
# Runs one browser test (a .test.mjs file) against a freshly started kernwerk on 127.0.0.1:9200,
# in a network namespace of its own when it can, so a developer's running server is no obstacle.
# Needs KERNWERK (the built program) and ARTIFACTS (folder for screenshots) from CTest.
set -u
test_file=$1
if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 bash -c 'ip link set lo up 2>/dev/null || true; exec bash "$0" "$1"' "$0" "$test_file"
fi
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Stores go to a scratch folder, never into the developer's own data.
BRISVEL_DATA_DIR=$work/data "$KERNWERK" >"$work/server.log" 2>&1 &
server=$!
up=""
for _ in $(seq 1 200); do
  if curl -fsS --max-time 1 http://127.0.0.1:9200/health >/dev/null 2>&1; then up=1; break; fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$up" ]; then
  echo "kernwerk did not answer /health"
  cat "$work/server.log"
  exit 1
fi
BASE_URL=http://127.0.0.1:9200 timeout ${BROWSER_TIMEOUT:-1200} node "$test_file"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "--- kernwerk output"
  tail -c 4000 "$work/server.log"
fi
exit "$rc"
