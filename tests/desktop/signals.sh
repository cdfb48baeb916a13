#!/usr/bin/env bash
# A shell ended by a signal takes its server with it: SIGTERM, SIGINT and SIGHUP end it as the
# last window's close does, and after SIGKILL, when the shell cannot clean up, the server ends by itself.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

export FAKE_PIDFILE=$WORK/child.pid FAKE_REQUEST_LOG=$WORK/child.requests
main_window_loaded() { grep -aq "AppleWebKit" "$WORK/child.requests" 2>/dev/null && window_count 1; }
inst=$(make_install inst "$FAKE_KERNWERK")
passed=0
for sig in TERM INT HUP KILL; do
  rm -f "$WORK"/child.* "$WORK"/*.log
  start_shell "$inst"
  wait_until 30 main_window_loaded || fail "SIG$sig: the main window did not load"
  child=$(pid_from "$WORK/child.pid")
  running "$child" || fail "SIG$sig: no server child"
  kill -s "$sig" "$SHELL_PID"
  wait_until 20 not_running "$SHELL_PID" || fail "SIG$sig: the shell still runs"
  wait_until 10 not_running "$child" || fail "SIG$sig: kernwerk $child survived the shell"
  wait_until 5 bash -c '! curl -fsS --max-time 1 http://127.0.0.1:9200/api/version' ||
    fail "SIG$sig: port 9200 still answers"
  passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
