#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the transfer tests: it trickles,
stalls, cuts and answers 200 to a range request, as hostile or poor servers
do. It prints its port on the first line of stdout and serves until killed.

Paths (SIZE bytes of the file pattern: byte i is (i * 7 + i // 4096) % 256):
  /trickle/SIZE?bytes=N&ms=M  N bytes every M ms; ranges honoured (206)
  /stall/SIZE?after=N         N bytes, then nothing (the connection stays)
  /cut/SIZE?after=N           N bytes of each answer, then the connection
                              closes; ranges honoured, so resuming finishes
  /norange/SIZE?after=N       ignores Range (200, the whole file); the first
                              answer is cut after N bytes, later ones whole
  /badrange/SIZE?after=N      the first answer is cut after N bytes; a range
                              request gets a 206 that starts elsewhere
  /log                        one line per request so far: "PATH RANGE"
"""
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

LOG = []
SEEN = {}
LOCK = threading.Lock()


def pattern(start, end):
    return bytes(((i * 7 + i // 4096) % 256) for i in range(start, end))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urlparse(self.path)
        query = {k: int(v[0]) for k, v in parse_qs(url.query).items()}
        parts = url.path.strip("/").split("/")
        rng = self.headers.get("Range", "-")
        with LOCK:
            LOG.append("%s %s" % (url.path, rng))
            count = SEEN.get(url.path, 0)
            SEEN[url.path] = count + 1
        if parts[0] == "log":
            body = ("\n".join(LOG) + "\n").encode()
            self.answer(200, body, len(body))
            return
        kind, size = parts[0], int(parts[1])
        start = 0
        if rng.startswith("bytes=") and kind != "norange":
            start = int(rng[6:].split("-")[0])
        if kind == "badrange" and start > 0:
            start = max(0, start - 10)  # not where the client asked
        after = query.get("after", size)
        if kind in ("norange", "badrange") and count > 0 and not (kind == "badrange" and start > 0):
            after = size
        self.send_response(206 if start > 0 else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size - start))
        if start > 0:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.end_headers()
        try:
            if kind == "trickle":
                n, ms = query.get("bytes", 1), query.get("ms", 1000)
                at = start
                while at < size:
                    self.wfile.write(pattern(at, min(size, at + n)))
                    self.wfile.flush()
                    at += n
                    time.sleep(ms / 1000.0)
                return
            end = min(size, start + after) if kind != "cut" else min(size, start + after)
            self.wfile.write(pattern(start, end))
            self.wfile.flush()
            if kind == "stall" and end < size:
                time.sleep(3600)
            if end < size:
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, code, body, length):
        self.send_response(code)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(body)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
