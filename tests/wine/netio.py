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
  wait-log FILE SECONDS TEXT...     waits until the log's texts (after the
                                    time stamps) are exactly TEXT..., in order;
                                    checks every line's time stamp and CR LF
  ini FILE                          prints the file's sections and keys in order
"""
import ast
import re
import socket
import sys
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
    elif command == "wait-log":
        wait_log(args[0], args[1], args[2:])
    elif command == "ini":
        ini(args[0])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
