#!/usr/bin/env bash
# An update from the check to the restart: the shell finds 0.4.0 on a private HTTPS update server,
# the question is answered yes, the signed archive is verified and swapped in, the server child is
# killed, and the new shell starts from the swapped folder and removes the old one once its own
# server answers its version.
source "$HELPERS/lib.sh"
enter_sandbox "$0"
export XDG_STATE_HOME=$WORK/state FAKE_VERSION=0.4.0 FAKE_PIDFILE=$WORK/child.pid

pki=$WORK/pki srv=$WORK/srv rel=$WORK/release
mkdir -p "$pki" "$srv" "$rel/app/templates"
(cd "$pki" &&
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj /CN=werkkalk-test-ca &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
    -subj /CN=127.0.0.1 &&
  printf 'subjectAltName=IP:127.0.0.1\n' >ext.cnf &&
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile ext.cnf) >/dev/null 2>&1 || fail "test certificate authority"
minisign -G -W -f -p "$WORK/release.pub" -s "$WORK/release.key" >/dev/null || fail "minisign key"

# Release 0.4.0: the installation folder's layout, packed as it stands.
cp "$UPDATE_SHELL" "$rel/brisvel-werkkalk"
cp "$FAKE_KERNWERK" "$rel/kernwerk"
echo 0.4.0 >"$rel/VERSION"
echo new >"$rel/app/templates/marker"
tar -czf "$srv/app.tar.gz" -C "$rel" .
minisign -S -s "$WORK/release.key" -m "$srv/app.tar.gz" -x "$srv/app.tar.gz.minisig" \
  -t "version:0.4.0 platform:linux-x86_64-targz" >/dev/null || fail "signing"
port=$((20000 + RANDOM % 20000))
cat >"$srv/latest.json" <<JSON
{"version":"v0.4.0","pub_date":"2026-12-14T08:00:00Z","notes":"Test",
 "platforms":{"linux-x86_64-targz":{"url":"https://127.0.0.1:$port/app.tar.gz",
 "signature":"$(base64 -w0 "$srv/app.tar.gz.minisig")"}}}
JSON
(cd "$srv" && exec openssl s_server -quiet -WWW -accept "127.0.0.1:$port" -cert "$pki/server.pem" \
   -key "$pki/server.key" >"$WORK/https.log" 2>&1) &
CLEANUP_PIDS+=("$!")

# Installation 0.3.6, per user.
inst=$WORK/home/werkkalk
mkdir -p "$inst/app/templates"
cp "$UPDATE_SHELL" "$inst/brisvel-werkkalk"
cp "$FAKE_KERNWERK" "$inst/kernwerk"
echo 0.3.6 >"$inst/VERSION"
old_inode=$(stat -c %i "$inst/brisvel-werkkalk")

export UPDATE_ENDPOINT=https://127.0.0.1:$port/latest.json UPDATE_PUBKEY=$(base64 -w0 "$WORK/release.pub")
export UPDATE_CA=$pki/ca.pem
start_shell "$inst"
wait_until 60 log_has err.log "[updater] Installation ok — Sidecar beendet, Neustart" || fail "no installation"
log_has err.log "[updater] Update gefunden: 0.4.0" || fail "no update found line"
log_has err.log "[dialog] Brisvel Werkkalk — Update: Version 0.4.0 ist verfügbar." || fail "question not asked"
wait_until 60 log_has err.log "[updater] Check ok — Version aktuell" || fail "the new shell did not check"

[ "$(cat "$inst/VERSION")" = 0.4.0 ] || fail "VERSION not swapped"
[ -f "$inst/app/templates/marker" ] || fail "the new app folder is missing"
running "$SHELL_PID" || fail "the shell is gone"
new_inode=$(stat -c %i "$inst/brisvel-werkkalk")
[ "$new_inode" != "$old_inode" ] || fail "the shell file was not replaced"
[ "$(stat -L -c %i "/proc/$SHELL_PID/exe")" = "$new_inode" ] || fail "the running shell is not the new one"
wait_until 20 answers /api/version || fail "the new server does not answer"
child=$(pid_from "$WORK/child.pid")
[ "$(stat -L -c %i "/proc/$child/exe")" = "$(stat -c %i "$inst/kernwerk")" ] || fail "the server is not the new one"
wait_until 20 test ! -e "$WORK/home/.werkkalk.previous" || fail "the old folder was kept"
log=$XDG_STATE_HOME/com.brisvel.werkkalk/logs/updater.log
grep -Eq '^\[[0-9]+\] Update gefunden: 0\.4\.0$' "$log" || fail "updater.log: $(cat "$log")"
[ "$(grep -c . "$log")" -eq 3 ] || fail "updater.log lines: $(cat "$log")"
"$XWIN" close "$(only_window)"
wait_until 20 not_running "$SHELL_PID" || fail "the shell did not end"
echo ok
