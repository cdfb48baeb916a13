#!/usr/bin/env bash
# The store list answers against `sqlite3 -json` dumping the same rows from the same file, and the
# server's resident memory around the longest list: 50,000 tools, jobs, machines and programs and
# 500 journal entries (the journal list's cap), each list asked for RUNS times, in turn with sqlite3.
# A benchmark, not a test: run by hand (`bash bench/store_lists.sh [path/to/kernwerk]`).
# ROWS and RUNS shrink a run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KERNWERK=$(readlink -f "${1:-${KERNWERK:-$here/../build/kernwerk}}")
ROWS=${ROWS:-50000}
RUNS=${RUNS:-5}
PORT=9200

for p in sqlite3 python3 curl; do
  command -v "$p" >/dev/null || { echo "store_lists: $p is missing (scripts/install-deps)"; exit 1; }
done

# Its own network namespace when it can, so a running server on 9200 is no obstacle.
if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 KERNWERK="$KERNWERK" ROWS="$ROWS" RUNS="$RUNS" \
    bash -c 'ip link set lo up; exec bash "$0" "$KERNWERK"' "$0"
fi

work=$(mktemp -d)
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  (cd "$work" && BRISVEL_DESKTOP=1 BRISVEL_DATA_DIR="$work/data" exec "$KERNWERK" 2>"$work/kernwerk.log") &
  server=$!
  for _ in $(seq 1 200); do
    curl -fsS --max-time 1 -o /dev/null "http://127.0.0.1:$PORT/health" 2>/dev/null && return
    sleep 0.05
  done
  cat "$work/kernwerk.log"
  exit 1
}

# The server makes the files and their columns; the rows then go in with one transaction each.
mkdir -p "$work/data"
start_server
for list in tools jobs machines programs journal; do
  curl -fsS -o /dev/null "http://127.0.0.1:$PORT/api/$list/list"
done
kill "$server"
wait "$server" 2>/dev/null || true
server=""
python3 - "$work/data" "$ROWS" <<'PY'
import sqlite3, sys
folder, n = sys.argv[1], int(sys.argv[2])
at = "2026-01-01T08:00:00"
def fill(file, sql, rows):
    db = sqlite3.connect(f"{folder}/{file}")
    with db:
        db.executemany(sql, rows)
    db.close()
fill("tools.db", """INSERT INTO tools (license_id, author, created_at, updated_at, tnr, name, type, dia, material,
     holder, notes, used) VALUES ('local', 'bench', ?, ?, ?, ?, ?, ?, ?, 'HSK63', 'Standard', '0')""",
     ((at, at, str(i % 999 + 1), f"{'Bohrer' if i % 3 == 0 else 'Schaftfräser'} D{i % 25 + 1}",
       "Bohrer" if i % 3 == 0 else "Schaftfräser", str(i % 25 + 1), "VHM" if i % 2 else "HSS-E") for i in range(n)))
fill("jobs.db", """INSERT INTO jobs (license_id, author, created_at, updated_at, job_no, part_name, part_no, material,
     charge, qty, machine, control, status, notes) VALUES ('local', 'bench', ?, ?, ?, ?, ?, 'C45', ?, ?, 'DMU 50',
     'heidenhain', 'Offen', 'Erstmuster prüfen')""",
     ((at, at, f"A-{i}", f"Welle {i % 40}", f"ZN-{i % 700}", f"CH-{i}", str(i % 50 + 1)) for i in range(n)))
fill("machines.db", """INSERT INTO machines (license_id, author, created_at, updated_at, name, control, travel_x,
     travel_y, travel_z, max_rpm, max_power, tool_slots, notes) VALUES ('local', 'bench', ?, ?, ?, 'fanuc', '600', '400',
     '400', '12000', '15', '24', 'Halle 2')""", ((at, at, f"Maschine {i}") for i in range(n)))
fill("programs.db", """INSERT INTO programs (license_id, author, created_at, updated_at, version, name, control,
     machine, material, part_no, notes, status, code) VALUES ('local', 'bench', ?, ?, 1, ?, 'fanuc', 'DMU 50', 'C45', ?, '',
     'Entwurf', 'G0 X0 Y0')""", ((at, f"2026-01-01T{i // 3600 % 24:02}:{i // 60 % 60:02}:{i % 60:02}",
                                  f"Programm {i}", f"ZN-{i % 700}") for i in range(n)))
