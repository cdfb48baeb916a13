#!/usr/bin/env bash
# What one client can make the server hold: /health and a calculator page beside 8 and 16 slow
# 3D jobs, the resident memory a many-field form body raises, how long a trickling body stays
# open, how many connections one address keeps open, and the memory answers to clients that never
# read pin, the same for kept pages, and /health under a flood of connections from 30 addresses. A
# benchmark, not a test: run by hand (`bash bench/transport_limits.sh [path/to/kernwerk]`), against
# 127.0.0.0/8 only, each probe bounded in count and time. PROBES="jobs forms trickle clients readers
# kept flood json" picks some of them.
#
# One run each on 8 cores, the machine busy with other builds (load about 20):
#                                          before                      after
# /health beside 8 | 16 3D jobs            seconds (not run here)      6.2 | 4.8 ms median, 32 | 21 ms max
# 15.9 MB multipart of empty parts         200 after 4.9 s, +360 MB    413 after 0.12 s, +16 MB
# 15.9 MB url-encoded a=&a=&...            200 after 7.2 s, +552 MB    413 after 0.04 s, +16 MB
# 20 bodies, one byte every 2 s            all 20 open after 26 s      all cut at 12 s
# 1000 idle connections from one address   1000 open                   256 open
# 500 unread 1.9 MB downloads              +777 MB held                +75 MB held
#
# Kept pages and the connection flood, load about 50 (before: the transport that did not count
# kept answers and bounded connections per address only):
# 4000 unread distinct kept 88 KB pages    0 cut, 353 MB held by them  3240 cut, 67 MB (budget 67 MB)
#   resident, all answered | then closed   +521 | +521 MB              +307 | +303 MB
# 6000 idle connections, 30 addresses      6000 open                   4088 open (bound 4096)
#   /health meanwhile, 3 runs              0.6-2.5 ms median, <92 max  1.8-24.7 ms median, <96 max
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KERNWERK=$(readlink -f "${1:-${KERNWERK:-$here/../build/kernwerk}}")

if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 KERNWERK="$KERNWERK" bash -c 'ip link set lo up; exec bash "$0" "$KERNWERK"' "$0"
fi

# Send buffers of at most 256 KiB in this namespace: the host's own may take megabytes per socket,
# which would hide what the server itself holds for clients that do not read.
[ -n "${IN_NETNS:-}" ] && sysctl -qw net.ipv4.tcp_wmem="4096 16384 262144" 2>/dev/null || true

work=$(mktemp -d)
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || true

# Starts a fresh server with the environment given (VAR=value ...) and waits until it answers.
start_server() {
  (cd "$work" && exec env "$@" "$KERNWERK" 2>>"$work/kernwerk.log") &
  server=$!
  for _ in $(seq 1 200); do
    curl -fsS --max-time 1 -o /dev/null http://127.0.0.1:9200/health 2>/dev/null && break
    sleep 0.05
  done
}

# What every probe below shares, imported by each Python block (`from probe import *`).
cat >"$work/probe.py" <<'PY'
import os, resource, socket, sys, threading, time
PID = sys.argv[1]
HOST = ("127.0.0.1", 9200)

