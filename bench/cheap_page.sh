#!/usr/bin/env bash
# A cheap page, this build against an older one in the same run: the speed page with a new
# diameter in every request (rendered each time), on one kept-alive connection alone and beside
# 8 clients asking the 1,000 x 1,000 pocket, on a new connection each time beside those 8, on one
# kept and on a new connection each time beside those 8 with 16 busy loops (median under 20 ms,
# slowest under 1 s is the goal), and on 64 kept-alive connections at once; the two builds taking
# turns so that the machine's load falls on both alike. Beside the 8 pocket clients also the small
# asks of routes whose work grows with their input: a hole circle of 6 holes (a new diameter each
# time) and the save of an everyday tool record, kept and on a new connection each time (median
# under 20 ms, as the speed page); then, on a server of its own, where a page of 5,000 holes and
# a save at its body cap were made (the heavy pool). Prints answers a second, the median, 90th
# percentile and slowest per build and the ratio of the medians (new / old; below 1.2 is the
# goal), and for 64 connections the rates.
# A benchmark, not a test: run by hand as root, so that it gets a network namespace of its own:
#   bash bench/cheap_page.sh [NEW_KERNWERK [OLD_KERNWERK]]
# Without OLD_KERNWERK it builds kernwerk of OLD_REV (default main) below build-old/ in the
# working tree, where the shared compiler cache finds most of it. ROUNDS and SECONDS_EACH set the
# length (default 3 rounds, 4 s a row).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
NEW=$(readlink -f "${1:-$root/build/kernwerk}")
OLD=${2:-}
if [ -z "$OLD" ]; then
  rev=${OLD_REV:-main}
  src="$root/build-old/src"
  rm -rf "$src" && mkdir -p "$src"
  git -C "$root" archive "$rev" | tar -x -C "$src"
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$src/build" -j "${JOBS:-4}" --target kernwerk >/dev/null
  OLD="$src/build/kernwerk"
fi
OLD=$(readlink -f "$OLD")
ROUNDS=${ROUNDS:-3}
SECONDS_EACH=${SECONDS_EACH:-4}

if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 ROUNDS="$ROUNDS" SECONDS_EACH="$SECONDS_EACH" \
    bash -c 'ip link set lo up; exec bash "$0" "$1" "$2"' "$0" "$NEW" "$OLD"
fi

BENCH_DIR=$here exec python3 - "$OLD" "$NEW" "$ROUNDS" "$SECONDS_EACH" <<'PY'
import os, socket, statistics, subprocess, sys, tempfile, threading, time
old, new, rounds, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
POCKET = b"/fraesteil?rp_x=0&rp_y=0&rp_l=1000&rp_b=1000&rp_t=10&rp_d=1&rp_ap=0.1"

sys.path.insert(0, os.environ["BENCH_DIR"])
from kernwerk_client import HOST, answer, start


def speed_page(base, i, close=b""):
    return b"GET /drehzahl?material=1.0503&diameter=%d.%07d&lang=en HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n%s\r\n" % (base, i, close)

def few_holes(base, i, close=b""):
    # Six holes on a new diameter each time: made afresh, never a kept answer.
    return b"GET /lochkreis?diameter=%d.%07d&count=6&lang=en HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n%s\r\n" % (base, i, close)

def tool_save(base, i, close=b"", notes=b"Schruppen, Stahl bis 1000 N/mm2; Schneide nach 40 min wechseln"):
    # An everyday tool record: a few hundred bytes.
    body = (b'{"name":"VHM-Fraeser %d-%d","tool_type":"Schaftfraeser","diameter":10,"flutes":4,'
            b'"material":"VHM","coating":"TiAlN","length":72,"notes":"%s"}' % (base, i, notes))
    return (b"POST /api/tools/save HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n%s\r\n" % (len(body), close)) + body

def cheap(seconds, base, ask=speed_page):
    s = socket.create_connection(HOST, timeout=30); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    times, buf, i = [], b"", 0
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        i += 1
        t0 = time.perf_counter()
        s.sendall(ask(base, i))
        buf = answer(s, buf)
        times.append(time.perf_counter() - t0)
    s.close()
    return len(times) / seconds, statistics.median(times) * 1000, sorted(times)[int(0.9 * len(times))] * 1000, max(times) * 1000

def cheap_new(seconds, base, ask=speed_page):
    # A new connection for every ask, closed after its answer.
    times, i = [], 0
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        i += 1
        t0 = time.perf_counter()
        s = socket.create_connection(HOST, timeout=60); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(ask(base, i, b"Connection: close\r\n"))
        answer(s, b"")
        s.close()
        times.append(time.perf_counter() - t0)
    return len(times) / seconds, statistics.median(times) * 1000, sorted(times)[int(0.9 * len(times))] * 1000, max(times) * 1000

def large_asks(kw):
    # On a server of its own: a page of 5,000 holes and a tool save at its body cap (1 MiB), each
    # once; where they were made (its lane counts).
    p = start(kw, subprocess.PIPE)
    try:
        for ask in (b"GET /lochkreis?diameter=900&count=5000 HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n",
                    tool_save(1, 1, notes=b"x" * 1_040_000)):
            s = socket.create_connection(HOST, timeout=60)
            s.sendall(ask)
            answer(s, b"")
            s.close()
    finally:
        p.terminate()
        _, log = p.communicate()
    return lane_counts(log)

def one_of_many(args):
    seconds, base, start_at = args
    while time.time() < start_at: time.sleep(0.001)
    try:
        return cheap(seconds, base)[0] * seconds
    except OSError:
        return 0