fill("journal.db", """INSERT INTO journal (license_id, author, created_at, updated_at, title, customer, machine,
     material, process, setup, results) VALUES ('local', 'bench', ?, ?, ?, 'Kunde', 'DMU 50', 'C45', 'Fräsen',
     'Schraubstock, Backen 100 mm', 'Maßhaltig')""", ((at, at, f"Einrichten {i}") for i in range(min(n, 600))))
PY

start_server
echo "kernwerk $(curl -fsS "http://127.0.0.1:$PORT/health"), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $ROWS rows"

# The lists' own statements, so sqlite3 reads and orders exactly the rows the server does.
declare -A sql=(
  [tools]="SELECT * FROM tools WHERE license_id = 'local' ORDER BY CAST(tnr AS INTEGER), tnr, id"
  [jobs]="SELECT * FROM jobs WHERE license_id = 'local' ORDER BY id DESC"
  [machines]="SELECT * FROM machines WHERE license_id = 'local' ORDER BY name, id"
  [programs]="SELECT id, name, control, machine, material, part_no, status, version, updated_at FROM programs
              WHERE license_id = 'local' ORDER BY updated_at DESC, id DESC"
  [journal]="SELECT * FROM journal WHERE license_id = 'local' ORDER BY id DESC LIMIT 200"
)
python3 - "$server" "$PORT" "$work/data" "$RUNS" <<PY
import json, os, statistics, subprocess, sys, threading, time, urllib.request
pid, port, folder, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sql = {"tools": """${sql[tools]}""", "jobs": """${sql[jobs]}""", "machines": """${sql[machines]}""",
       "programs": """${sql[programs]}""", "journal": """${sql[journal]}"""}
files = {"tools": "tools.db", "jobs": "jobs.db", "machines": "machines.db", "programs": "programs.db",
         "journal": "journal.db"}
hz = os.sysconf("SC_CLK_TCK")
def status(key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
def cpu():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / hz
peak = [0]
def sample(stop):
    while not stop.is_set():
        peak[0] = max(peak[0], status("VmRSS:"))
        time.sleep(0.002)
def fetch(name):
    t0, c0 = time.perf_counter(), cpu()
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/{name}/list", timeout=60) as r:
        body = r.read()
    return time.perf_counter() - t0, cpu() - c0, body
print(f"{'list':<10} {'rows':>7} {'MB':>6} {'kernwerk s':>11} {'cpu s':>7} {'sqlite3 s':>10} {'ratio':>6}   "
      "RSS before, peak rise, after (MB)")
for name in ["tools", "jobs", "machines", "programs", "journal"]:
    rss0 = status("VmRSS:")
    peak[0] = rss0
    stop = threading.Event()
    sampler = threading.Thread(target=sample, args=(stop,))
    sampler.start()
    # Turn about, so that both see the same load on a busy machine.
    walls, cpus, theirs = [], [], []
    for _ in range(runs):
        wall, used, body = fetch(name)
        walls.append(wall)
        cpus.append(used)
        t0 = time.perf_counter()
        subprocess.run(["sqlite3", "-json", f"{folder}/{files[name]}", sql[name]], stdout=subprocess.DEVNULL, check=True)
        theirs.append(time.perf_counter() - t0)
    stop.set()
    sampler.join()
    rows = len(json.loads(body)[{"journal": "entries"}.get(name, name)])
    time.sleep(0.3)
    rss1 = status("VmRSS:")
    ours, base = statistics.median(walls), statistics.median(theirs)
    print(f"{name:<10} {rows:>7} {len(body)/1e6:>6.1f} {ours:>11.3f} {statistics.median(cpus):>7.2f} {base:>10.3f} "
          f"{ours/base:>5.2f}x   {rss0/1e6:.1f}, {(peak[0]-rss0)/1e6:.1f}, {rss1/1e6:.1f}")
PY
