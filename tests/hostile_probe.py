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
  bodies     150 sockets against the core, 1,000 against the hub, from 20 loopback addresses,
             each declaring a 4 MiB body to a route open to strangers and sending all of it but
             a few bytes, then one byte every 3 s; peak memory, how many the server refused, and
             a normal request timed meanwhile
  trickle    1,040 sockets from 20 loopback addresses, each sending a request head one byte
             every 2 s and reconnecting when dropped, for 30 s; a normal request each second
  refused    a route that needs a login or a token, its head declaring a 4 MiB body that is
             not sent: how soon the refusal comes, and whether the body could follow
  relay      peers hand over relay fields made to bend the core's own requests (a traversal
             mailbox id, a token carrying header lines, a file:// relay, a 60 KiB name): whether
             each is stored, and what a scripted relay on 127.0.0.1 then receives
  syncwho    sync_by_url asked by a pending peer for itself, and by other callers (127.0.0.1
             and 127.0.0.4, no login) for an accepted peer at 127.0.0.3
  synchuge   a scripted peer's catalogue of 60 MiB of empty books, one and two at once, and
             one of 100 MiB: the sync's status, time and the server's peak memory
  syncslow   40 accepted peers that trickle their catalogues, 40 syncs asked at once by the
             owner, while health and the book list are timed
