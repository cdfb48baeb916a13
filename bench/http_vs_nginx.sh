#!/usr/bin/env bash
# kernwerk against nginx serving the very same bytes on the same machine in the same run (wrk,
# 4 threads, 64 connections), printed as ratios, and the speed page with a new diameter in every
# request (rendered each time) beside it; then /health while 1,000 idle and 50 dripping
# connections are open, and the server's resident memory while a 300 MB chunked body arrives.
# A benchmark, not a test: run by hand (`bash bench/http_vs_nginx.sh [path/to/kernwerk]`).
# Runs in its own network namespace when it can, so a running server on 9200 is no obstacle.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KERNWERK=$(readlink -f "${1:-${KERNWERK:-$here/../build/kernwerk}}")
DURATION=${DURATION:-10}

# Its own dependencies, apart from `make test`'s.
missing=()
for p in nginx wrk python3 curl; do command -v "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 KERNWERK="$KERNWERK" bash -c 'ip link set lo up; exec bash "$0" "$KERNWERK"' "$0"
fi

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers (nobody) must reach the files; mktemp makes it 700
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || true

(cd "$work" && exec "$KERNWERK" 2>"$work/kernwerk.log") &
server=$!
for _ in $(seq 1 200); do
  curl -fsS --max-time 1 -o /dev/null http://127.0.0.1:9200/health 2>/dev/null && break
  sleep 0.05
done
curl -fsS --max-time 1 -o /dev/null http://127.0.0.1:9200/health || { cat "$work/kernwerk.log"; exit 1; }
echo "kernwerk $(curl -fsS http://127.0.0.1:9200/health), $(nproc) cores"

# ---- memory first, while the server's peak is still its start-up size ----
python3 - "$server" <<'PY'
import socket, sys, threading, time
pid = sys.argv[1]
def status(key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
rss0, hwm0 = status("VmRSS:"), status("VmHWM:")
peak = [rss0]
done = threading.Event()
def sample():
    while not done.is_set():
        peak[0] = max(peak[0], status("VmRSS:"))
        time.sleep(0.002)
threading.Thread(target=sample, daemon=True).start()
cap = 16_000_000  # the global cap; /fraes3d/generate answers its own 15 MB limit itself
s = socket.create_connection(("127.0.0.1", 9200))
s.sendall(b"POST /fraes3d/generate HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nContent-Type: application/octet-stream\r\n"
          b"Transfer-Encoding: chunked\r\n\r\n")
chunk = b"%x\r\n" % 65536 + b"s" * 65536 + b"\r\n"
answer = bytearray()
def read_answer():
    try:
        while b"\r\n\r\n" not in answer:
            got = s.recv(65536)
            if not got: break
            answer.extend(got)
    except OSError:
        pass
reader = threading.Thread(target=read_answer, daemon=True)
reader.start()
sent = 0
t0 = time.time()
try:
    while sent < 300_000_000 and not answer:
        s.sendall(chunk)
        sent += 65536
except OSError:
    pass  # the server stopped taking the body
reader.join(5)
time.sleep(0.3)
done.set()
hwm1 = status("VmHWM:")
line = answer.split(b"\r\n", 1)[0].decode(errors="replace")
print(f"300 MB chunked body: answer '{line}' after {sent/1e6:.1f} MB sent in {time.time()-t0:.2f} s; "
      f"RSS rise {(peak[0]-rss0)/1e6:.1f} MB (peak-RSS rise {(hwm1-hwm0)/1e6:.1f} MB), cap {cap/1e6:.1f} MB: "
      f"{'ok' if max(peak[0]-rss0, hwm1-hwm0) <= cap else 'OVER'}")
PY

# ---- throughput against nginx on the same bytes ----
mkdir -p "$work/www"
targets=("/health" "/" "/?lang=en" "/drehzahl?material=1.0503&diameter=50&lang=en" "/simulator?demo=bhc"
         "/gewinde?lang=en" "/werkstoffe" "/static/style.css" "/static/icon-192.png")
files=(health.json de.html en.html drehzahl.html simulator.html gewinde.html werkstoffe.html style.css icon-192.png)
for i in "${!targets[@]}"; do
  curl -fsS -o "$work/www/${files[$i]}" "http://127.0.0.1:9200${targets[$i]}"
done
cat >"$work/nginx.conf" <<EOF
worker_processes $(nproc);
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  types { text/html html; application/json json; text/css css; image/png png; }
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp; uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:9300; root $work/www; }
}
EOF
mkdir -p "$work/tmp"
nginx -c "$work/nginx.conf"
# Requests per second swing with whatever else the machine runs; the CPU time a server spends
# per answer hardly does, so both are printed: "cpu" is nginx's CPU per request over ours.
ticks() { awk '{s += $14 + $15} END {print s}' "$@"; }  # user + system of every thread
nginx_stats() { for p in $(cat "$work/nginx.pid") $(pgrep -P "$(cat "$work/nginx.pid")"); do echo "/proc/$p/stat"; done; }
measure() {  # url stat-files... -> requests/s and µs of server CPU per request ($WRK_SCRIPT: wrk's -s)
  local url=$1 t0 t1 out
  shift
  t0=$(ticks "$@")
  out=$(wrk -t4 -c64 -d"${DURATION}s" ${WRK_SCRIPT:+-s "$WRK_SCRIPT"} "$url")
  if grep -q "Non-2xx" <<<"$out"; then echo "$url: $(grep "Non-2xx" <<<"$out" | tr -s ' ')" >&2; fi
  t1=$(ticks "$@")
  awk -v d="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" '/requests in/ {n = $1} /Requests\/sec/ {r = $2}
    END {printf "%s %.1f\n", r, d / hz * 1e6 / n}' <<<"$out"
}
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-50s %12s %12s %8s %-22s %s\n' target kernwerk nginx ratio goal "µs/request kernwerk, nginx, cpu"
goals=("-" 50 40 50 50 50 50 - -)
row() {  # target ours theirs goal ours_us theirs_us
  python3 -c '
import sys
t, a, b, g, x, y = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], float(sys.argv[5]), float(sys.argv[6])
r = 100 * a / b
verdict = "" if g == "-" else ("ok" if r >= float(g) else "BELOW") + " (>= " + g + " %)"
print(f"{t:<50} {a:12.0f} {b:12.0f} {r:7.1f}% {verdict:<22} {x:.1f}, {y:.1f}, {100 * y / x:.1f}%")' "$@"
}
for i in "${!targets[@]}"; do
  read -r ours ours_us <<<"$(measure "http://127.0.0.1:9200${targets[$i]}" "/proc/$server/stat")"
  # shellcheck disable=SC2046
  read -r theirs theirs_us <<<"$(measure "http://127.0.0.1:9300/${files[$i]}" $(nginx_stats))"
  row "${targets[$i]}" "$ours" "$theirs" "${goals[$i]}" "$ours_us" "$theirs_us"
  if [ "${files[$i]}" = drehzahl.html ]; then speed_nginx=("$theirs" "$theirs_us"); fi
