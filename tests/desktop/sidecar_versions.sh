#!/usr/bin/env bash
# The version check before the start: a server of another version from this installation is
# killed; one of the same version is left running and serves the main window; a listener that is
# not this installation's server is never killed, whatever version it reports, nor shown.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

main_window_loaded() { grep -aq "AppleWebKit" "$1" 2>/dev/null && window_count 1; }

# Starts a stand-in server from installation folder $1 with version $2, logging to $WORK/$3.*
start_server() {
  (cd "$1" && FAKE_VERSION=$2 FAKE_PIDFILE=$WORK/$3.pid FAKE_REQUEST_LOG=$WORK/$3.requests \
     exec ./kernwerk >"$WORK/$3.log" 2>&1) &
  CLEANUP_PIDS+=("$!")
  wait_until 5 answers /api/version || fail "stand-in $3 did not come up"
}

export FAKE_PIDFILE=$WORK/child.pid FAKE_REQUEST_LOG=$WORK/child.requests

# 1. An orphan of this installation with another version.
inst=$(make_install inst "$FAKE_KERNWERK")
start_server "$inst" 0.3.5 orphan
orphan=$(pid_from "$WORK/orphan.pid")
start_shell "$inst"
wait_until 30 main_window_loaded "$WORK/child.requests" || fail "main window did not load from the new child"
log_has err.log "[sidecar] Port 9200 haelt Version 0.3.5, wir sind 0.3.6 — verwaister Sidecar, wird beendet" ||
  fail "other-version line missing"
running "$orphan" && fail "the orphan of another version still runs"
child=$(pid_from "$WORK/child.pid")
[ "$(curl -fsS http://127.0.0.1:9200/api/version)" = '{"version": "0.3.6", "downloads": {}}' ] ||
  fail "port 9200 is not served by the new child"
close_and_expect_exit
wait_until 10 not_running "$child" || fail "the child survived the shell's exit"
rm -f "$WORK"/child.* "$WORK"/*.log

# 2. A server of the same version (another installation): left alone; our child cannot bind.
other=$(make_install other "$FAKE_KERNWERK")
start_server "$other" 0.3.6 second
second=$(pid_from "$WORK/second.pid")
start_shell "$inst"
wait_until 30 main_window_loaded "$WORK/second.requests" || fail "main window did not load from the running server"
log_has err.log "[sidecar] Port 9200 belegt, aber Version 0.3.6 passt — zweite Instanz, nichts tun" ||
  fail "same-version line missing"
log_has err.log "[sidecar] Port 9200 haelt" && fail "same version treated as another"
wait_until 5 log_has err.log "[kernwerk exited] code=Some(1)" || fail "child's exit not forwarded"
log_has err.log "[kernwerk] stand-in: port 9200 busy" || fail "child's output not forwarded"
close_and_expect_exit
running "$second" || fail "the running server of the same version was killed"
rm -f "$WORK"/*.log "$WORK"/second.requests

# 3. Another version, but the listener is not this installation's server: reported, not killed,
#    and no main window opens on it once our child has ended.
kill -9 "$second"
wait_until 5 bash -c '! curl -fsS --max-time 1 http://127.0.0.1:9200/api/version' || fail "old server still up"
start_server "$other" v0.3.6 foreign
foreign=$(pid_from "$WORK/foreign.pid")
start_shell "$inst"
wait_until 30 log_has err.log "[sidecar] Splash zeigt: Port 9200 ist von einem anderen Programm belegt …" ||
  fail "the taken port is not shown"
log_has err.log "[sidecar] Port 9200 haelt Version v0.3.6, wir sind 0.3.6 — verwaister Sidecar, wird beendet" ||
  fail "a leading v must count as another version"
running "$foreign" || fail "a process that is not this installation's kernwerk was killed"
main_window_loaded "$WORK/foreign.requests" && fail "the main window opened on the other program"
close_and_expect_exit
echo "3 passed, 0 failed"
