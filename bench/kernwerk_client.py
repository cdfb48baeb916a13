"""A kernwerk started for a benchmark, and one answer read off a raw socket: shared by the
bench scripts that time pages beside a load."""
import os, socket, subprocess, tempfile, time

HOST = ("127.0.0.1", 9200)


def start(kw, log=subprocess.DEVNULL):
    work = tempfile.mkdtemp()
    p = subprocess.Popen([kw], cwd=work, env=dict(os.environ, BRISVEL_DATA_DIR=work + "/data"), stderr=log)
    for _ in range(400):
        try:
            socket.create_connection(HOST, timeout=1).close(); return p
        except OSError: time.sleep(0.05)
    p.kill(); raise SystemExit(f"{kw} did not start")


def answer(s, buf):
    # One answer from `s` (Content-Length framed); returns the rest of the bytes read.
    while b"\r\n\r\n" not in buf:
        g = s.recv(65536)
        if not g: raise OSError("closed")
        buf += g
    head, _, rest = buf.partition(b"\r\n\r\n")
    n = int(head.lower().split(b"content-length: ")[1].split(b"\r\n")[0])
    while len(rest) < n:
        g = s.recv(65536)
        if not g: raise OSError("closed")
        rest += g
    if not head.startswith(b"HTTP/1.1 200"): raise OSError(head[:40])
    return rest[n:]
