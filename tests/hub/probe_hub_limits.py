#!/usr/bin/env python3
"""Probes of the hub's limits against one shelvio-hub binary, on 127.0.0.1 only.

    probe_hub_limits.py PATH/TO/shelvio-hub [--blobs N]

Each probe starts the hub on a fresh database in a temporary folder and prints one line: what
it sent, how long it took, how many requests were refused and, where it applies, the hub's
peak resident memory over the probe and how far that is above what it held when the probe
began. Callers other than the machine itself exist only as "X-Forwarded-For" values, which a
hub run with --trusted-proxy 127.0.0.1 reads; a binary that does not know the option runs
without it. Every probe is bounded in requests and bytes.
"""

import base64
import ctypes
import ctypes.util
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time

SODIUM = ctypes.CDLL(ctypes.util.find_library("sodium"))
SODIUM.sodium_init()


class Key:
    def __init__(self):
        self.pk = ctypes.create_string_buffer(32)
        self.sk = ctypes.create_string_buffer(64)
        SODIUM.crypto_sign_keypair(self.pk, self.sk)
        self.public = base64.b64encode(self.pk.raw).decode()

    def sign(self, text):
        sig = ctypes.create_string_buffer(64)
        data = text.encode()
        SODIUM.crypto_sign_detached(sig, None, data, ctypes.c_ulonglong(len(data)), self.sk)
        return base64.b64encode(sig.raw).decode()