def status_bytes(key):  # a size line of /proc/PID/status (VmRSS, VmHWM) in bytes
    for line in open(f"/proc/{PID}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024

def rss():
    return status_bytes("VmRSS")

def cpu():  # user and system seconds of the server so far
    fields = open(f"/proc/{PID}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def open_files(n):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, n), hard))

class Peak:
    """The highest resident size while the block runs, sampled every 2 ms."""
    def __enter__(self):
        self.base, self.peak, self.done = rss(), rss(), threading.Event()
        def sample():
            while not self.done.is_set():
                self.peak = max(self.peak, rss())
                time.sleep(0.002)
        self.t = threading.Thread(target=sample, daemon=True)
        self.t.start()
        return self
    def __exit__(self, *a):
        self.done.set()
        self.t.join()
    def rise(self):
        return (self.peak - self.base) / 1e6

def exchange(raw, timeout=60):  # the answer, or what came of it before the server cut
    s = socket.create_connection(HOST, timeout=timeout)
    s.sendall(raw)
    data = b""
    try:
        while True:
            got = s.recv(1 << 16)
            if not got: break
            data += got
    except OSError:
        pass
    s.close()
    return data

def get_ms(path):
    t0 = time.perf_counter()
    data = exchange(b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n")
    assert data.startswith(b"HTTP/1.1 200"), data[:80]
    return (time.perf_counter() - t0) * 1000

def begun(s):  # whether an answer has begun to arrive on s, or the server cut it
    try:
        return len(s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)) > 0
    except BlockingIOError:
        return False
    except OSError:
        return True
PY

start_server BRISVEL_DATA_DIR="$work/data"
echo "kernwerk $(curl -fsS http://127.0.0.1:9200/health), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$server" "${PROBES:-jobs forms trickle clients readers kept flood}" "$work" <<'PY'
import json, math, socket, statistics, struct, sys, threading, time
sys.path.insert(0, sys.argv[3])
from probe import *
probes = sys.argv[2].split()
open_files(8192)

def still_open(socks):  # those the server has not closed
    alive = 0
    for s in socks:
        s.setblocking(False)
        try:
            alive += s.recv(1) != b""
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    return alive

def status(data):
    return data.split(b"\r\n", 1)[0].decode(errors="replace")

def unread(requests, network):
    """Clients with small receive buffers, 200 from each address 127.0.<network + k>.x, that send
    one request each and read nothing. Returns them once every answer has begun to arrive or was
    cut (60 s at most), with the seconds that took."""
    silent = []
    for i, request in enumerate(requests):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((f"127.0.{network + i // 200}.{2 + i % 200}", 0))
        s.connect(HOST)
        s.sendall(request)
        silent.append(s)
    t0 = time.time()
    while time.time() - t0 < 60 and not all(begun(s) for s in silent):
        time.sleep(0.5)
    return silent, time.time() - t0

# ---- 3D jobs beside /health and a page -------------------------------------------------------
if "jobs" in probes:
    def stl(n):  # a binary STL: a wavy surface of n triangles
        side = int(math.sqrt(n / 2))
        out = bytearray(b"\0" * 80 + struct.pack("<I", 2 * side * side))
        z = lambda i, j: 5 * math.sin(i / 7) * math.cos(j / 5)
        for i in range(side):
            for j in range(side):
                a, b, c, d = (i, j, z(i, j)), (i + 1, j, z(i + 1, j)), (i + 1, j + 1, z(i + 1, j + 1)), (i, j + 1, z(i, j + 1))
                for tri in ((a, b, c), (a, c, d)):
                    out += struct.pack("<3f", 0, 0, 1)
                    for p in tri:
                        out += struct.pack("<3f", p[0] * 0.5, p[1] * 0.5, p[2])
                    out += b"\0\0"
        return bytes(out)

    model = stl(200_000)
    job = (b"POST /fraes3d/generate?fd=6&rd=10&rap=2 HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n"
           b"Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % len(model)) + model
    for jobs in (8, 16):
        statuses, stop = [], threading.Event()
        def run():
            while not stop.is_set():
                statuses.append(status(exchange(job)))
        runners = [threading.Thread(target=run) for _ in range(jobs)]
        for t in runners: t.start()
        time.sleep(1)
        health = [get_ms(b"/health") for _ in range(16)]
        page = [get_ms(b"/drehzahl?material=1.0503&diameter=50&lang=en") for _ in range(16)]
        stop.set()
        for t in runners: t.join()
        done = sum(s.startswith("HTTP/1.1 200") for s in statuses)
        busy = sum(s.startswith("HTTP/1.1 503") for s in statuses)
        print(f"{jobs} 3D jobs running ({len(model)/1e6:.1f} MB STL; {done} answered, {busy} refused 503): "
              f"/health median {statistics.median(health):.1f} ms, max {max(health):.1f} ms; "
              f"/drehzahl median {statistics.median(page):.1f} ms, max {max(page):.1f} ms (goal < 50 ms)")

# ---- many-field form bodies ------------------------------------------------------------------
if "forms" in probes:
    forms = [("multipart, 1.77 million empty parts", "multipart/form-data; boundary=B", b"--B\r\n\r\n\r\n" * 1_770_000 + b"--B--\r\n"),
             ("url-encoded a=&a=&...", "application/x-www-form-urlencoded", b"a=&" * 5_300_000)]
    for what, ctype, body in forms:
        with Peak() as p:
            t0 = time.perf_counter()
            data = exchange(b"POST /simulator HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\nContent-Type: "
                            + ctype.encode() + b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            took = time.perf_counter() - t0
            time.sleep(0.3)
        print(f"{len(body)/1e6:.1f} MB {what} to /simulator: '{status(data)}' after {took:.2f} s, RSS rise {p.rise():.1f} MB")

# ---- a trickling body --------------------------------------------------------------------------
if "trickle" in probes:
    trickle = []
    for _ in range(20):
        s = socket.create_connection(HOST)
        s.sendall(b"POST /simulator HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n")
        trickle.append(s)
    t0 = time.time()
    open_at = {}
    while time.time() - t0 < 25:
        for s in trickle:
            try: s.send(b"x")
            except OSError: pass
        time.sleep(2)
        open_at[round(time.time() - t0)] = still_open(trickle)
    for s in trickle: s.close()
    print("20 bodies of one byte every 2 s, still open after " + ", ".join(f"{t} s: {n}" for t, n in open_at.items()))

# ---- connections from one address -----------------------------------------------------------
if "clients" in probes:
    many = []
    for _ in range(1000):
        try: many.append(socket.create_connection(HOST, timeout=2))
        except OSError: break
    time.sleep(1)
    alive = still_open(many)
    for s in many: s.close()
    print(f"1000 idle connections from 127.0.0.1: {alive} kept open after 1 s; /health then {get_ms(b'/health'):.1f} ms")

# ---- answers to clients that never read -------------------------------------------------------
if "readers" in probes:
    def post(path, value):
        body = json.dumps(value).encode()
        answer = exchange(b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n"
                          b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        return json.loads(answer.split(b"\r\n\r\n", 1)[1])
    code = "".join(f"N{i} G1 X{i % 400}.123 Y{i % 300}.456 F1200\n" for i in range(60_000))[:1_900_000]
    entry = post(b"/api/journal/create", {"title": "big"})["id"]
    post(b"/api/journal/program", {"id": entry, "text": code, "filename": "big.nc"})
    request = b"GET /api/journal/program?id=%d HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n" % entry
    with Peak() as p:
        # The store hands the answers out one at a time.
        silent, waited = unread([request] * 500, 1)
        held = rss()
        for s in silent: s.close()
    print(f"500 downloads of {len(code)/1e6:.1f} MB to clients that never read: all answered after {waited:.1f} s, "
          f"RSS then {(held - p.base)/1e6:.0f} MB above the start, peak rise {p.rise():.0f} MB")

# ---- Kept pages to readers that never read; a flood of connections from 30 addresses ---------
# Goals: the memory slow readers of distinct kept pages pin stays near the 64 MiB budget for
# unsent answers; /health answers in under 50 ms while 6,000 connections from 30 addresses are
# open (the server keeps at most 4,096, the connection idle longest going first).
import os
netns = bool(os.environ.get("IN_NETNS"))

def cut(socks):  # those the server has closed; what it sent is read and dropped
    n = 0
    for s in socks:
        try:
            while True:
                if not s.recv(1 << 16, socket.MSG_DONTWAIT):
                    n += 1
                    break
        except BlockingIOError:
            pass
        except OSError:
            n += 1
    return n

if "kept" in probes:
    # The simulator page of a 400-line program: about 88 KB, kept under each distinct target.
    program = "".join(f"G1X{i % 90}Y{i % 70}F300%0A" for i in range(400))
    target = lambda n: f"/simulator?v={n}&code={program}".encode()
    page = len(exchange(b"GET " + target(0) + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n"))
    # Send buffers of 16 KiB for these connections (in this namespace only), so that the pages
    # wait in the server rather than in the kernel, as they do where buffers stay small.
    wmem = "/proc/sys/net/ipv4/tcp_wmem"
    wmem_before = open(wmem).read() if netns else None
    if netns: open(wmem, "w").write("4096 16384 16384")
    with Peak() as p:
        silent, waited = unread([b"GET " + target(i + 1) + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n"
                                 for i in range(4000)], 2)
        time.sleep(1)
        held = rss()
        first = get_ms(b"/health")
    gone = cut(silent)
    for s in silent: s.close()
    time.sleep(1)
    # What the connections still open can hold: at most a page each (the kernel holds some).
    print(f"{len(silent)} readers of distinct kept {page/1e3:.0f} KB pages that never read: {gone} cut or refused, "
          f"the {len(silent) - gone} left hold at most {(len(silent) - gone) * page/1e6:.0f} MB (budget 67 MB); "
          f"RSS {(held - p.base)/1e6:.0f} MB above the start once all were answered ({waited:.0f} s; peak rise "
          f"{p.rise():.0f} MB), {(rss() - p.base)/1e6:.0f} MB once they closed; /health then {first:.1f} ms")
    if netns: open(wmem, "w").write(wmem_before)

if "flood" in probes:
    base = rss()
    flood = []
    t0 = time.time()
    for i in range(6000):
        if time.time() - t0 > 60: break
        s = socket.socket()
        s.bind((f"127.0.1.{1 + i % 30}", 0))
        try:
            s.connect(HOST)
        except OSError:
            s.close()
            continue
        flood.append(s)
    opened = time.time() - t0
    time.sleep(1)
    health = [get_ms(b"/health") for _ in range(20)]
    gone = cut(flood)
    held = rss()
    for s in flood: s.close()
    print(f"{len(flood)} idle connections from 30 addresses (opened in {opened:.1f} s): {len(flood) - gone} kept open, "
          f"/health median {statistics.median(health):.1f} ms, max {max(health):.1f} ms (goal < 50 ms); "
          f"RSS {(held - base)/1e6:.0f} MB above the start")
PY

# ---- memory that returns and memos within their bounds ------------------------------------------
# On a fresh server: the resident memory idle, once 6,000 clients that never read different
# 178 KB kept answers have gone, after 100,000 and 500,000 distinct /drehzahl addresses (clients
# gone), the peak while 200,000 distinct 7.9 KB targets are asked for, and the CPU a 28 MB STEP
# text costs as a file and as an 84 MB url-encoded form against the scan alone (bench_stepanalyse
# from `make bench`, when built). PROBES="memory" runs this block alone.
#
# One run each on 8 cores, the machine busy (load 20 to 40):  before                   after
# 6,000 unread 178 KB answers, all closed                     +186 MB                  +41 MB (table full: 32 MB)
# 100,000 | 300,000 | 500,000 distinct /drehzahl              +41 | +69 MB | -         +20..26 | - | +36..42 MB
# 200,000 distinct 7.9 KB targets, peak                       -                        +77..123 MB
# 28 MB STEP as file | as 84 MB url-encoded form              0.9 | 2.4 s CPU          the same (see the report)
if [[ " ${PROBES:-jobs forms trickle clients readers memory} " == *" memory "* ]]; then
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
rm -rf "$work/data"
start_server BRISVEL_DATA_DIR="$work/data"
scan=$(ls "$here"/../build-bench/bench/bench_stepanalyse 2>/dev/null || true)
python3 - "$server" "$scan" "$work" <<'PY'
import re, socket, subprocess, sys, threading, time
sys.path.insert(0, sys.argv[3])
from probe import *
scan = sys.argv[2]
open_files(16384)

def above(base):
    time.sleep(3)  # the server gives memory back a moment after the last connection closed
    return f"{(rss() - base) / 1e6:+.0f} MB"

def gets(paths):  # one keep-alive connection, answers read whole
    s = socket.create_connection(HOST, timeout=30)
    buf = b""
    for p in paths:
        s.sendall(b"GET " + p + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n")
        while b"\r\n\r\n" not in buf:
            buf += s.recv(1 << 16)
        head, buf = buf.split(b"\r\n\r\n", 1)
        length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
        while len(buf) < length:
            buf += s.recv(1 << 16)
        buf = buf[length:]
    s.close()

def in_four(paths):
    runners = [threading.Thread(target=gets, args=(paths[k::4],)) for k in range(4)]
    for t in runners: t.start()
    for t in runners: t.join()

time.sleep(1)
idle = rss()
print(f"resident memory idle: {idle / 1e6:.0f} MB")

silent, t0 = [], time.time()
for i in range(6000):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((f"127.0.{1 + i // 200}.{2 + i % 200}", 0))
    s.connect(HOST)
    s.sendall(b"GET /lochkreis.dxf?mode=grid&nx=26&ny=26&dx=10&dy=%d HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n" % (i + 1))
    silent.append(s)
while time.time() - t0 < 120 and not all(begun(s) for s in silent):
    time.sleep(0.5)
held = rss()
for s in silent: s.close()
print(f"6,000 clients that never read 178 KB answers: {(held - idle) / 1e6:+.0f} MB while open, {above(idle)} once gone (goal: within 32 MB)")

done = 0
for total in (100_000, 500_000):
    in_four([b"/drehzahl?material=1.0503&diameter=%d.%03d&lang=en" % (i // 1000 + 1, i % 1000) for i in range(done, total)])
    done = total
    print(f"{total:,} distinct /drehzahl addresses: {above(idle)} above idle (goal: a plateau)")

pad = b"x" * 8000
with Peak() as p:
    in_four([(b"/drehzahl?material=1.0503&diameter=50&lang=en&pad=%d&" % i + pad)[:7900] for i in range(200_000)])
print(f"200,000 distinct 7.9 KB targets: peak {(p.peak - idle) / 1e6:+.0f} MB above idle, then {above(idle)} "
      f"(answer table 32 MB, per-thread memos within their bounds)")

step = ["ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'),'2;1');\nFILE_NAME('t.stp','2024',(''),(''),'','','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"]
size, i = 0, 1
while size < 28_000_000:
    block = (f"#{i}=CARTESIAN_POINT('',({i % 997 * 0.125:.6f},{i % 541 * -0.25:.6f},{i % 89 * 1.5:.6f}));\n"
             f"#{i + 1}=DIRECTION('',(0.,0.,1.));\n#{i + 2}=AXIS2_PLACEMENT_3D('',#{i},#{i + 1},$);\n"
             f"#{i + 3}=CYLINDRICAL_SURFACE('',#{i + 2},{1 + i % 40 * 0.25:.6f});\n")
    step.append(block)
    size += len(block)
    i += 4
step.append("ENDSEC;\nEND-ISO-10303-21;\n")
text = "".join(step).encode()
forms = [("as a file", b"multipart/form-data; boundary=BxB",
          b"--BxB\r\nContent-Disposition: form-data; name=\"step_text\"; filename=\"t.stp\"\r\n\r\n" + text + b"\r\n--BxB--\r\n"),
         ("url-encoded, every byte escaped", b"application/x-www-form-urlencoded",
          b"step_text=" + b"".join(b"%%%02X" % c for c in text))]
for what, ctype, body in forms:
    c0 = cpu()
    s = socket.create_connection(HOST, timeout=120)
    s.sendall(b"POST /werkzeugbedarf HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\nContent-Type: " + ctype +
              b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    answer = b""
    while (got := s.recv(1 << 16)):
        answer += got
    s.close()
    status = answer.split(b"\r\n", 1)[0].decode(errors="replace")
    print(f"{len(text) / 1e6:.0f} MB STEP text {what} ({len(body) / 1e6:.0f} MB) to /werkzeugbedarf: "
          f"'{status}', server CPU {cpu() - c0:.2f} s")
if scan:
    out = subprocess.run([scan, "--benchmark_min_time=1"], capture_output=True, text=True).stdout
    line = next((l for l in out.splitlines() if l.startswith("BM_StepScan30MB")), "")
    print(f"the scan alone (bench_stepanalyse, 30 MB): {' '.join(line.split()[1:3])}")
else:
    print("the scan alone: build `make bench` for bench_stepanalyse")
PY
fi

# ---- JSON bodies of tiny values ----------------------------------------------------------------
# Each hostile body kind once, on a server of its own in desktop mode (the store interfaces answer
# there): the server's CPU time and its peak resident size above the start for that one request
# (the peak reset before each), then eight such bodies at once in a loop while /api/tools/list is
# asked 16 times. `PROBES=json bash bench/transport_limits.sh` runs only this.
#
# One run on 8 cores, the machine busy with other builds and tests (load about 45), CPU seconds
# and peak MB per request; goals ≤ 1 s, ≤ 2 × cap + 32 MB (66 MB for 16 MiB, 52 MB for 10 MB):
#                                            before                   after
# 16 MiB [0,…] / [{},…] / ["",…], top-level  3.9–6.7 s, 287–468 MB    400 after 0.17–0.29 s, 16–17 MB
#   the same at 10 MB on /api/nc/explain                              400 after 0.09–0.19 s, 9–10 MB
# 16 MiB deeply nested, many-valued object                            400 after 0.18–0.22 s, 16 MB
# the costliest bodies still read (2 MB)                              0.6–1.0 s, 34–45 MB
# 100,000-line drawing, parsed only          95 MB                    1.4 s (0.3 s on a quiet machine), 46 MB
# eight 16 MiB bodies at once: /tools/list   up to 47 s               median 175 ms, max 602 ms
if [[ " ${PROBES:-jobs forms trickle clients readers json} " == *" json "* ]]; then
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
  start_server BRISVEL_DESKTOP=1 BRISVEL_DATA_DIR="$work/data-json"
  python3 - "$server" "$work" <<'PY'
import statistics, sys, threading, time
sys.path.insert(0, sys.argv[2])
from probe import *

def post(path, body):
    return exchange(b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n"
                    b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body, timeout=120)

def answer(data):
    head, _, body = data.partition(b"\r\n\r\n")
    return head.split(b"\r\n", 1)[0][9:12].decode() + " " + body[:60].decode(errors="replace")

def repeated(head, item, tail, size):
    n = max(0, (size - len(head) - len(tail) + 1) // (len(item) + 1))
    return head + b",".join([item] * n) + tail

def drawing(lines):
    items = b",".join(b'{"type":"line","x1":%.4f,"y1":%.4f,"x2":%.4f,"y2":%.4f}'
                      % (100 + 0.0123 * i, 50 + 0.0456 * i, 100.0123 + 0.0123 * i, 50.0456 + 0.0456 * i)
                      for i in range(lines))
    return b'{"contour":[' + items + b'],"drills":[],"params":{"depth":2,"ap":2}}'

STORE, NC = 16 << 20, 10_000_000
kinds = [
    ("[0,…] in an object", lambda cap: repeated(b'{"name":"P","code":[', b"0", b"]}", cap)),
    ("[{},…] in an object", lambda cap: repeated(b'{"name":"P","code":[', b"{}", b"]}", cap)),
    ('["",…] in an object', lambda cap: repeated(b'{"name":"P","code":[', b'""', b"]}", cap)),
    ("top-level [0,…]", lambda cap: repeated(b"[", b"0", b"]", cap)),
    ("deeply nested", lambda cap: b'{"a":' + b"[" * (cap - 6) + b"0"),
    ("many-valued object", lambda cap: repeated(b"{", b'"k":0', b"}", cap)),
]
print("body kind                      route                size      answer                                         CPU s   peak MB  (goal MB)")
for what, make in kinds:
    for path, cap in ((b"/api/programs/save", STORE), (b"/api/nc/explain", NC)):
        body = make(cap)
        time.sleep(0.3)
        try:
            open(f"/proc/{PID}/clear_refs", "w").write("5")  # resets the peak resident size
        except OSError:
            pass
        base, c0 = status_bytes("VmRSS"), cpu()
        got = post(path, body)
        time.sleep(0.2)
        used, peak = cpu() - c0, (status_bytes("VmHWM") - base) / 1e6
        print(f"{what:30} {path.decode():20} {len(body)/1e6:5.1f} MB  {answer(got):46} {used:5.2f}  {peak:7.1f}  ({2*cap/1e6+32:.0f})")

# The costliest bodies that still pass (values and document at their bounds: 1,000,000 values,
# 40,000,000 bytes estimated), and the largest real ones: the drawing once only parsed (the tool
# list ignores it) and once made into its 700,000-line program, and a program of 199,000 lines.
def at_bound(item, per):
    return b'{"code":[' + b",".join([item] * min(999_997, (40_000_000 - 176) // per)) + b"]}"
line = b"N123456 G1 X123.456 Y-78.901 Z-1.5 F1200 (SCHLICHTEN KONTUR AUSSEN T12 D10)\\n"
for what, path, body, goal in (
        ("[0,…] at the bounds", b"/api/nc/tools", at_bound(b"0", 32), NC),
        ("[{},…] at the bounds", b"/api/nc/tools", at_bound(b"{}", 80), NC),
        ('["",…] at the bounds', b"/api/nc/tools", at_bound(b'""', 80), NC),
        ('[{"":0},…] at the bounds', b"/api/nc/tools", at_bound(b'{"":0}', 128), NC),
        ("100,000-line drawing, parsed", b"/api/nc/tools", drawing(100_000), NC),
        ("100,000-line drawing, program", b"/api/cadnc/generate", drawing(100_000), NC),
        ("199,000-line program save", b"/api/programs/save", b'{"name":"big","code":"' + line * 199_000 + b'"}', STORE)):
    time.sleep(0.3)
    try: open(f"/proc/{PID}/clear_refs", "w").write("5")
    except OSError: pass
    base, c0 = status_bytes("VmRSS"), cpu()
    got = post(path, body)
    time.sleep(0.2)
    print(f"{what:30} {path.decode():20} {len(body)/1e6:5.1f} MB  {answer(got)[:46]:46} {cpu()-c0:5.2f}  "
          f"{(status_bytes('VmHWM')-base)/1e6:7.1f}  ({2*goal/1e6+32:.0f})")

hostile = [make(STORE) for _, make in kinds[:3]]
stop, sent = threading.Event(), []
def run(i):
    while not stop.is_set() and len(sent) < 2000:
        sent.append(answer(post(b"/api/programs/save", hostile[i % 3]))[:3])
try: open(f"/proc/{PID}/clear_refs", "w").write("5")
except OSError: pass
base, c0 = status_bytes("VmRSS"), cpu()
runners = [threading.Thread(target=run, args=(i,)) for i in range(8)]
for t in runners: t.start()
time.sleep(1)
lat = []
for _ in range(16):
    lat.append(get_ms(b"/api/tools/list"))
    time.sleep(0.1)
stop.set()
for t in runners: t.join()
print(f"eight 16 MiB bodies at once ({len(sent)} sent, answers {sorted(set(sent))}): /api/tools/list median "
      f"{statistics.median(lat):.0f} ms, max {max(lat):.0f} ms (goal < 1000 ms); peak {(status_bytes('VmHWM')-base)/1e6:.0f} MB, "
      f"CPU {cpu()-c0:.1f} s for all")
PY
fi
