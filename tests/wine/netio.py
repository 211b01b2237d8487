#!/usr/bin/env python3
"""Byte-exact helpers for the Wine tests: loopback sockets, log and INI checks.

  free-port                         prints a port that nothing listens on
  send PORT [PIECE...]              connects, sends each piece (Python escapes,
                                    e.g. 'ABC\\n' or '\\xc7\\xd1'), pausing
                                    between pieces, then closes
  flood PORT COUNT SIZE             sends COUNT lines "flood N xxx..." of SIZE
                                    bytes each (LF included) without pause
  refused PORT                      exit 0 when a connection to PORT is refused
  hold PORT                         listens on every interface at PORT until
                                    killed; prints "ready" once bound
  line-ends PORT CONNECTIONS BYTES  sends BYTES line ends on each of
                                    CONNECTIONS connections at once, until done
                                    or killed; prints "flooding" once connected
  flood-numbered PORT PEERS STATE   one peer sends "an unfinished line" and
                                    waits; PEERS peers flood numbered lines of
                                    24 bytes ("<peer>.0.<n>.xxx") until
                                    SIGTERM; prints "flooding" once connected.
                                    On SIGUSR1 (the listener stopped) it writes
                                    to STATE.taken per peer the bytes the
                                    listener has taken from its socket (those
                                    delivered less those waiting unread, from
                                    /proc/net/tcp*), the quiet peer as -1
  check-streams LOG STATE.taken     checks that the log holds each peer's first
                                    lines once each, in order, at least as many
                                    as it had taken, and the unfinished line;
                                    prints the figures
  wait-log FILE SECONDS TEXT...     waits until the log's texts (after the
                                    time stamps) are exactly TEXT..., in order;
                                    checks every line's time stamp and CR LF
  ini FILE                          prints the file's sections and keys in order
"""
import ast
import fcntl
import os
import re
import select
import signal
import socket
import struct
import sys
import termios
import threading
import time

PREFIX = re.compile(rb"^\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ")


def unescape(text):
    # Arguments are Python byte-string escapes, so tests can write any byte.
    return ast.literal_eval("b'" + text.replace("'", "\\'") + "'")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        print(s.getsockname()[1])


def send(port, pieces):
    with socket.create_connection(("127.0.0.1", int(port)), timeout=5) as s:
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(0.3)  # separate segments
            s.sendall(unescape(piece))
        s.shutdown(socket.SHUT_WR)
        # The listener never answers: the next thing is its close or ours.
        s.settimeout(0.5)
        try:
            if s.recv(1):
                sys.exit("the listener sent something back")
        except socket.timeout:
            pass


def flood(port, count, size):
    with socket.create_connection(("127.0.0.1", int(port)), timeout=60) as s:
        batch = []
        for i in range(int(count)):
            head = f"flood {i} ".encode()
            batch.append(head + b"x" * (int(size) - len(head) - 1) + b"\n")
            if len(batch) == 512:
                s.sendall(b"".join(batch))
                batch = []
        s.sendall(b"".join(batch))


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", int(port)), timeout=5).close()
    except ConnectionRefusedError:
        return
    sys.exit(f"port {port} still accepts connections")


def hold(port):
    s = socket.socket()
    s.bind(("0.0.0.0", int(port)))
    s.listen()
    print("ready", flush=True)
    while True:
        time.sleep(60)


def line_ends(port, connections, size):
    peers = [socket.create_connection(("127.0.0.1", int(port)), timeout=5) for _ in range(int(connections))]
    print("flooding", flush=True)

    def send(s):
        s.settimeout(None)
        try:
            s.sendall(b"\n" * int(size))
        except OSError:
            pass  # the listener went away

    threads = [threading.Thread(target=send, args=(s,)) for s in peers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


LINE_SIZE = 24


def numbered_line(peer, n):
    head = f"{peer}.0.{n}.".encode()
    return head + b"x" * (LINE_SIZE - len(head) - 1) + b"\n"


def unread_by_peer_port(port):
    # The listener's end of each connection: "local rem st tx:rx ..." in hex.
    unread = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                local, remote, state, queues = fields[1], fields[2], fields[3], fields[4]
                if int(local.rsplit(":", 1)[1], 16) == port and state == "01":
                    unread[int(remote.rsplit(":", 1)[1], 16)] = int(queues.split(":")[1], 16)
    return unread


def flood_numbered(port, peers, state):
    port = int(port)
    quiet = socket.create_connection(("127.0.0.1", port), timeout=5)
    quiet.sendall(b"an unfinished line")
    socks = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(int(peers))]
    for s in socks:
        s.setblocking(False)
    sent = [0] * len(socks)
    pending = [b""] * len(socks)
    nexts = [0] * len(socks)
    active = set(range(len(socks)))
    flags = {"measure": False, "stop": False}
    signal.signal(signal.SIGUSR1, lambda *_: flags.update(measure=True))
    signal.signal(signal.SIGTERM, lambda *_: flags.update(stop=True))
    print("flooding", flush=True)

    def measure():
        unread = unread_by_peer_port(port)
        taken = []
        for i, s in enumerate(socks):
            queued = struct.unpack("i", fcntl.ioctl(s, termios.TIOCOUTQ, b"\0" * 4))[0]
            taken.append(sent[i] - queued - unread.get(s.getsockname()[1], 0))
        return taken, unread.get(quiet.getsockname()[1], 0)

    while not flags["stop"]:
        if flags["measure"]:
            flags["measure"] = False
            # Acknowledgements of what the listener's side holds come late:
            # measured until two measures 200 ms apart agree.
            now = measure()
            while True:
                time.sleep(0.2)
                last, now = now, measure()
                if now == last:
                    break
            taken, quiet_unread = now
            with open(state + ".taken.tmp", "w") as f:
                for i, value in enumerate(taken):
                    f.write(f"{i} {value} {sent[i]}\n")
                f.write(f"quiet {-1 if quiet_unread == 0 else 0} 0\n")
            os.replace(state + ".taken.tmp", state + ".taken")
        try:
            _, writable, _ = select.select([], [socks[i] for i in active], [], 0.05)
        except InterruptedError:
            continue
        for s in writable:
            i = socks.index(s)
            if not pending[i]:
                pending[i] = b"".join(numbered_line(i, nexts[i] + k) for k in range(2048))
                nexts[i] += 2048
            try:
                n = s.send(pending[i])
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                active.discard(i)  # the listener went away
                continue
            sent[i] += n
            pending[i] = pending[i][n:]


