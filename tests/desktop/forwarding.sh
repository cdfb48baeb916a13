#!/usr/bin/env bash
# The child's output reaches the shell's streams with prefixes, line ends kept (LF, lone CR),
# invalid UTF-8 replaced, and its exit code last. The child never answers, so the splash window
# stays; closing it ends the shell.
source "$HELPERS/lib.sh"
enter_sandbox "$0"

inst=$(make_install inst "$FAKE_KERNWERK")
export FAKE_STDOUT='xyz' FAKE_STDERR='abc\n|one\r|two\n|three\rfour\n|bad \xff!\n' FAKE_EXIT=3
start_shell "$inst"
wait_until 30 log_has err.log "[kernwerk exited]" || fail "no exit line"
python3 - "$WORK/out.log" "$WORK/err.log" <<'PY' || fail "forwarded bytes differ"
import sys
out = open(sys.argv[1], "rb").read()
err = open(sys.argv[2], "rb").read()
assert out == b"[kernwerk] xyz\n", out
want = (b"[kernwerk] abc\n\n[kernwerk] one\r\n[kernwerk] two\n\n[kernwerk] three\rfour\n\n"
        b"[kernwerk] bad \xef\xbf\xbd!\n\n[kernwerk exited] code=Some(3)\n")
assert want in err, err
assert b"[sidecar]" not in err, err  # nothing was listening on 9200
PY
only_window >/dev/null
close_and_expect_exit
echo "1 passed, 0 failed"
