#!/usr/bin/env bash
# Cheap answers beside a burst of saves, this build against an older one in the same run: 32
# clients save small tool records as fast as they are answered (each on a kept connection, each in
# a process of its own), while one client asks `/api/version` and another `/drehzahl` (a new
# diameter each time) on kept connections. Prints per build the saves a second and the median,
# 99th percentile and slowest of each cheap answer beside them (goal: `/api/version` under 2 ms
# median, saves a second no fewer than the older build's), the cheap answers alone for reference,
# and where a `/lochkreis` of 300 holes on a diameter of 1e300 was made (goal: off the reading
# thread: "schwer im Pool") with its time.
# A benchmark, not a test: run by hand as root, so that it gets a network namespace of its own:
#   bash bench/saves_beside_cheap.sh [NEW_KERNWERK [OLD_KERNWERK]]
# Without OLD_KERNWERK it builds kernwerk of OLD_REV (default main) below build-old/ in the
# working tree. ROUNDS, SECONDS_EACH and SAVERS set the length and the burst (default 3 rounds,
# 5 s a row, 32 savers).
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

if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 ROUNDS="${ROUNDS:-3}" SECONDS_EACH="${SECONDS_EACH:-5}" SAVERS="${SAVERS:-32}" \
    bash -c 'ip link set lo up; exec bash "$0" "$1" "$2"' "$0" "$NEW" "$OLD"
fi

BENCH_DIR=$here exec python3 - "$OLD" "$NEW" "${ROUNDS:-3}" "${SECONDS_EACH:-5}" "${SAVERS:-32}" <<'PY'
import multiprocessing, os, socket, statistics, subprocess, sys, tempfile, time
old, new, rounds, seconds, savers = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])

sys.path.insert(0, os.environ["BENCH_DIR"])
from kernwerk_client import HOST, answer, start


def version(i):
    return b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n"

def speed_page(i):
    return b"GET /drehzahl?material=1.0503&diameter=%d.%07d&lang=en HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n" % (40 + i % 50, i)

def tool_save(k, i):
    body = (b'{"name":"VHM-Fraeser %d-%d","type":"Schaftfr\\u00e4ser","dia":10,"teeth":4,"material":"VHM",'
            b'"coating":"TiAlN","total_len":72,"notes":"Schruppen, Stahl bis 1000 N/mm2"}' % (k, i))
    return (b"POST /api/tools/save HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n\r\n" % len(body)) + body

def saver(args):
    k, start_at, until = args
    while time.time() < start_at: time.sleep(0.001)
    s = socket.create_connection(HOST, timeout=60); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf, n = b"", 0
    try:
        while time.time() < until:
            s.sendall(tool_save(k, n))
            buf = answer(s, buf)
            n += 1
    except OSError:
        pass
    s.close()
    return n

def asker(ask, until, out):
    s = socket.create_connection(HOST, timeout=60); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf, i = b"", 0
    while time.time() < until:
        i += 1
        t0 = time.perf_counter()
        s.sendall(ask(i))
        buf = answer(s, buf)
        out.append(time.perf_counter() - t0)
    s.close()

def summary(times):
    t = sorted(times)
    return statistics.median(t) * 1000, t[int(0.99 * (len(t) - 1))] * 1000, t[-1] * 1000, len(t)

def row(kw):
    import threading
    p = start(kw)
    try:
        warm = []
        asker(version, time.time() + 0.5, warm); asker(speed_page, time.time() + 0.5, warm)
        alone_v, alone_d = [], []
        asker(version, time.time() + seconds / 2, alone_v)
        asker(speed_page, time.time() + seconds / 2, alone_d)
        beside_v, beside_d = [], []
        with multiprocessing.get_context("fork").Pool(savers) as pool:
            pool.map(time.sleep, [0] * savers)  # every saver's process is up
            start_at = time.time() + 0.5
            until = start_at + seconds
            done = pool.map_async(saver, [(k, start_at, until) for k in range(savers)])
            while time.time() < start_at + 0.3: time.sleep(0.01)  # the burst is under way
            threads = [threading.Thread(target=asker, args=(version, until, beside_v)),
                       threading.Thread(target=asker, args=(speed_page, until, beside_d))]
            for t in threads: t.start()
            for t in threads: t.join()
            saves = sum(done.get())
    finally:
        p.terminate(); p.wait()
    return saves / seconds, summary(alone_v), summary(alone_d), summary(beside_v), summary(beside_d)

def lane_counts(log):
    for line in log.decode("utf-8", "replace").splitlines():
        if line.startswith("INFO: Antworten:"): return line[len("INFO: Antworten:"):].strip()
    return "not counted"

def huge_circle(kw):
    # On a server of its own: the page once to warm it, then 300 holes on a diameter of 1e300 once.
    p = start(kw, subprocess.PIPE)
    try:
        s = socket.create_connection(HOST, timeout=60)
        answer(s, s.sendall(b"GET /lochkreis HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n") or b"")
        t0 = time.perf_counter()
        s.sendall(b"GET /lochkreis?mode=circle&diameter=1e300&count=300 HTTP/1.1\r\nHost: 127.0.0.1:9200\r\n\r\n")
        answer(s, b"")
        took = (time.perf_counter() - t0) * 1000
        s.close()
    finally:
        p.terminate()
        _, log = p.communicate()
    return took, lane_counts(log)

results = {}
for r in range(rounds):
    for name, kw in (("old", old), ("new", new)) if r % 2 == 0 else (("new", new), ("old", old)):
        got = row(kw)
        results.setdefault(name, []).append(got)
        rate, av, ad, bv, bd = got
        print(f"round {r + 1} {name}: {savers} savers {rate:.0f} saves/s; /api/version alone median {av[0]:.3f} ms, "
              f"beside the saves median {bv[0]:.3f} ms p99 {bv[1]:.3f} ms slowest {bv[2]:.3f} ms ({bv[3]} asks); "
              f"/drehzahl alone median {ad[0]:.3f} ms, beside median {bd[0]:.3f} ms p99 {bd[1]:.3f} ms", flush=True)
for name in ("old", "new"):
    rs = results[name]
    rate = statistics.median(x[0] for x in rs)
    v = statistics.median(x[3][0] for x in rs); v99 = statistics.median(x[3][1] for x in rs)
    d = statistics.median(x[4][0] for x in rs); d99 = statistics.median(x[4][1] for x in rs)
    print(f"{name}: {rate:.0f} saves/s; beside them /api/version median {v:.3f} ms p99 {v99:.3f} ms, "
          f"/drehzahl median {d:.3f} ms p99 {d99:.3f} ms")
orate = statistics.median(x[0] for x in results["old"]); nrate = statistics.median(x[0] for x in results["new"])
print(f"saves a second new/old {nrate / orate:.2f}")
for name, kw in (("old", old), ("new", new)):
    took, lanes = huge_circle(kw)
    print(f"{name}: /lochkreis 300 holes on Ø 1e300 in {took:.1f} ms; {lanes}")
PY
