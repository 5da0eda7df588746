#!/usr/bin/env python3
"""A loopback HTTP(S) server for the tests: serves a folder, logs every request and
offers a few special paths that misbehave on purpose.

It binds 127.0.0.1 on a free port and prints "PORT <n>" as its first line. It ends by
itself when its parent goes away or after --lifetime seconds.

Special paths:
  /status/<code>                    that status with a short body
  /redirect/<code>?to=<location>    that status with a Location header
  /slow/<bytes>?chunk=<n>&delay=<s> <bytes> bytes sent <n> at a time, <s> seconds apart
  /stall?bytes=<n>                  headers and <n> bytes of a longer body, then nothing
                                    until the client goes
  /loop/<n>                         a redirect to /loop/<n+1>, without end
  /slowhop/<n>?delay=<s>            waits <s> seconds before it answers: a redirect to
                                    /slowhop/<n-1> with the same delay, and at 0 a short body
  /endless                          a body without a declared length that never ends
                                    (until the client goes)

A file <name> is held back while a file <name>.gate stands beside it in the served folder,
so a test can keep a client inside a download for as long as it needs.

Files are served with an ETag and a Last-Modified date, and a request "Range: bytes=<n>-"
gets the rest of the file (206), "Range: bytes=<n>-<m>" the bytes <n> to <m> (206, <m> cut
to the last byte), unless its If-Range names neither validator (the whole file, 200) or <n>
is past the end (416).

Faults: a file <name>.faults beside a served file holds one line per request to come; each
request takes the first line and acts on its words:
  status <code>     answers with that status and a short body
  redirect <url>    answers with a 302 to that address
  cut <fraction>    sends that share of the body, then closes the connection
  hold <fraction>   sends that share of the body, then waits while <name>.gate stands
  norange           answers a range request with the whole file
  ignoreifrange     answers a range request with the rest of the file (206) whatever its
                    If-Range names, as a server or cache that ignores If-Range
  contentrange <v>  the 206's Content-Range is <v>, "+" standing for a space
  contentlength <v> the answer's Content-Length is <v>, "+" standing for a space
  nocontentlength   the answer carries no Content-Length: its body ends as the connection
                    closes
  corrupt           the first byte of the body is altered
  etag <value>      the file's ETag is <value> from this answer on
  noetag            this answer carries no ETag
  nolastmodified    this answer carries no Last-Modified
  ok                nothing; the request is served as usual

--range-log names a second log: per request the request line, its Range header and its
If-Range header, separated by tabs (empty when absent).

--body-log names a third log: per served file whose body was sent whole, the request line,
the bytes sent and the seconds from the first to the last, separated by tabs: the rate the
client took the body at, as far as the socket's buffers let the server see it.
"""

