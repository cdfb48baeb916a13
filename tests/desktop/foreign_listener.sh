#!/usr/bin/env bash
# Another program holds port 9200: the shell leaves it alone, its own kernwerk cannot bind and
# ends, and the splash window says why and stays; no main window opens on the other program's pages.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

mkdir -p "$WORK/foreign"
echo "<!doctype html><title>Fremd</title><h1>Fremd</h1>" >"$WORK/foreign/index.html"
(cd "$WORK/foreign" && exec python3 -m http.server --bind 127.0.0.1 9200 >"$WORK/foreign.log" 2>&1) &
foreign=$!
CLEANUP_PIDS+=("$foreign")
wait_until 10 answers / || fail "the foreign listener did not come up"

export FAKE_PIDFILE=$WORK/child.pid
inst=$(make_install inst "$FAKE_KERNWERK")
start_shell "$inst"
wait_until 30 window_count 1 || fail "no splash window"
splash=$(only_window)
wait_until 30 log_has err.log "[sidecar] Splash zeigt: Port 9200 ist von einem anderen Programm belegt …" ||
  fail "the splash page does not show that the port is taken"
log_has err.log "[kernwerk exited] code=Some(1)" || fail "kernwerk did not end for the taken port"
# The boot wait is over; give a main window time it would need to appear.
sleep 2
[ "$(only_window)" = "$splash" ] || fail "a main window opened on the other program: $(windows)"
log_has err.log "Server-Boot-Timeout" && fail "reported as a time-out"
running "$foreign" || fail "the foreign listener was killed"
close_and_expect_exit
running "$foreign" || fail "the foreign listener was killed at exit"
echo "1 passed, 0 failed"