def many(seconds, base, n=64):
    # n kept-alive connections at once, each in a process of its own (the client must not be the
    # bound); answers a second over all of them.
    import multiprocessing
    start_at = time.time() + 0.5
    with multiprocessing.get_context("fork").Pool(n) as pool:
        done = pool.map(one_of_many, [(seconds, base * 1000 + k, start_at) for k in range(n)])
    rate = sum(done) / seconds
    return rate, 0.0, 0.0

def flood(stop, k):
    i = 0
    while not stop.is_set():
        i += 1
        try:
            s = socket.create_connection(HOST, timeout=60)
            s.sendall(b"GET " + POCKET + b"&v=%d HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n" % (i * 100 + k))
            while s.recv(1 << 16): pass
            s.close()
        except OSError: pass

BUSY = "import time\nend = time.time() + %f\nwhile time.time() < end: pass\n"

def busy_loops(n, seconds):
    # n processes that spin for at most `seconds`, so that no loop outlives the bench.
    return [subprocess.Popen([sys.executable, "-c", BUSY % seconds]) for _ in range(n)]

def lane_counts(log):
    # The server's last line on standard error names where its answers were made (new builds).
    for line in log.decode("utf-8", "replace").splitlines():
        if line.startswith("INFO: Antworten:"): return line[len("INFO: Antworten:"):].strip()
    return "not counted"

def loaded_row(kw, seconds, base):
    # A server of its own: 8 pocket clients and 16 busy loops beside the cheap page asked on one
    # kept connection, then on a new connection each time; then its lane counts.
    p = start(kw, subprocess.PIPE)
    try:
        cheap(1.0, 800 + base)
        loops = busy_loops(16, 2 * seconds + 3)
        stop = threading.Event()
        threads = [threading.Thread(target=flood, args=(stop, k)) for k in range(8)]
        for t in threads: t.start()
        time.sleep(0.5)
        row = (cheap(seconds, 830 + base), cheap_new(seconds, 850 + base))
        stop.set()
        for t in threads: t.join()
        for l in loops: l.kill(); l.wait()
    finally:
        p.terminate()
        _, log = p.communicate()
    return row, lane_counts(log)

results = {}
for r in range(rounds):
    for name, kw in (("old", old), ("new", new)) if r % 2 == 0 else (("new", new), ("old", old)):
        p = start(kw)
        try:
            cheap(1.0, 900 + r)  # warm: templates, memos, the route's measured cost
            alone = cheap(seconds, 10 + r)
            stop = threading.Event()
            threads = [threading.Thread(target=flood, args=(stop, k)) for k in range(8)]
            for t in threads: t.start()
            time.sleep(0.5)
            beside = cheap(seconds, 500 + r)
            beside_new = cheap_new(seconds, 600 + r)
            holes = cheap(seconds, 300 + r, few_holes)
            save = cheap(seconds, 200 + r, tool_save)
            save_new = cheap_new(seconds, 250 + r, tool_save)
            stop.set()
            for t in threads: t.join()
            at_64 = many(seconds, 700 + r)
        finally:
            p.terminate(); p.wait()
        loaded, lanes = loaded_row(kw, seconds, r)
        results.setdefault(name, []).append((alone, beside, beside_new, at_64, loaded, holes, save, save_new))
        print(f"round {r + 1} {name}: alone {alone[0]:.0f}/s median {alone[1]:.3f} ms p90 {alone[2]:.3f} ms; "
              f"beside 8 pockets {beside[0]:.0f}/s median {beside[1]:.3f} ms p90 {beside[2]:.3f} ms; "
              f"new connection each beside 8 pockets {beside_new[0]:.0f}/s median {beside_new[1]:.3f} ms "
              f"p90 {beside_new[2]:.3f} ms; 64 connections {at_64[0]:.0f}/s; "
              f"beside 8 pockets and 16 busy loops: kept {loaded[0][0]:.0f}/s median {loaded[0][1]:.3f} ms "
              f"slowest {loaded[0][3]:.3f} ms, new connection each {loaded[1][0]:.0f}/s median {loaded[1][1]:.3f} ms "
              f"slowest {loaded[1][3]:.3f} ms, lanes: {lanes}; beside 8 pockets: 6 holes median {holes[1]:.3f} ms, "
              f"tool save kept median {save[1]:.3f} ms, on a new connection median {save_new[1]:.3f} ms", flush=True)
orate = statistics.median(x[3][0] for x in results["old"]); nrate = statistics.median(x[3][0] for x in results["new"])
print(f"64 connections: old {orate:.0f}/s, new {nrate:.0f}/s; rate new/old {nrate / orate:.2f}")
rows = (("alone", lambda x: x[0]), ("beside 8 pockets", lambda x: x[1]),
        ("new connection each beside 8 pockets", lambda x: x[2]),
        ("kept beside 8 pockets and 16 busy loops", lambda x: x[4][0]),
        ("new connection each beside 8 pockets and 16 busy loops", lambda x: x[4][1]),
        ("6 holes beside 8 pockets", lambda x: x[5]), ("tool save beside 8 pockets", lambda x: x[6]),
        ("tool save, new connection each, beside 8 pockets", lambda x: x[7]))
for label, row in rows:
    o = statistics.median(row(x)[1] for x in results["old"]); n = statistics.median(row(x)[1] for x in results["new"])
    orate = statistics.median(row(x)[0] for x in results["old"]); nrate = statistics.median(row(x)[0] for x in results["new"])
    oslow = max(row(x)[3] for x in results["old"]); nslow = max(row(x)[3] for x in results["new"])
    print(f"{label}: old {orate:.0f}/s median {o:.3f} ms slowest {oslow:.3f} ms, new {nrate:.0f}/s median {n:.3f} ms "
          f"slowest {nslow:.3f} ms; time new/old {n / o:.2f}")
for name, kw in (("old", old), ("new", new)):
    print(f"{name}: 5,000 holes and a tool save at its body cap, each once: {large_asks(kw)}")
PY
