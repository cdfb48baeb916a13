# Shared by the desktop scripts (sourced). Each script runs in a network namespace of its own
# when it can (so 9200 is free and private) and on a private X display under xvfb-run.
# Needs SHELL_EXE, FAKE_KERNWERK, XWIN (and KERNWERK for the real server) from CTest.
set -u

enter_sandbox() {
  local script=$1
  if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
     unshare -n true 2>/dev/null; then
    exec unshare -n env IN_NETNS=1 bash -c 'ip link set lo up 2>/dev/null || true; exec bash "$0"' "$script"
  fi
  if [ -z "${IN_XVFB:-}" ]; then
    # -noreset: the X server must not reset between two shells of one script, or the second
    # start can race the reset and find no display.
    exec env IN_XVFB=1 xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" bash "$script"
  fi
  WORK=$(mktemp -d)
  export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
  CLEANUP_PIDS=()
  trap 'cleanup' EXIT
}

cleanup() {
  local p
  for p in "${CLEANUP_PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$WORK"
}

fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -c 3000 "$f"; }; done
  exit 1
}

# An installation folder: the shell and the given program as `kernwerk` beside it.
make_install() {
  local dir=$WORK/$1
  mkdir -p "$dir"
  cp "$SHELL_EXE" "$dir/brisvel-werkkalk"
  cp "$2" "$dir/kernwerk"
  echo "$dir"
}

# Starts the shell of an installation; its output goes to $WORK/out.log and $WORK/err.log.
start_shell() {
  (cd "$1" && exec ./brisvel-werkkalk >"$WORK/out.log" 2>"$WORK/err.log") &
  SHELL_PID=$!
  CLEANUP_PIDS+=("$SHELL_PID")
}

# True while the process exists and is not a zombie.
running() {
  [ -r "/proc/$1/stat" ] || return 1
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != "Z" ]
}

not_running() { ! running "$1"; }

# wait_until SECONDS COMMAND...: polls every 0.1 s.
wait_until() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

windows() { "$XWIN" list; }
window_count() { [ "$(windows | wc -l)" -eq "$1" ]; }
log_has() { grep -aqF -- "$2" "$WORK/$1"; }
answers() { curl -fsS --max-time 1 "http://127.0.0.1:9200$1" >/dev/null 2>&1; }
pid_from() { cat "$1" 2>/dev/null; }

# The window's id, given that exactly one is shown, checked for the title and size.
only_window() {
  local list
  list=$(windows)
  [ "$(echo "$list" | grep -c .)" -eq 1 ] || fail "expected one window, got: $list"
  [ "$(echo "$list" | cut -f2)" = "1400x900" ] || fail "window size: $list"
  [ "$(echo "$list" | cut -f3)" = "Brisvel Werkkalk" ] || fail "window title: $list"
  echo "$list" | cut -f1
}

# Closes the only window as its close button would and expects the shell to end.
close_and_expect_exit() {
  "$XWIN" close "$(only_window)"
  wait_until 20 not_running "$SHELL_PID" || fail "the shell did not end after its last window closed"
}
