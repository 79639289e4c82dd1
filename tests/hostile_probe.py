#!/usr/bin/env python3
"""Long hostile-traffic probes against the standalone servers; not run by ctest.

    tests/hostile_probe.py BIN_DIR [--only NAME,...] [--header-mib 600]

BIN_DIR holds shelvio-core-server and shelvio-hub. Each probe starts a fresh server on a
temporary database on 127.0.0.1 and prints one line: what it measured, the server's peak
resident memory (VmHWM) and whether the server still answered afterwards.

  header     one header line of --header-mib MiB
  smuggle    a refused request (403) whose body, sent after the refusal, is a POST /api/reset;
             books before and after
  slowloris  32 sockets (8 against the hub) sending a header line every 3 s for 12 s, while
             a normal request is timed
  logins     128 login loops for 10 s while reads are timed (p50)
  keepalive  200 idle keep-alive clients, then one create timed
"""

import argparse
import json
import multiprocessing
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "probe-password"


class Server:
    def __init__(self, bin_dir, kind):
        self.dir = tempfile.mkdtemp(prefix="shelvio-probe-")
        db = os.path.join(self.dir, "probe.db")
        if kind == "core":
            exe = os.path.join(bin_dir, "shelvio-core-server")
            subprocess.run([exe, "--db", db, "--add-user", "admin"], input=PASSWORD + "\n", text=True, check=True)
            args = [exe, "--db", db, "--port", "0"]
        else:
            args = [os.path.join(bin_dir, "shelvio-hub"), "--db", db, "--port", "0"]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline())
        self.kind = kind
        self.token = ""
        if kind == "core":
            status, body = self.request("POST", "/api/auth/login", {"username": "admin", "password": PASSWORD})
            self.token = json.loads(body)["token"]

    def peak_mib(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return float("nan")

    def alive(self):
        if self.proc.poll() is not None:
            return False
        try:
            return self.request("GET", "/api/health", timeout=10)[0] == 200
        except OSError:
            return False

    def request(self, method, path, body=None, token=None, timeout=60, extra=""):
        payload = json.dumps(body) if body is not None else ""
        head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra
        if token:
            head += f"Authorization: Bearer {token}\r\n"
        if payload or method != "GET":
            head += f"Content-Type: application/json\r\nContent-Length: {len(payload.encode())}\r\n"
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall((head + "\r\n" + payload).encode())
            return read_reply(s)

    def books(self):
        status, body = self.request("GET", "/api/books", token=self.token)
        data = json.loads(body)
        return len(data) if isinstance(data, list) else len(data.get("books", data.get("items", [])))

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def read_reply(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    if not head:
        return 0, ""
    status = int(head.split(b" ")[1])
    length = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while length is None or len(rest) < length:
        chunk = s.recv(65536)
        if not chunk:
            break
        rest += chunk
    return status, rest.decode(errors="replace")


def timed(fn):
    start = time.monotonic()
    try:
        result = fn()
    except OSError as e:
        result = f"error {e}"
    return time.monotonic() - start, result


def probe_header(bin_dir, kind, mib):
    server = Server(bin_dir, kind)
    chunk = b"a" * (1024 * 1024)
    start = time.monotonic()
    sent = 0
    try:
        with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
            s.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ")
            for _ in range(mib):
                s.sendall(chunk)
                sent += 1
    except OSError:
        pass
    elapsed = time.monotonic() - start
    peak = server.peak_mib()
    alive = server.alive()
    print(f"{kind:4} header     sent {sent}/{mib} MiB before the server stopped reading, {elapsed:.1f} s;"
          f" peak {peak:.0f} MiB; survived: {alive}")
    server.close()


def probe_smuggle(bin_dir, kind):
    server = Server(bin_dir, "core")
    for i in range(3):
        server.request("POST", "/api/books", {"title": f"Book {i}"}, token=server.token)
    before = server.books()
    smuggled = (f"POST /api/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {server.token}\r\n"
                f"Content-Length: 0\r\n\r\n").encode()
    head = (f"POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n"
            f"Content-Type: application/json\r\nAuthorization: Bearer {server.token}\r\n"
            f"Content-Length: {len(smuggled)}\r\n\r\n").encode()
    # The body once the refusal has come, as a client waiting for it would send it.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(head)
        first = read_reply(s)[0]
        try:
            s.sendall(smuggled)
            second = read_reply(s)[0]
        except OSError:
            second = 0
    time.sleep(0.5)
    after = server.books()
    print(f"core smuggle    refused with {first}, smuggled request answered: {second or 'no'};"
          f" books {before} -> {after}; peak {server.peak_mib():.0f} MiB; survived: {server.alive()}")
    server.close()


def probe_slowloris(bin_dir, kind):
    server = Server(bin_dir, kind)
    count = 32 if kind == "core" else 8
    stop = threading.Event()

    def slow():
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
                s.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                n = 0
                while not stop.wait(3):
                    s.sendall(f"X-Slow-{n}: 1\r\n".encode())
                    n += 1
        except OSError:
            pass

    threads = [threading.Thread(target=slow, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    time.sleep(1)
    waits = []
    deadline = time.monotonic() + 11
    while time.monotonic() < deadline:
        elapsed, result = timed(lambda: server.request("GET", "/api/health", timeout=30)[0])
        waits.append(elapsed)
        if elapsed < 1:
            time.sleep(1 - elapsed)
    stop.set()
    print(f"{kind:4} slowloris  {count} sockets: health request max {max(waits):.2f} s,"
          f" median {statistics.median(waits):.3f} s over {len(waits)}; peak {server.peak_mib():.0f} MiB;"
          f" survived: {server.alive()}")
    server.close()


def probe_logins(bin_dir, kind):
    server = Server(bin_dir, "core")
    server.request("POST", "/api/books", {"title": "Dune"}, token=server.token)
    stop = threading.Event()
    statuses = {}
    lock = threading.Lock()

    def loop():
        while not stop.is_set():
            try:
                status = server.request("POST", "/api/auth/login", {"username": "admin", "password": PASSWORD},
                                        timeout=60)[0]
            except OSError:
                status = 0
            with lock:
                statuses[status] = statuses.get(status, 0) + 1

    threads = [threading.Thread(target=loop, daemon=True) for _ in range(128)]
    for t in threads:
        t.start()
    time.sleep(1)
    # Timed from a process of its own, so the loops' threads do not delay the reader's.
    results = multiprocessing.Queue()
    reader = multiprocessing.Process(target=read_for, args=(server.port, server.token, 10, results))
    reader.start()
    reads = results.get()
    reader.join()
    stop.set()
    for t in threads:
        t.join(70)
    print(f"core logins     128 loops: read p50 {statistics.median(reads):.3f} s, max {max(reads):.2f} s"
          f" over {len(reads)}; login replies {dict(sorted(statuses.items()))}; peak {server.peak_mib():.0f} MiB;"
          f" survived: {server.alive()}")
    server.close()


def read_for(port, token, seconds, results):
    reads = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        start = time.monotonic()
        with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
            s.sendall(f"GET /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      f"Authorization: Bearer {token}\r\n\r\n".encode())
            read_reply(s)
        reads.append(time.monotonic() - start)
        time.sleep(0.05)
    results.put(reads)


def probe_keepalive(bin_dir, kind):
    server = Server(bin_dir, kind)
    stop = threading.Event()
    opened = []

    # Each client asks again within the keep-alive time, so its connection never ends.
    def client():
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=60) as s:
                opened.append(1)
                while not stop.is_set():
                    s.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    read_reply(s)
                    stop.wait(1)
        except OSError:
            pass

    threads = [threading.Thread(target=client, daemon=True) for _ in range(200)]
    for t in threads:
        t.start()
    time.sleep(3)
    if kind == "core":
        create = lambda: server.request("POST", "/api/books", {"title": "Dune"}, token=server.token)[0]
    else:
        create = lambda: server.request("POST", "/api/relay/mailbox",
                                        {"mailbox_id": "probe", "read_token": "r" * 32, "write_token": "w" * 32})[0]
    elapsed, status = timed(create)
    stop.set()
    print(f"{kind:4} keepalive  {len(opened)} keep-alive clients: create {status} after {elapsed:.3f} s;"
          f" peak {server.peak_mib():.0f} MiB; survived: {server.alive()}")
    for t in threads:
        t.join(70)
    server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--only", default="header,smuggle,slowloris,logins,keepalive")
    parser.add_argument("--header-mib", type=int, default=600)
    args = parser.parse_args()
    wanted = args.only.split(",")
    for kind in ("core", "hub"):
        if "header" in wanted:
            probe_header(args.bin_dir, kind, args.header_mib)
        if "slowloris" in wanted:
            probe_slowloris(args.bin_dir, kind)
        if "keepalive" in wanted:
            probe_keepalive(args.bin_dir, kind)
        if kind == "core" and "smuggle" in wanted:
            probe_smuggle(args.bin_dir, kind)
        if kind == "core" and "logins" in wanted:
            probe_logins(args.bin_dir, kind)


if __name__ == "__main__":
    sys.exit(main())
