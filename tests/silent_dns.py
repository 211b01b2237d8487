#!/usr/bin/env python3
"""A DNS server on 127.0.0.1:53 that reads every query, over UDP and TCP, and
never answers: what a resolver meets when its server is down or filtered.
Prints "ready" once bound."""
import select
import socket

udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 53))
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind(("127.0.0.1", 53))
tcp.listen(16)
print("ready", flush=True)
held = []  # accepted and never answered
while True:
    readable, _, _ = select.select([udp, tcp] + held, [], [])
    for s in readable:
        if s is udp:
            udp.recvfrom(4096)
        elif s is tcp:
            held.append(tcp.accept()[0])
        elif not s.recv(4096):
            held.remove(s)
            s.close()
