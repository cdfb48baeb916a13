#!/usr/bin/env bash
# The real program on its fixed port: answers /health at once, and a second instance exits 1.
# Runs in its own network namespace when it can, so a developer's running server is no obstacle.
set -u
if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 bash -c 'ip link set lo up 2>/dev/null || true; exec bash "$0"' "$0"
fi
workdir=$(mktemp -d)
trap 'kill $first 2>/dev/null; rm -rf "$workdir"' EXIT
cd "$workdir"
BRISVEL_DESKTOP=0 CNC_PORT=8300 "$KERNWERK" 2>"$workdir/first.log" &
first=$!
ok=""
for _ in $(seq 1 100); do
  if body=$(curl -fsS --max-time 1 http://127.0.0.1:9200/health 2>/dev/null); then ok=1; break; fi
  sleep 0.05
done
[ -n "$ok" ] || { echo "first server did not answer /health"; cat "$workdir/first.log"; exit 1; }
echo "$body" | grep -q '"status":"ok"' || { echo "unexpected body: $body"; exit 1; }
timeout 10 "$KERNWERK" 2>"$workdir/second.log"
rc=$?
[ "$rc" -eq 1 ] || { echo "second server exited $rc, expected 1"; cat "$workdir/second.log"; exit 1; }
kill -0 $first || { echo "first server died"; exit 1; }
curl -fsS --max-time 1 http://127.0.0.1:9200/health >/dev/null || { echo "first server stopped answering"; exit 1; }
# A port setting that is no whole number stops the start.
CNC_PORT=abc timeout 10 "$KERNWERK" 2>/dev/null
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || { echo "CNC_PORT=abc should fail, got $rc"; exit 1; }
echo "1 passed, 0 failed"
