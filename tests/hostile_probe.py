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
"""

import argparse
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


if __name__ == "__main__":
    sys.exit(main())
