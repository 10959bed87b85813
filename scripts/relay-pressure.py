#!/usr/bin/env python3
"""Puts a tavrix-relay under the attacks it must withstand and prints what each cost it.

Usage: scripts/relay-pressure.py RELAY_BINARY [SCENARIO...]

Starts the relay on a free loopback port, runs each scenario against it from loopback source
addresses (127.x.y.z: one address per would-be source) and prints, per scenario, the relay's
resident memory and CPU time before and after, plus what the scenario saw. Every connection goes
to 127.0.0.1; nothing leaves the machine. Each scenario is bounded in time and in connections.
"""
import os, socket, struct, subprocess, sys, time

MAGIC = b"TVRX"


def frame(t, payload=b""):
    return MAGIC + struct.pack("<HHI", t, 0, len(payload)) + payload


def registration(rid, features=0, secret=b"\0" * 32):
    base = struct.pack("<I", 1) + rid.encode().ljust(16, b"\0") + b"DESK".ljust(32, b"\0")
    if features:
        base += struct.pack("<I", features) + secret
    return frame(0x30, base)


def hello(rid):
    payload = struct.pack("<IB3xQ", 7, 1, 0x1122334455667788) + b"ABC123".ljust(16, b"\0") + \
        b"Ann".ljust(32, b"\0") + rid.encode("latin-1").ljust(16, b"\0")[:16]
    return frame(0x01, payload)


