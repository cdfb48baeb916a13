#!/usr/bin/env bash
# The only ways the shell stops on its own: no display to build the application on, and a server
# program that is missing or cannot be run. Each ends with status 101 and a message saying why.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

expect_stop() {  # expect_stop NOTE MESSAGE: waits for the started shell and checks its end
  local rc=0
  wait "$SHELL_PID" || rc=$?
  [ "$rc" -eq 101 ] || fail "$1: exit status $rc, expected 101"
  log_has err.log "$2" || fail "$1: message '$2' missing"
}

inst=$(make_install inst "$FAKE_KERNWERK")
rm "$inst/kernwerk"
start_shell "$inst"
expect_stop "missing kernwerk" "Sidecar konnte nicht gestartet werden: "

printf 'not a program\n' >"$inst/kernwerk"
chmod 0644 "$inst/kernwerk"
start_shell "$inst"
expect_stop "kernwerk not executable" "Sidecar konnte nicht gestartet werden: "

cp "$FAKE_KERNWERK" "$inst/kernwerk"
(cd "$inst" && DISPLAY= exec ./brisvel-werkkalk >"$WORK/out.log" 2>"$WORK/err.log") &
SHELL_PID=$!
expect_stop "no display" "error while building the application"
answers /api/version && fail "a server was started without a display"
echo "3 passed, 0 failed"