class Hub:
    def __init__(self, binary, proxied):
        self.folder = tempfile.mkdtemp(prefix="hub-probe-")
        args = [binary, "--db", os.path.join(self.folder, "hub.sqlite"), "--port", "0"]
        self.proxied = False
        if proxied:
            self.proc = subprocess.Popen(args + ["--trusted-proxy", "127.0.0.1"], stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL)
            line = self.proc.stdout.readline()
            if line.strip():
                self.port = int(line)
                self.proxied = True
                return
            self.proc.wait()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline())

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        subprocess.run(["rm", "-rf", self.folder])

    def call(self, method, path, body=None, token=None, caller=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        if caller:
            headers["X-Forwarded-For"] = caller
        data = None if body is None else json.dumps(body)
        c.request(method, path, body=data, headers=headers)
        r = c.getresponse()
        raw = r.read()
        c.close()
        try:
            parsed = json.loads(raw)
        except ValueError:
            parsed = None
        return r.status, parsed, len(raw)

    def _status_mib(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) // 1024
        return 0

    # The peak from here on is measured above what the hub holds now.
    def reset_peak(self):
        with open(f"/proc/{self.proc.pid}/clear_refs", "w") as f:
            f.write("5")
        self._base = self._status_mib("VmRSS:")

    # The peak resident memory since reset_peak(), and how far it is above the level then.
    def peak_mib(self):
        peak = self._status_mib("VmHWM:")
        return f"{peak}(+{max(0, peak - self._base)})"

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def register(self, node_id, key=None, listed=True, approval=False, borrowing=False, token=None):
        body = {"node_id": node_id, "display_name": "Library " + node_id, "book_count": 0, "is_listed": listed,
                "requires_approval": approval, "accept_from": "anyone", "allow_borrowing": borrowing}
        if key:
            status, issued, _ = self.call("POST", "/directory/v1/challenges", {})
            if status == 201:
                challenge = issued["challenge"]
                signed = f"shelvio-hub node registration\n{challenge}\n{node_id}\n{key.public}"
                body.update({"ed25519_public_key": key.public, "challenge": challenge, "signature": key.sign(signed)})
        return self.call("POST", "/directory/v1/nodes", body, token)


ACCOUNT = {"key_salt": "c2FsdHNhbHRzYWx0c2FsdA==", "auth_key": "YXV0aGtleWF1dGhrZXlhdXRoa2V5",
           "wrapped_key": "d3JhcHBlZGtleXdyYXBwZWRrZXk=", "recovery_wrapped_key": "cmVjb3Zlcnlyd3JhcHBlZGtleQ==",
           "device_name": "laptop"}


def report(name, **figures):
    print(name + ": " + ", ".join(f"{k}={v}" for k, v in figures.items()), flush=True)


def probe_blob_page(binary, blobs):
    hub = Hub(binary, False)
    try:
        _, made, _ = hub.call("POST", "/account/v1/accounts", dict(ACCOUNT, email="reader@example.org"))
        base = "/account/v1/accounts/" + made["account_id"]
        _, paired, _ = hub.call("POST", base + "/devices", {"device_name": "tablet"}, made["device_token"])
        for i in range(blobs):
            hub.call("POST", base + "/blobs", {"lane": "books", "blob": chr(97 + i % 26) * (4 * 1024 * 1024)},
                     made["device_token"])
        hub.reset_peak()
        t = time.monotonic()
        status, page, size = hub.call("GET", base + "/blobs?after=0", token=paired["device_token"])
        report("blob page", blobs_stored=blobs, status=status, blobs_in_page=len(page["blobs"]),
               reply_mib=size // (1024 * 1024), seconds=round(time.monotonic() - t, 2), peak_mib=hub.peak_mib())
    finally:
        hub.stop()


def probe_proxy_counting(binary):
    hub = Hub(binary, True)
    try:
        refused = 0
        t = time.monotonic()
        for i in range(100):
            body = {"mailbox_id": f"box-{i}", "read_token": "r" * 32, "write_token": "w" * 32}
            refused += hub.call("POST", "/api/relay/mailbox", body, caller="203.0.113.1")[0] == 429
        report("mailboxes from one caller behind the proxy", proxy_option=hub.proxied, sent=100, refused=refused,
               seconds=round(time.monotonic() - t, 2))
    finally:
        hub.stop()


def probe_floods(binary):
    hub = Hub(binary, False)
    try:
        key = Key()
        hub.register("lender", key, borrowing=True)
        _, made, _ = hub.register("reader", Key())
        token = made["write_token"]
        for path, body in (("/directory/v1/borrow-requests",
                            {"lender_node_id": "lender", "isbn": "9780441172719", "book_title": "Dune"}),
                           ("/directory/v1/follows", {"node_id": "lender"})):
            hub.reset_peak()
            refused = 0
            t = time.monotonic()
            for _ in range(2000):
                refused += hub.call("POST", path, body, token)[0] == 429
            report("2000 x " + path + " from one node", refused=refused, seconds=round(time.monotonic() - t, 2),
                   peak_mib=hub.peak_mib())
    finally:
        hub.stop()


def probe_lockout(binary):
    hub = Hub(binary, True)
    try:
        hub.call("POST", "/account/v1/accounts", dict(ACCOUNT, email="owner@example.org"), caller="198.51.100.7")
        wrong = dict(email="owner@example.org", auth_key="d3JvbmdrZXl3cm9uZ2tleXdyb25n", device_name="x")
        for i in range(10):
            hub.call("POST", "/account/v1/login", wrong, caller=f"203.0.113.{i + 1}")
        status, _, _ = hub.call("POST", "/account/v1/login",
                                dict(email="owner@example.org", auth_key=ACCOUNT["auth_key"], device_name="x"),
                                caller="198.51.100.7")
        report("owner's login after 10 wrong ones from 10 addresses", proxy_option=hub.proxied, status=status)
    finally:
        hub.stop()


def probe_recovery(binary):
    hub = Hub(binary, True)
    try:
        hub.register("node-a", Key())
        cpu = hub.cpu_seconds()
        hub.reset_peak()
        refused = 0
        t = time.monotonic()
        for _ in range(500):
            refused += hub.call("POST", "/directory/v1/nodes/node-a/recover", {"recovery_code": "WRONGWRONG12"},
                                caller="203.0.113.1")[0] == 429
        report("500 wrong recovery codes from one caller", proxy_option=hub.proxied, refused=refused,
               seconds=round(time.monotonic() - t, 2), hub_cpu_seconds=round(hub.cpu_seconds() - cpu, 2),
               peak_mib=hub.peak_mib())
    finally:
        hub.stop()


def probe_registration(binary):
    hub = Hub(binary, False)
    try:
        uuid = "aaaaaaaa-0000-4000-8000-00000000000a"
        library, stranger = Key(), Key()
        squat_unsigned = hub.register(uuid)[0]
        real_after_unsigned = hub.register(uuid, library)[0]
        other = "bbbbbbbb-0000-4000-8000-00000000000b"
        squat_signed = hub.register(other, stranger)[0]
        real_after_signed = hub.register(other, Key())[0]
        third = "cccccccc-0000-4000-8000-00000000000c"
        hub.register(third, library)
        lost_credentials = hub.register(third, library)[0]
        stranger_on_registered = hub.register(third, stranger)[0]
        report("registration", stranger_without_key=squat_unsigned, library_after_it=real_after_unsigned,
               stranger_with_own_key=squat_signed, library_after_that=real_after_signed,
               library_without_token_or_code=lost_credentials, stranger_on_a_registered_uuid=stranger_on_registered)
    finally:
        hub.stop()


def probe_names(binary):
    hub = Hub(binary, False)
    try:
        hub.register("hidden", Key(), listed=False)
        _, follower, _ = hub.register("follower", Key())
        hub.call("POST", "/directory/v1/follows", {"node_id": "hidden"}, follower["write_token"])
        anonymous = hub.call("GET", "/directory/v1/names?node_id=hidden")[1]["names"]
        followed = hub.call("GET", "/directory/v1/names?node_id=hidden", token=follower["write_token"])[1]["names"]
        report("unlisted node's name", to_anyone=json.dumps(anonymous), to_its_follower=json.dumps(followed))
    finally:
        hub.stop()


def main():
    binary = sys.argv[1]
    blobs = int(sys.argv[sys.argv.index("--blobs") + 1]) if "--blobs" in sys.argv else 100
    for probe in (lambda: probe_blob_page(binary, min(blobs, 100)), lambda: probe_proxy_counting(binary),
                  lambda: probe_floods(binary), lambda: probe_lockout(binary), lambda: probe_recovery(binary),
                  lambda: probe_registration(binary), lambda: probe_names(binary)):
        probe()


if __name__ == "__main__":
    main()