def check_streams(log, state):
    texts, problem = log_texts(log)
    if texts is None:
        sys.exit(problem)
    taken = {}
    quiet_read = False
    for line in open(state):
        peer, value, sent = line.split()
        if peer == "quiet":
            quiet_read = value == "-1"
        else:
            taken[int(peer)] = (int(value), int(sent))
    logged = {peer: 0 for peer in taken}
    broken = []
    for text in texts:
        if not text.startswith(b"Recv : "):
            continue
        text = text[7:]
        if text == b"an unfinished line":
            continue
        m = re.match(rb"(\d+)\.0\.(\d+)\.x*$", text)
        if m and len(text) == LINE_SIZE - 1:
            peer, n = int(m.group(1)), int(m.group(2))
            if logged.get(peer, -1) == n:
                logged[peer] += 1
                continue
        elif any(numbered_line(p, c).startswith(text) for p, c in logged.items()):
            continue  # a peer's unfinished line
        broken.append(text[:40])
    failures = []
    if broken:
        failures.append(f"lines out of order, twice or foreign: {broken[:5]}")
    if not quiet_read:
        failures.append("the unfinished line was not taken before the end")
    elif b"Recv : an unfinished line" not in texts:
        failures.append("the unfinished line is not in the log")
    for peer, (taken_bytes, _) in taken.items():
        if logged[peer] < taken_bytes // LINE_SIZE:
            failures.append(f"peer {peer}: {logged[peer]} lines logged, {taken_bytes // LINE_SIZE} taken")
    sent = sum(s for _, s in taken.values()) // LINE_SIZE
    took = sum(t for t, _ in taken.values()) // LINE_SIZE
    print(f"{len(taken)} peers: {sent} lines sent, {took} taken when stopped, {sum(logged.values())} logged")
    if failures:
        sys.exit("\n".join(failures))


def log_texts(path):
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return None, "no log file"
    if data and not data.endswith(b"\r\n"):
        return None, "log does not end with CR LF (yet)"
    texts = []
    for line in data.split(b"\r\n")[:-1]:
        if not PREFIX.match(line):
            return None, f"line without a time stamp: {line!r}"
        texts.append(line[24:])
    return texts, ""


def wait_log(path, seconds, expected):
    expected = [unescape(t) for t in expected]
    deadline = time.monotonic() + float(seconds)
    while True:
        texts, problem = log_texts(path)
        if texts == expected:
            return
        if time.monotonic() > deadline:
            sys.exit(f"log {path}: {problem}\n expected {expected}\n got      {texts}")
        time.sleep(0.2)


def ini(path):
    # The profile service writes the file in the ANSI code page.
    for line in open(path, "rb").read().decode("cp949").splitlines():
        line = line.strip()
        if line.startswith("["):
            print(line)
        elif "=" in line:
            print(line)


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "free-port":
        free_port()
    elif command == "send":
        send(args[0], args[1:])
    elif command == "flood":
        flood(args[0], args[1], args[2])
    elif command == "refused":
        refused(args[0])
    elif command == "hold":
        hold(args[0])
    elif command == "line-ends":
        line_ends(args[0], args[1], args[2])
    elif command == "flood-numbered":
        flood_numbered(args[0], args[1], args[2])
    elif command == "check-streams":
        check_streams(args[0], args[1])
    elif command == "wait-log":
        wait_log(args[0], args[1], args[2:])
    elif command == "ini":
        ini(args[0])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
