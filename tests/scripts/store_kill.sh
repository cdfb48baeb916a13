#!/usr/bin/env bash
# Killing the server in the middle of a burst of program saves loses no acknowledged save: after
# a restart every save that was answered 200 reads back with its exact code under its version,
# and the versions of one program are distinct.
# Runs in its own network namespace when it can, so a developer's running server is no obstacle.
set -u
if [ -z "${IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   unshare -n true 2>/dev/null; then
  exec unshare -n env IN_NETNS=1 bash -c 'ip link set lo up 2>/dev/null || true; exec bash "$0"' "$0"
fi
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill -9 $server 2>/dev/null; rm -rf "$work"' EXIT
start() {
  BRISVEL_DATA_DIR=$work/data "$KERNWERK" >>"$work/server.log" 2>&1 &
  server=$!
  for _ in $(seq 1 200); do
    curl -fsS --max-time 1 http://127.0.0.1:9200/health >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "kernwerk did not answer /health"; cat "$work/server.log"; exit 1
}
start
python3 - "$server" "$work/acks.json" <<'PY' || { echo "burst failed"; exit 1; }
import json, os, random, signal, sys, threading, time, urllib.request
pid, out = int(sys.argv[1]), sys.argv[2]
BASE = "http://127.0.0.1:9200"
acks, lock, stop = [], threading.Lock(), threading.Event()

def post(path, body):
    req = urllib.request.Request(BASE + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=5) as r:
        return r.status, json.loads(r.read())

def worker(n):
    rnd = random.Random(n)
    mine = []
    while not stop.is_set():
        code = "".join(f"N{k} G1 X{rnd.randint(0, 999)} Y{rnd.randint(0, 999)} F{rnd.randint(50, 900)}\n"
                       for k in range(rnd.randint(5, 80)))
        body = {"name": f"Burst {n}", "code": code}
        if mine and rnd.random() < 0.6:
            body["id"] = rnd.choice(mine)
        try:
            status, answer = post("/api/programs/save", body)
        except Exception:
            return  # the server is gone: this save was never acknowledged
        if status == 200:
            with lock:
                acks.append({"id": answer["id"], "version": answer["version"], "code": code})
            if "id" not in body:
                mine.append(answer["id"])

threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
for t in threads: t.start()
deadline = time.time() + 10
while time.time() < deadline and len(acks) < 300:
    time.sleep(0.01)
os.kill(pid, signal.SIGKILL)
stop.set()
for t in threads: t.join()
json.dump(acks, open(out, "w"))
print(f"{len(acks)} saves acknowledged before the kill")
PY
wait "$server" 2>/dev/null
start
python3 - "$work/acks.json" <<'PY'
import json, sys, urllib.request
acks = json.load(open(sys.argv[1]))
if len(acks) < 50:
    sys.exit(f"only {len(acks)} saves were acknowledged; the burst did not run")
seen, bad = {}, 0
for a in acks:
    key = (a["id"], a["version"])
    if key in seen:
        print(f"FAIL: version {a['version']} of program {a['id']} acknowledged twice"); bad += 1
    seen[key] = True
    with urllib.request.urlopen(f"http://127.0.0.1:9200/api/programs/version?id={a['id']}&v={a['version']}") as r:
        v = json.loads(r.read())["version"]
    if v["code"] != a["code"]:
        print(f"FAIL: program {a['id']} version {a['version']} reads back other code"); bad += 1
print(f"{len(acks) - bad} passed, {bad} failed")
sys.exit(1 if bad else 0)
PY