"""

import argparse
import base64
import http.server
import json
import multiprocessing
import os
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "probe-password"


class Server:
    def __init__(self, bin_dir, kind, env=None):
        self.dir = tempfile.mkdtemp(prefix="shelvio-probe-")
        db = os.path.join(self.dir, "probe.db")
        if kind == "core":
            exe = os.path.join(bin_dir, "shelvio-core-server")
            subprocess.run([exe, "--db", db, "--add-user", "admin"], input=PASSWORD + "\n", text=True, check=True)
            args = [exe, "--db", db, "--port", "0"]
        else:
            args = [os.path.join(bin_dir, "shelvio-hub"), "--db", db, "--port", "0"]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env={**os.environ, **(env or {})})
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

    def request(self, method, path, body=None, token=None, timeout=60, extra="", source="127.0.0.1"):
        payload = json.dumps(body) if body is not None else ""
        head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra
        if token:
            head += f"Authorization: Bearer {token}\r\n"
        if payload or method != "GET":
            head += f"Content-Type: application/json\r\nContent-Length: {len(payload.encode())}\r\n"
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout, source_address=(source, 0)) as s:
            s.sendall((head + "\r\n" + payload).encode())
            return read_reply(s)

    def owner(self, method, path, body=None, timeout=60):
        status, text = self.request(method, path, body, token=self.token, timeout=timeout)
        try:
            return status, json.loads(text)
        except ValueError:
            return status, text

    def peer_id(self, url):
        for p in self.owner("GET", "/api/peers")[1]["data"]:
            if p["url"].rstrip("/") == url.rstrip("/"):
                return p["id"]
        return None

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


class Listener:
    """A scripted peer or relay on 127.0.0.x: records each request and answers with answer(handler)."""

    def __init__(self, answer, host="127.0.0.1"):
        self.seen = []
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one_request(self):
                try:
                    super().handle_one_request()
                except OSError:
                    self.close_connection = True

            def serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.body = self.rfile.read(length) if length else b""
                listener.seen.append((self.command, self.path, dict(self.headers.items())))
                answer(self)

            do_GET = do_POST = do_DELETE = do_PUT = serve

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://{host}:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def reply_json(handler, status, body, headers=()):
    data = json.dumps(body).encode()
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(data)))
    for name, value in headers:
        handler.send_header(name, value)
    handler.end_headers()
    handler.wfile.write(data)


def a_key():
    return base64.b64encode(os.urandom(32)).decode()


def a_uuid(n):
    return f"{n:08x}-0000-4000-8000-000000000000"


def probe_relay(bin_dir, kind):
    def relay_answer(h):
        if h.command == "POST" and h.path == "/api/relay/mailbox":
            reply_json(h, 201, {"mailbox_id": "x"})
        elif h.command == "GET":
            reply_json(h, 200, {"messages": [], "has_more": False})
        else:
            reply_json(h, 201, {"seq": 1})

    relay = Listener(relay_answer)
    server = Server(bin_dir, "core", env={"SHELVIO_RELAY_WAIT_MS": "300"})
    server.owner("POST", "/api/peers/relay/setup", {"relay_url": relay.url})
    cases = [
        ("traversal mailbox id", {"mailbox_id": "../../../admin/reboot?x=", "relay_write_token": "a" * 64}),
        ("CRLF in token", {"mailbox_id": "m-1", "relay_write_token": "t\r\nX-Injected: 1\r\nCookie: session=stolen"}),
        ("file:// relay", {"relay_url": "file:///etc/passwd", "mailbox_id": "m-2", "relay_write_token": "b" * 64}),
        ("60 KiB name", {"name": "n" * (60 * 1024), "mailbox_id": "m-3", "relay_write_token": "c" * 64}),
    ]
    for n, (name, fields) in enumerate(cases):
        hello = {"name": "Probe", "url": "", "library_uuid": a_uuid(n + 1), "x25519_public_key": a_key(),
                 "ed25519_public_key": a_key(), "relay_url": relay.url, **fields}
        start = time.monotonic()
        status, _ = server.request("POST", "/api/peers/incoming", hello)
        elapsed = time.monotonic() - start
        stored = [p for p in server.owner("GET", "/api/peers")[1]["data"] if p.get("library_uuid") == a_uuid(n + 1)]
        before = len(relay.seen)
        if stored:
            server.owner("POST", "/api/peers/relay/library_request", {"peer_id": stored[0]["id"], "request_type": "manifest"})
        sent = relay.seen[before:]
        bent = [f"{m} {p}" for m, p, hdrs in sent if "admin" in p or "X-Injected" in hdrs or "Cookie" in hdrs]
        print(f"core relay      {name}: intake {status} in {elapsed:.2f} s, stored: {bool(stored)};"
              f" requests at the relay after it: {len(sent)}, bent: {bent or 'none'};"
              f" peak {server.peak_mib():.0f} MiB; survived: {server.alive()}")
    server.close()
    relay.close()


def catalogue_answer(body):
    def answer(h):
        if "since=" in h.path or "wishlist" in h.path:
            reply_json(h, 404, {"error": "not found"})
            return
        h.send_response(200)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        try:
            h.wfile.write(body)
        except OSError:
            pass
    return answer


def probe_syncwho(bin_dir, kind):
    small = json.dumps({"books": [{"id": "1", "title": "One"}], "total": 1}).encode()
    pending = Listener(catalogue_answer(small), host="127.0.0.2")
    accepted = Listener(catalogue_answer(small), host="127.0.0.3")
    server = Server(bin_dir, "core")
    server.owner("PUT", "/api/profile", {"enabled_modules": ["network", "connection_validation"]})
    server.request("POST", "/api/peers/incoming", {"name": "Stranger", "url": pending.url}, source="127.0.0.2")
    server.owner("POST", "/api/peers/connect", {"name": "Friend", "url": accepted.url})
    cases = [("a pending peer for itself", pending, "127.0.0.2"),
             ("127.0.0.1 without login for an accepted peer", accepted, "127.0.0.1"),
             ("127.0.0.4 for an accepted peer", accepted, "127.0.0.4")]
    for name, peer, source in cases:
        before = len(peer.seen)
        status, _ = server.request("POST", "/api/peers/sync_by_url", {"url": peer.url}, source=source)
        time.sleep(0.5)
        print(f"core syncwho    {name}: {status}, catalogue reads made: {len(peer.seen) - before};"
              f" survived: {server.alive()}")
    server.close()
    pending.close()
    accepted.close()


def probe_synchuge(bin_dir, kind):
    sixty = b'{"books": [' + b"{}," * (20 * 1024 * 1024) + b"{}]}"
    hundred = b'{"books": [' + b'{"id": "1"},' * (9 * 1024 * 1024) + b'{"id": "1"}]}'
    many = b'{"books": [' + b",".join(b'{"id":"%d"}' % i for i in range(3800000)) + b"]}"
    for label, bodies in (("60 MiB of empty books", [sixty]), ("two of 60 MiB at once", [sixty, sixty]),
                          ("100 MiB", [hundred]), ("3.8 million books of one id each", [many])):
        peers = [Listener(catalogue_answer(b)) for b in bodies]
        server = Server(bin_dir, "core")
        for p in peers:
            server.owner("POST", "/api/peers/connect", {"name": "Huge", "url": p.url})
        results = [None] * len(peers)

        def run(i):
            results[i] = timed(lambda: server.owner("POST", "/api/peers/sync_by_url", {"url": peers[i].url}, timeout=300))

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(peers))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        told = "; ".join(f"{r[1][0]} in {r[0]:.1f} s ({str(r[1][1])[:70]})" if isinstance(r[1], tuple) else str(r)
                         for r in results)
        print(f"core synchuge   {label}: {told}; peak {server.peak_mib():.0f} MiB; survived: {server.alive()}")
        server.close()
        for p in peers:
            p.close()


def probe_syncslow(bin_dir, kind):
    def trickle(h):
        if "since=" in h.path or "wishlist" in h.path:
            reply_json(h, 404, {"error": "not found"})
            return
        h.send_response(200)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", "1000000")
        h.end_headers()
        try:
            h.wfile.write(b'{"books": [')
            for _ in range(240):
                h.wfile.write(b" ")
                h.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass

    peers = [Listener(trickle) for _ in range(40)]
    server = Server(bin_dir, "core")
    for p in peers:
        server.owner("POST", "/api/peers/connect", {"name": "Slow", "url": p.url})
    statuses = {}
    lock = threading.Lock()

    def sync(p):
        try:
            status = server.owner("POST", "/api/peers/sync_by_url", {"url": p.url}, timeout=300)[0]
        except OSError:
            status = 0
        with lock:
            statuses[status] = statuses.get(status, 0) + 1

    threads = [threading.Thread(target=sync, args=(p,), daemon=True) for p in peers]
    for t in threads:
        t.start()
    time.sleep(1)
    health = timed(lambda: server.request("GET", "/api/health", timeout=300)[0])
    books = timed(lambda: server.owner("GET", "/api/books", timeout=300)[0])
    for t in threads:
        t.join(300)
    print(f"core syncslow   40 slow syncs: health {health[1]} after {health[0]:.2f} s, book list {books[1]} after"
          f" {books[0]:.2f} s; sync replies {dict(sorted(statuses.items()))}; peak {server.peak_mib():.0f} MiB;"
          f" survived: {server.alive()}")
    server.close()
    for p in peers:
        p.close()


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


# Sources on 127.0.0.0/8 other than 127.0.0.1 stand for callers of their own.
ADDRESSES = [f"127.0.0.{i}" for i in range(2, 22)]


def connect_from(source, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(10)
    try:
        s.connect(("127.0.0.1", port))
    except OSError:
        s.close()
        return None
    s.setblocking(False)
    return s


def reply_status(data):
    head = data.split(b"\r\n", 1)[0].split(b" ")
    return int(head[1]) if len(head) > 1 and head[1].isdigit() else 0


class Watch:
    """A normal request from 127.0.0.1 each second while a probe runs, in a process of its own."""

    def __init__(self, port, path="/api/health"):
        self.results = multiprocessing.Queue()
        self.stop = multiprocessing.Event()
        self.proc = multiprocessing.Process(target=watch_for, args=(port, path, self.stop, self.results))
        self.proc.start()

    def finish(self):
        self.stop.set()
        waits, failures = self.results.get()
        self.proc.join()
        return waits, failures

    @staticmethod
    def text(waits, failures):
        if not waits:
            return f"normal requests: none answered, {failures} failed"
        return (f"normal requests: {len(waits)} answered (max {max(waits):.2f} s, median"
                f" {statistics.median(waits):.3f} s), {failures} failed")


def watch_for(port, path, stop, results):
    waits, failures = [], 0
    while not stop.is_set():
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
                s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
                status, _ = read_reply(s)
            if status == 200:
                waits.append(time.monotonic() - start)
            else:
                failures += 1
        except OSError:
            failures += 1
        stop.wait(max(0.0, 1 - (time.monotonic() - start)))
    results.put((waits, failures))


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def probe_bodies(bin_dir, kind):
    raise_fd_limit()
    server = Server(bin_dir, kind)
    count = 150 if kind == "core" else 1000
    declared = 4 * 1024 * 1024
    if kind == "core":
        path = "/api/peers/incoming"
    else:
        path = "/api/relay/mailbox"
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            f"Content-Length: {declared}\r\n\r\n").encode()
    held_back = 16
    body = memoryview(b" " * (declared - held_back))
    sel = selectors.DefaultSelector()
    state = {}
    refusals = {}
    dropped = 0
    start = time.monotonic()
    for i in range(count):
        s = connect_from(ADDRESSES[i % len(ADDRESSES)], server.port)
        if s is None:
            dropped += 1
            continue
        state[s] = {"sent": 0, "data": head, "reply": b""}
        sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE)
    watch = Watch(server.port)

    def close(s):
        sel.unregister(s)
        s.close()
        del state[s]

    def step(timeout):
        nonlocal dropped
        for key, events in sel.select(timeout):
            s = key.fileobj
            st = state.get(s)
            if st is None:
                continue
            if events & selectors.EVENT_READ:
                try:
                    chunk = s.recv(65536)
                except OSError:
                    chunk = b""
                if chunk:
                    st["reply"] += chunk
                    if b"\r\n" in st["reply"]:
                        status = reply_status(st["reply"])
                        refusals[status] = refusals.get(status, 0) + 1
                        close(s)
                        continue
                else:
                    dropped += 1
                    close(s)
                    continue
            if events & selectors.EVENT_WRITE:
                try:
                    if st["data"] is head:
                        n = s.send(head[st["sent"]:])
                        st["sent"] += n
                        if st["sent"] == len(head):
                            st["data"], st["sent"] = body, 0
                    else:
                        n = s.send(body[st["sent"]:st["sent"] + 1024 * 1024])
                        st["sent"] += n
                        if st["sent"] == len(body):
                            sel.modify(s, selectors.EVENT_READ)
                except BlockingIOError:
                    pass
                except OSError:
                    dropped += 1
                    close(s)

    # Until every body is sent but its last bytes, or refused.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and any(st["data"] is head or st["sent"] < len(body) for st in state.values()):
        step(0.5)
    pushed = time.monotonic() - start
    # Held for a while, a byte now and then keeping each within the idle time.
    hold_until = time.monotonic() + 10
    trickled = 0
    next_byte = time.monotonic()
    while time.monotonic() < hold_until:
        if time.monotonic() >= next_byte and trickled < held_back - 1:
            for s in list(state):
                try:
                    s.send(b" ")
                except OSError:
                    pass
            trickled += 1
            next_byte = time.monotonic() + 3
        step(0.5)
    held = len(state)
    peak = server.peak_mib()
    waits, failures = watch.finish()
    for s in list(state):
        close(s)
    print(f"{kind:4} bodies     {count} x {declared // (1024 * 1024)} MiB declared from {len(ADDRESSES)} addresses:"
          f" {held} held, refused {dict(sorted(refusals.items()))}, dropped {dropped}; sent in {pushed:.1f} s;"
          f" {Watch.text(waits, failures)}; peak {peak:.0f} MiB; survived: {server.alive()}")
    server.close()


def probe_trickle(bin_dir, kind):
    raise_fd_limit()
    server = Server(bin_dir, kind)
    count = 1040
    seconds = 30
    head = b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    filler = b"X-Slow: " + b"a" * 4000
    sel = selectors.DefaultSelector()
    sockets = {}
    made = 0
    refused_at_once = 0
    closed_later = 0

    def open_one(source):
        nonlocal made
        s = connect_from(source, server.port)
        if s is None:
            return
        made += 1
        try:
            s.send(head)
        except OSError:
            pass
        sockets[s] = {"source": source, "at": 0, "opened": time.monotonic()}
        sel.register(s, selectors.EVENT_READ)

    start = time.monotonic()
    for i in range(count):
        open_one(ADDRESSES[i % len(ADDRESSES)])
    watch = Watch(server.port)
    lifetimes = []
    next_round = time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        if time.monotonic() >= next_round:
            for s, st in list(sockets.items()):
                try:
                    s.send(filler[st["at"]:st["at"] + 1])
                    st["at"] = (st["at"] + 1) % len(filler)
                except OSError:
                    pass
            next_round = time.monotonic() + 2
        for key, _ in sel.select(0.2):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if data:
                continue
            st = sockets.pop(s)
            sel.unregister(s)
            s.close()
            lived = time.monotonic() - st["opened"]
            if lived < 0.5:
                refused_at_once += 1
            else:
                closed_later += 1
                lifetimes.append(lived)
            # A persistent attacker comes back at once.
            if time.monotonic() < end - 1:
                open_one(st["source"])
    held = len(sockets)
    waits, failures = watch.finish()
    peak = server.peak_mib()
    for s in list(sockets):
        s.close()
    life = f", dropped after {min(lifetimes):.1f}-{max(lifetimes):.1f} s" if lifetimes else ""
    print(f"{kind:4} trickle    {count} sockets from {len(ADDRESSES)} addresses for {seconds} s: {made} opened,"
          f" {refused_at_once} closed at once, {closed_later} dropped later{life}, {held} held at the end;"
          f" {Watch.text(waits, failures)}; peak {peak:.0f} MiB; survived: {server.alive()}")
    server.close()


def probe_refused(bin_dir, kind):
    server = Server(bin_dir, kind)
    declared = 4 * 1024 * 1024
    if kind == "core":
        what = "POST /api/books without a login"
        head = (f"POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                f"Content-Length: {declared}\r\n\r\n")
    else:
        server.request("POST", "/api/relay/mailbox", {"mailbox_id": "probe", "read_token": "r" * 32,
                                                      "write_token": "w" * 32})
        what = "POST a message with a wrong write token"
        head = (f"POST /api/relay/mailbox/probe/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                f"Authorization: Bearer {'x' * 32}\r\nContent-Length: {declared}\r\n\r\n")
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(head.encode())
        status, _ = read_reply(s)
        answered = time.monotonic() - start
        accepted = 0
        try:
            s.settimeout(5)
            chunk = b" " * 65536
            while accepted < declared:
                accepted += s.send(chunk)
        except OSError:
            pass
    print(f"{kind:4} refused    {what}, 4 MiB declared, none sent: answered {status or 'nothing'} after"
          f" {answered:.2f} s; the body could follow: {accepted >= declared}"
          f" ({accepted // 1024} KiB taken); peak {server.peak_mib():.0f} MiB; survived: {server.alive()}")
    server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--only", default="header,smuggle,slowloris,logins,keepalive,bodies,trickle,refused")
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
        for name, probe in (("bodies", probe_bodies), ("trickle", probe_trickle), ("refused", probe_refused)):
            if name in wanted:
                probe(args.bin_dir, kind)
        for name, probe in (("relay", probe_relay), ("syncwho", probe_syncwho), ("synchuge", probe_synchuge),
                            ("syncslow", probe_syncslow)):
            if kind == "core" and name in wanted:
                probe(args.bin_dir, kind)


if __name__ == "__main__":
    sys.exit(main())
