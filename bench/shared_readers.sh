#!/usr/bin/env bash
# Clients of one large NC program (the 1,000 x 1,000 pocket at 0.25 mm, 4.76 MB) that read it at a
# steady pace beside busy loops, and what the server logs of every cut: how many got it whole,
# how far each reset one got and its longest pause between reads, and the server's cut lines by
# reason. A benchmark, not a test: run by hand as root, so that it gets a network namespace of its
# own: `bash bench/shared_readers.sh [path/to/kernwerk]`. CLIENTS (100), STAGGER seconds between
# them (0.05), RATE bytes a second each (1000000), BUSY loops (32) and LIMIT seconds for the whole
# run (150) set it; every loop and client stops by itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KERNWERK=$(readlink -f "${1:-${KERNWERK:-$here/../build/kernwerk}}")

if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 KERNWERK="$KERNWERK" CLIENTS="${CLIENTS:-100}" STAGGER="${STAGGER:-0.05}" \
    RATE="${RATE:-1000000}" BUSY="${BUSY:-32}" LIMIT="${LIMIT:-150}" \
    bash -c 'ip link set lo up; exec bash "$0" "$KERNWERK"' "$0"
fi
# Send buffers as a desktop's: what the server holds shows in its own count.
[ -n "${IN_NETNS:-}" ] && sysctl -qw net.ipv4.tcp_wmem="4096 16384 262144" 2>/dev/null || true

exec python3 - "$KERNWERK" "${CLIENTS:-100}" "${STAGGER:-0.05}" "${RATE:-1000000}" "${BUSY:-32}" "${LIMIT:-150}" <<'PY'
import collections, errno, os, re, socket, subprocess, sys, tempfile, threading, time
kw, clients, stagger, rate, busy, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
HOST = ("127.0.0.1", 9200)
TARGET = b"/fraesteil.nc?rp_x=0&rp_y=0&rp_l=1000&rp_b=1000&rp_t=10&rp_d=1&rp_ap=0.25"
work = tempfile.mkdtemp()
log = open(os.path.join(work, "kernwerk.log"), "wb")
server = subprocess.Popen([kw], cwd=work, env=dict(os.environ, BRISVEL_DATA_DIR=work + "/data"), stderr=log)
for _ in range(400):
    try:
        socket.create_connection(HOST, timeout=1).close(); break
    except OSError: time.sleep(0.05)
end_at = time.time() + limit
BUSY = "import time\nend = %f\nwhile time.time() < end: pass\n"
loops = [subprocess.Popen([sys.executable, "-c", BUSY % end_at]) for _ in range(busy)]
time.sleep(1)
results = [None] * clients

def client(k):
    got, gap, reset, last = 0, 0.0, False, None
    try:
        s = socket.create_connection(HOST, timeout=60)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        s.sendall(b"GET " + TARGET + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n")
        start = time.time()
        while time.time() < end_at:
            allowed = int(rate * (time.time() - start)) + 65536 - got
            if allowed <= 0:
                time.sleep(0.02); continue
            b = s.recv(min(allowed, 65536))
            now = time.time()
            if last is not None: gap = max(gap, now - last)
            last = now
            if not b: break
            got += len(b)
        s.close()
    except OSError as e:
        reset = e.errno == errno.ECONNRESET
    results[k] = (got, gap, reset)

threads = []
for k in range(clients):
    threads.append(threading.Thread(target=client, args=(k,))); threads[-1].start()
    time.sleep(stagger)
for t in threads: t.join()
for l in loops: l.kill(); l.wait()
server.terminate(); server.wait(); log.close()
sizes = collections.Counter(r[0] for r in results if not r[2])
whole = max(sizes) if sizes else 0
print(f"{clients} clients, {stagger} s apart, {rate} B/s each, {busy} busy loops: "
      f"{sum(1 for r in results if not r[2] and r[0] == whole)} whole ({whole} bytes), "
      f"{sum(1 for r in results if r[2])} reset, {sum(1 for r in results if not r[2] and r[0] != whole)} short")
for got, gap, reset in results:
    if reset: print(f"  reset after {got} bytes, longest pause between reads {gap:.1f} s")
lines = open(os.path.join(work, "kernwerk.log"), encoding="utf-8", errors="replace").read().splitlines()
cuts = [l for l in lines if l.startswith("WARNING: Antwort an")]
print("server's cut lines by reason:", dict(collections.Counter(re.search(r"\((.*?)\)", l).group(1) for l in cuts)))
for l in cuts[:40]: print("  " + l)
PY