import argparse
import email.utils
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_LIMIT_SECONDS = 600


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LoopbackServer"

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.split("/")
        special = {"status": self.send_status, "redirect": self.send_redirect,
                   "slow": self.send_slowly, "stall": self.stall, "loop": self.send_loop,
                   "slowhop": self.send_slow_hop, "endless": self.send_endless}
        if len(parts) > 1 and parts[1] in special:
            special[parts[1]](parts[2:], query)
        else:
            self.send_file(urllib.parse.unquote(url.path))

    def record(self):
        agent = self.headers.get("User-Agent", "")
        ranges = self.headers.get("Range", "")
        guard = self.headers.get("If-Range", "")
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(f"{self.requestline}\t{agent}\n")
            if self.server.range_log_path:
                with open(self.server.range_log_path, "a", encoding="utf-8") as log:
                    log.write(f"{self.requestline}\t{ranges}\t{guard}\n")

    def send_body(self, status, body, extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def send_status(self, rest, _query):
        code = int(rest[0])
        self.send_body(code, f"status {code}\n".encode())

    def send_redirect(self, rest, query):
        code = int(rest[0])
        self.send_body(code, b"moved\n", [("Location", query["to"][0])])

    def send_slowly(self, rest, query):
        remaining = int(rest[0])
        chunk = int(query.get("chunk", ["1024"])[0])
        delay = float(query.get("delay", ["0.01"])[0])
        self.send_response(200)
        self.send_header("Content-Length", str(remaining))
        self.end_headers()
        while remaining > 0:
            piece = min(chunk, remaining)
            self.wfile.write(b"s" * piece)
            self.wfile.flush()
            remaining -= piece
            if remaining > 0:
                time.sleep(delay)

    def stall(self, _rest, query):
        sent = int(query.get("bytes", ["100"])[0])
        self.send_response(200)
        self.send_header("Content-Length", str(sent * 10))
        self.end_headers()
        self.wfile.write(b"x" * sent)
        self.wfile.flush()
        self.wait_for_client_to_leave()

    def send_loop(self, rest, _query):
        self.send_body(302, b"again\n", [("Location", f"/loop/{int(rest[0]) + 1}")])

    def send_slow_hop(self, rest, query):
        hop = int(rest[0])
        delay = query.get("delay", ["1"])[0]
        time.sleep(float(delay))
        if hop == 0:
            self.send_body(200, b"arrived\n")
        else:
            self.send_body(302, b"next\n", [("Location", f"/slowhop/{hop - 1}?delay={delay}")])

    def send_endless(self, _rest, _query):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        block = b"e" * 65536
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def wait_for_gate(self, target):
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while os.path.exists(target + ".gate") and time.monotonic() < deadline:
            time.sleep(0.02)

    def wait_for_client_to_leave(self):
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if readable and not self.connection.recv(4096):
                return

    def take_fault(self, target):
        """The words of the next fault line for the file, consumed; empty when none."""
        faults = target + ".faults"
        with self.server.fault_lock:
            if not os.path.isfile(faults):
                return {}
            with open(faults, encoding="utf-8") as source:
                lines = source.read().splitlines()
            if not lines:
                return {}
            with open(faults, "w", encoding="utf-8") as rest:
                rest.write("".join(line + "\n" for line in lines[1:]))
        words = lines[0].split()
        fault = {}
        while words:
            word = words.pop(0)
            takes_value = word in ("status", "redirect", "cut", "hold", "etag",
                                   "contentrange", "contentlength")
            fault[word] = words.pop(0) if takes_value and words else True
        return fault

    def validators(self, target, source):
        modified = os.fstat(source.fileno())
        etag = self.server.etags.get(
            target, f'"{modified.st_size:x}-{modified.st_mtime_ns:x}"')
        date = email.utils.formatdate(modified.st_mtime, usegmt=True)
        return etag, date

    def asked_range(self, etag, date, guarded=True):
        """The first and the last byte a range request asks for (None for the last one of
        the file), or None to send the file whole."""
        asked = self.headers.get("Range", "")
        if not asked.startswith("bytes=") or "-" not in asked:
            return None
        guard = self.headers.get("If-Range")
        if guarded and guard is not None and guard not in (etag, date):
            return None
        first, _, last = asked[len("bytes="):].partition("-")
        try:
            return int(first), int(last) if last else None
        except ValueError:
            return None

    def send_file(self, path):
        root = os.path.realpath(self.server.root)
        target = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if os.path.commonpath([root, target]) != root or not os.path.isfile(target):
            self.send_body(404, b"not found\n")
            return
        fault = self.take_fault(target)
        if "status" in fault:
            self.send_body(int(fault["status"]), b"failed on purpose\n")
            return
        if "redirect" in fault:
            self.send_body(302, b"moved\n", [("Location", fault["redirect"])])
            return
        if "etag" in fault:
            self.server.etags[target] = fault["etag"]
        if "hold" not in fault:
            self.wait_for_gate(target)
        with open(target, "rb") as source:
            size = os.fstat(source.fileno()).st_size
            etag, date = self.validators(target, source)
            asked = None if "norange" in fault else self.asked_range(
                etag, date, "ignoreifrange" not in fault)
            if asked is not None and asked[0] >= size:
                self.send_body(416, b"", [("Content-Range", f"bytes */{size}")])
                return
            partial = asked is not None
            self.send_response(206 if partial else 200)
            start, last = asked if partial else (0, None)
            end = size if last is None else min(last + 1, size)
            self.send_length(end - start, fault)
            self.send_header("Content-Type", "application/octet-stream")
            if "noetag" not in fault:
                self.send_header("ETag", etag)
            if "nolastmodified" not in fault:
                self.send_header("Last-Modified", date)
            if partial:
                self.send_header("Content-Range", urllib.parse.unquote_plus(
                    fault.get("contentrange", f"bytes {start}-{end - 1}/{size}")))
            self.end_headers()
            self.wfile.flush()
            began = time.monotonic()
            self.send_range(target, source, start, end - start, fault)
            self.record_body(end - start, time.monotonic() - began, fault)

    def record_body(self, count, seconds, fault):
        if not self.server.body_log_path or "cut" in fault or "hold" in fault:
            return
        with self.server.log_lock:
            with open(self.server.body_log_path, "a", encoding="utf-8") as log:
                log.write(f"{self.requestline}\t{count}\t{seconds:.3f}\n")

    def send_length(self, count, fault):
        if "nocontentlength" in fault:
            self.send_header("Connection", "close")
            self.close_connection = True
            return
        self.send_header("Content-Length",
                         urllib.parse.unquote_plus(fault.get("contentlength", str(count))))

    def send_range(self, target, source, start, count, fault):
        share = fault.get("cut") or fault.get("hold")
        first = count if share is None else int(count * float(share))
        if first and "corrupt" in fault:
            source.seek(start)
            self.wfile.write(bytes([source.read(1)[0] ^ 0xFF]))
            self.wfile.flush()
            start, count, first = start + 1, count - 1, first - 1
        if first:
            self.send_bytes(source, start, first)
        if "cut" in fault:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "hold" in fault:
            self.wait_for_gate(target)
            if count > first:
                self.send_bytes(source, start + first, count - first)

    def send_bytes(self, source, offset, count):
        # sendfile keeps the server from being what limits a transfer's speed, unless a
        # rate is set: then each connection is held to it, as a link of that speed would.
        rate = self.server.rate
        if not rate:
            self.connection.sendfile(source, offset, count)
            return
        slice_bytes = max(1, min(256 * 1024, rate // 20))
        started = time.monotonic()
        sent = 0
        while sent < count:
            piece = min(slice_bytes, count - sent)
            self.connection.sendfile(source, offset + sent, piece)
            sent += piece
            ahead = started + sent / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)

    def log_message(self, format, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up mid-transfer or refuse the certificate are expected.
        pass


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--range-log")
    parser.add_argument("--body-log")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--lifetime", type=float, default=3600)
    parser.add_argument("--rate", type=int, default=0,
                        help="bytes per second each connection is held to (0: no limit)")
    return parser.parse_args()


def end_when_orphaned_or_old(lifetime):
    parent = os.getppid()
    deadline = time.monotonic() + lifetime
    while os.getppid() == parent and time.monotonic() < deadline:
        time.sleep(0.5)
    os._exit(0)


def main():
    arguments = parse_arguments()
    server = Server(("127.0.0.1", 0), Handler)
    server.root = arguments.root
    server.log_path = arguments.log
    server.log_lock = threading.Lock()
    server.range_log_path = arguments.range_log
    if arguments.range_log:
        open(arguments.range_log, "a", encoding="utf-8").close()
    server.body_log_path = arguments.body_log
    if arguments.body_log:
        open(arguments.body_log, "a", encoding="utf-8").close()
    server.fault_lock = threading.Lock()
    server.etags = {}
    server.rate = arguments.rate
    if arguments.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments.tls_cert, arguments.tls_key)
        # The handshake then happens on the request's own thread, not in accept().
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    threading.Thread(target=end_when_orphaned_or_old, args=(arguments.lifetime,),
                     daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
