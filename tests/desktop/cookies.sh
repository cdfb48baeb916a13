#!/usr/bin/env bash
# Cookies that the server sets (language, unit) survive a restart of the shell.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

inst=$(make_install inst "$FAKE_KERNWERK")
export FAKE_REQUEST_LOG=$WORK/requests
page_loads() {
  local n
  n=$(grep -ac AppleWebKit "$WORK/requests" 2>/dev/null)
  [ "${n:-0}" -ge "$1" ] && window_count 1
}
for run in 1 2; do
  start_shell "$inst"
  wait_until 30 page_loads "$run" || fail "start $run: main window did not load"
  close_and_expect_exit
done
grep -a AppleWebKit "$WORK/requests" | head -1 | grep -q "cookie=$" || fail "first start sent a cookie"
grep -a AppleWebKit "$WORK/requests" | tail -1 | grep -q "cookie=brisvel_lang=en" ||
  fail "the cookie did not survive the restart: $(cat "$WORK/requests")"
echo "1 passed, 0 failed"