done
# The speed page as a machinist uses it: other inputs each time, so no kept answer serves it.
# Each wrk thread numbers its own diameters (11.0000001, 11.0000002, … for the first); nginx's
# figure is that of the one page above.
cat >"$work/distinct.lua" <<'EOF'
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end
function init(args)
  n = 0
end
function request()
  n = n + 1
  return wrk.format("GET", string.format("/drehzahl?material=1.0503&diameter=%d.%07d&lang=en", 10 + id, n))
end
EOF
curl -fsS "http://127.0.0.1:9200/drehzahl?material=1.0503&diameter=11.0000001&lang=en" | grep -q 'data-key="rpm"' ||
  echo "the speed page with a distinct diameter shows no result" >&2
read -r ours ours_us <<<"$(WRK_SCRIPT="$work/distinct.lua" measure "http://127.0.0.1:9200/" "/proc/$server/stat")"
row "/drehzahl?…&diameter=<distinct>&lang=en, rendered" "$ours" "${speed_nginx[0]}" "-" "$ours_us" "${speed_nginx[1]}"

# ---- /health among idle and dripping connections ----
python3 <<'PY'
import resource, socket, statistics, threading, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
# Spread over loopback addresses: one address keeps at most 256 connections open.
def spread(i):
    return socket.create_connection(("127.0.0.1", 9200), source_address=(f"127.0.{1 + i // 200}.{2 + i % 200}", 0))
idle = [spread(i) for i in range(1000)]
drip = [spread(i) for i in range(50)]
req = b"GET /health HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nX-Slow: " + b"x" * 1000
stop = threading.Event()
def dripping():
    i = 0
    while not stop.is_set():
        for s in drip:
            try: s.send(req[i % len(req):i % len(req) + 1])
            except OSError: pass
        i += 1
        time.sleep(0.5)
threading.Thread(target=dripping, daemon=True).start()
time.sleep(1)
lat = []
for _ in range(50):
    t0 = time.perf_counter()
    c = socket.create_connection(("127.0.0.1", 9200))
    c.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n")
    data = b""
    while True:
        got = c.recv(4096)
        if not got: break
        data += got
    c.close()
    lat.append((time.perf_counter() - t0) * 1000)
    assert data.startswith(b"HTTP/1.1 200"), data[:100]
    time.sleep(0.05)
stop.set()
print(f"/health with 1000 idle + 50 dripping connections: median {statistics.median(lat):.2f} ms, "
      f"max {max(lat):.2f} ms over {len(lat)} requests: {'ok' if max(lat) <= 50 else 'OVER'} (<= 50 ms)")
PY
