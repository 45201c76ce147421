#!/usr/bin/env python3
"""A server that misbehaves on purpose, for tests of the clients' deadlines and limits.

Usage: hostile_server.py MODE   (prints "port N" once it listens on 127.0.0.1)

HANA side (the client sends the 14-byte initialisation request first):
  silent      accepts and reads, never answers (a hung server)
  trickle     answers with one byte every 0.3 s, forever
  huge        answers the initialisation, then announces a reply of 4 GB
  drop        answers the initialisation, reads the login request, closes
ABAP proxy side (requests end with an empty line):
  proxy-endless  answers every request with rows that never end
  proxy-trickle  answers with one byte every 0.3 s, never ending the reply
"""
import socket
import struct
import sys
import threading
import time

INIT_REPLY = bytes([4, 20, 0, 4, 1, 0, 0, 0])


def read_some(conn, n=65536):
    data = conn.recv(n)
    if not data:
        raise ConnectionError("peer closed")
    return data


def silent(conn):
    while read_some(conn):
        pass


def trickle(conn):
    conn.settimeout(0.0)
    while True:
        try:
            conn.recv(65536)
        except BlockingIOError:
            pass
        conn.sendall(b"\x00")
        time.sleep(0.3)


def huge(conn):
    read_some(conn, 14)
    conn.sendall(INIT_REPLY)
    read_some(conn)
    # message header: session id, packet count, varpart length, varpart size, segments, options
    header = struct.pack("<qiIIhb", 1, 0, 0xFFFFFFF0, 0xFFFFFFF0, 1, 0) + b"\x00" * 9
    conn.sendall(header)
    silent(conn)


def drop(conn):
    read_some(conn, 14)
    conn.sendall(INIT_REPLY)
    read_some(conn)
    conn.close()


def proxy_endless(conn):
    request = b""
    while b"\n\n" not in request:
        request += read_some(conn)
    row = b"a;b;c\n" + b"1;2;3\n" * 10000
    while True:
        conn.sendall(row)


def proxy_trickle(conn):
    request = b""
    while b"\n\n" not in request:
        request += read_some(conn)
    while True:
        conn.sendall(b"x")
        time.sleep(0.3)


MODES = {
    "silent": silent,
    "trickle": trickle,
    "huge": huge,
    "drop": drop,
    "proxy-endless": proxy_endless,
    "proxy-trickle": proxy_trickle,
}


def serve(conn, handler):
    try:
        handler(conn)
    except (OSError, ConnectionError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    handler = MODES[sys.argv[1]]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("port", srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, handler), daemon=True).start()


if __name__ == "__main__":
    main()
