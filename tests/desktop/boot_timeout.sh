#!/usr/bin/env bash
# A server that answers / with 404 is never ready: after 30 s the shell gives up waiting, the
# splash window stays alone, and closing it ends the shell and kills the child.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

inst=$(make_install inst "$FAKE_KERNWERK")
export FAKE_ROOT_STATUS=404 FAKE_PIDFILE=$WORK/child.pid FAKE_REQUEST_LOG=$WORK/child.requests
start_shell "$inst"
wait_until 30 answers /api/version || fail "child did not come up"
start=$SECONDS  # the wait began when the child was started, just before it answered
child=$(pid_from "$WORK/child.pid")
sleep 25
log_has err.log "Server-Boot-Timeout" && fail "gave up before 30 s"
wait_until 15 log_has err.log "Server-Boot-Timeout — Splash bleibt" || fail "no time-out line"
took=$((SECONDS - start))
[ "$took" -ge 28 ] && [ "$took" -le 36 ] || fail "time-out after $took s"
grep -aq AppleWebKit "$WORK/child.requests" && fail "a window loaded the server's page"
polls=$(grep -c "ua=" "$WORK/child.requests")
[ "$polls" -ge 60 ] || fail "only $polls readiness requests in 30 s"
running "$child" || fail "the child should still run"
close_and_expect_exit
wait_until 10 not_running "$child" || fail "the child survived the shell's exit"
echo "1 passed, 0 failed"