class Relay:
    def __init__(self, binary):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        self.log = open("/tmp/relay-pressure-%d.log" % self.port, "w+")
        self.proc = subprocess.Popen([binary, "--port", str(self.port), "--bind", "127.0.0.1", "--threads", "2"],
                                     stdout=self.log, stderr=subprocess.STDOUT, env=env)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def cpu_ms(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 // os.sysconf("SC_CLK_TCK")

    def log_lines(self):
        self.log.flush()
        with open(self.log.name) as f:
            return sum(1 for _ in f)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def connect(relay, source, timeout=2.0):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", relay.port))
    return s


def read_frame(s):
    head = b""
    while len(head) < 12:
        chunk = s.recv(12 - len(head))
        if not chunk:
            return None
        head += chunk
    t, _, n = struct.unpack("<HHI", head[4:])
    body = b""
    while len(body) < n:
        chunk = s.recv(n - len(body))
        if not chunk:
            return None
        body += chunk
    return t, body


def try_register(relay, source, rid, features=0, secret=b"\0" * 32):
    try:
        s = connect(relay, source)
        s.sendall(registration(rid, features, secret))
        answer = read_frame(s)
        if answer and answer[0] == 0x31:
            return s
        s.close()
    except OSError:
        pass
    return None


def probe_ok(relay, source="127.0.9.9"):
    try:
        s = connect(relay, source)
        s.sendall(frame(0x35))
        answer = read_frame(s)
        s.close()
        return bool(answer and answer[0] == 0x35)
    except OSError:
        return False


def hijack(relay):
    owner_secret = bytes(range(32))
    owner = try_register(relay, "127.0.0.2", "123123123", 7, owner_secret)
    owner.close()  # the link drops, as on sleep or a network change
    start = time.time()
    taken = None
    while time.time() - start < 3:
        s = try_register(relay, "127.0.0.66", "123123123", 7, b"\x01" * 32)
        if s:
            taken = time.time() - start
            s.close()
            break
        s = try_register(relay, "127.0.0.66", "123123123")
        if s:
            taken = time.time() - start
            s.close()
            break
    back = try_register(relay, "127.0.0.3", "123123123", 7, owner_secret)
    return "squatter held the ID after %s; owner back: %s" % (
        "%.2f s" % taken if taken is not None else "never (3 s of polling)", "yes" if back else "no")


def registration_flood(relay):
    held = []
    start = time.time()
    refused = 0
    n = 0
    while time.time() - start < 5 and n < 3000:
        s = try_register(relay, "127.0.0.2", "%09d" % (100000000 + n))
        n += 1
        if s:
            held.append(s)
        else:
            refused += 1
    other = try_register(relay, "127.0.0.3", "999000999")
    result = "one source: %d IDs held, %d refused in %.1f s; another host registers: %s; probe: %s" % (
        len(held), refused, time.time() - start, "yes" if other else "no", "yes" if probe_ok(relay) else "no")
    for s in held:
        s.close()
    if other:
        other.close()
    return result


def enumeration(relay):
    host = try_register(relay, "127.0.0.2", "555555555")
    start = time.time()
    answers = 0
    lookups = 0
    timings = {}
    while time.time() - start < 4 and lookups < 400:
        rid = "555555555" if lookups % 2 == 0 else "%09d" % (600000000 + lookups)
        try:
            s = connect(relay, "127.0.0.7", timeout=0.05)
            t0 = time.time()
            s.sendall(hello(rid))
            try:
                answer = read_frame(s)
                if answer is not None:
                    answers += 1
                    timings.setdefault(rid == "555555555", []).append(time.time() - t0)
            except socket.timeout:
                pass
            s.close()
        except OSError:
            pass
        lookups += 1
    if host:
        host.close()
    quick = {k: min(v) for k, v in timings.items()}
    return "%d lookups in 4 s, %d answered within 50 ms (%s)" % (
        lookups, answers, ", ".join("%s %.3f s" % ("known" if k else "unknown", v) for k, v in quick.items()) or "none")


def sessions(relay, count=300):
    host = try_register(relay, "127.0.0.2", "777777777", 4)
    pairs = []
    before = relay.rss_kib()
    for i in range(count):
        v = connect(relay, "127.0.%d.%d" % (10 + i // 200, 1 + i % 200))
        v.sendall(hello("777777777"))
        t, body = read_frame(host)
        ticket = body[:8]
        d = connect(relay, "127.0.%d.%d" % (20 + i // 200, 1 + i % 200))
        d.sendall(frame(0x33, ticket))
        read_frame(d)
        pairs.append((v, d))
    time.sleep(0.5)
    after = relay.rss_kib()
    # A little traffic through each, then quiet.
    for v, d in pairs:
        d.sendall(frame(0x84, b"x" * 1000))
    for v, d in pairs:
        read_frame(v)
    time.sleep(0.5)
    busy = relay.rss_kib()
    for v, d in pairs:
        v.close()
        d.close()
    host.close()
    return "%d idle carried sessions: +%d KiB (%.1f KiB each); after 1 KB through each: +%d KiB" % (
        count, after - before, (after - before) / count, busy - before)


def control_junk(relay):
    host = try_register(relay, "127.0.0.2", "888888888")
    junk = b"\0" * (1 << 20)
    sent = 0
    cpu = relay.cpu_ms()
    start = time.time()
    try:
        while sent < (200 << 20) and time.time() - start < 20:
            host.sendall(junk)
            sent += len(junk)
    except OSError:
        pass
    took = time.time() - start
    return "sent %d MiB of junk on a control link in %.1f s before it ended; relay CPU %d ms" % (
        sent >> 20, took, relay.cpu_ms() - cpu)


def log_flood(relay):
    lines = relay.log_lines()
    for i in range(400):
        try:
            s = connect(relay, "127.0.%d.%d" % (30 + i // 200, 1 + i % 200))
            s.sendall(frame(0x82, b"\0" * 8))
            s.recv(1)
            s.close()
        except OSError:
            pass
    try:
        s = connect(relay, "127.0.0.5")
        s.sendall(hello("12\n3\x1b[31mX"))
        s.close()
    except OSError:
        pass
    time.sleep(1.5)
    relay.log.flush()
    with open(relay.log.name, "rb") as f:
        raw = f.read()
    return "400 bad connections and one ID with a newline: %d log lines; raw ESC in the log: %s" % (
        relay.log_lines() - lines, "yes" if b"\x1b" in raw else "no")


SCENARIOS = {"hijack": hijack, "registrations": registration_flood, "enumeration": enumeration,
             "sessions": sessions, "control-junk": control_junk, "log-flood": log_flood}


def main():
    binary = sys.argv[1]
    names = sys.argv[2:] or list(SCENARIOS)
    for name in names:
        relay = Relay(binary)
        try:
            rss, cpu = relay.rss_kib(), relay.cpu_ms()
            result = SCENARIOS[name](relay)
            print("%-14s %s | relay RSS %d -> %d KiB, CPU %d ms" % (name, result, rss, relay.rss_kib(),
                                                                  relay.cpu_ms() - cpu), flush=True)
        finally:
            relay.stop()


if __name__ == "__main__":
    main()
