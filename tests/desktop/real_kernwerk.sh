#!/usr/bin/env bash
# The shell with the real server from an installation folder: kernwerk is started beside the shell,
# its output is forwarded, the window shows at 1400×900 (the main window once the server answers
# /, else the splash window), a screenshot is taken, and closing the window ends both processes.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

inst=$WORK/install
bash "$SOURCE_ROOT/scripts/bundle-desktop" "$(dirname "$SHELL_EXE")/.." "$inst" >/dev/null ||
  fail "bundle-desktop failed"
start_shell "$inst"
# The splash is the first window; with a start page the main window can replace it within
# milliseconds of the server's first answer, so its id is taken as soon as it maps.
first_window() { first=$(windows | head -n1 | cut -f1) && [ -n "$first" ]; }
end=$((SECONDS + 30))
until first_window || [ $SECONDS -ge $end ]; do sleep 0.02; done
[ -n "$first" ] || fail "no window"
wait_until 30 answers /health || fail "kernwerk did not answer /health"
server=$(pgrep -P "$SHELL_PID" -x kernwerk) || fail "kernwerk is not the shell's child"
[ "$(readlink -f /proc/$server/exe)" = "$(readlink -f "$inst/kernwerk")" ] || fail "kernwerk not started from beside the shell"
wait_until 5 log_has err.log "[kernwerk] " || fail "kernwerk's output was not forwarded"
wait_until 30 window_count 1 || fail "no window"
splash=$first
if curl -fsS --max-time 1 -o /dev/null http://127.0.0.1:9200/ 2>/dev/null; then
  main_opened() { window_count 1 && [ "$(windows | cut -f1)" != "$splash" ]; }
  wait_until 30 main_opened || fail "the main window did not replace the splash window"
  what=main
else
  sleep 1
  [ "$(only_window)" = "$splash" ] || fail "the splash window changed without a start page"
  what=splash
fi
shot=${SHOT_DIR:-$(dirname "$SHELL_EXE")}/werkkalk-$what.png
# The web view paints its first frame a little after the window maps.
painted() { colours=$("$XWIN" shot "$(only_window)" "$shot") && [ "$colours" -gt 2 ]; }
wait_until 15 painted || fail "the $what window shows nothing (${colours:-no} colours)"
close_and_expect_exit
wait_until 10 not_running "$server" || fail "kernwerk survived the shell's exit"
echo "1 passed, 0 failed ($what window, screenshot $shot)"
