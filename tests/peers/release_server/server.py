"""The release host: serves a folder over HTTPS (release lists, artefacts, their signatures).

A file's signature (its path + ".minisig") is made with the server's key on request unless
the folder holds one. A file `<path>.route` beside a served file changes how it is answered,
one word and its argument:
  trickle <seconds>   the head at once, then the body one byte at a time over that many seconds
  drop                the full length declared, half the body sent, then the connection closed
  chunked             the body in chunks, without a declared length
  redirect <location> 302 to the location
  status <code>       that status, the file as its body
  type <content type> that content type
A missing file answers 404 with the body "ENOENT: no such file"."""
import os
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .signing import SigningKey

MISSING = b"ENOENT: no such file"


class ReleaseHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "release_server"
    # The head and the body go out as separate writes: without this the body waits for the
    # client's delayed acknowledgement of the head, as no web server of a release host lets it.
    disable_nagle_algorithm = True

    def setup(self):
        self.request.do_handshake()  # in the handler's thread, so a slow client holds up no other
        super().setup()

    def log_message(self, format, *args):  # the tests read standard error for their own lines
        pass

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        file = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not file.startswith(self.server.root + os.sep):
            return self.answer(404, MISSING, "text/plain")
        route = self.route_of(file)
        word, _, argument = route.partition(" ")
        if word == "redirect":
            return self.answer(302, b"", "text/plain", {"Location": argument})
        body = self.body_of(file)
        if body is None:
            return self.answer(404, MISSING, "text/plain")
        content_type = argument if word == "type" else \
            "application/json" if file.endswith(".json") else "application/octet-stream"
        status = int(argument) if word == "status" else 200
        if word == "chunked":
            return self.chunked(body, content_type)
        if word == "drop":
            self.head(status, len(body), content_type)
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if word == "trickle":
            self.head(status, len(body), content_type)
            pause = float(argument) / max(len(body), 1)
            for byte in body:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(pause)
            return
        self.answer(status, body, content_type)

    def route_of(self, file):
        try:
            with open(file + ".route", encoding="utf-8") as route:
                return route.readline().strip()
        except OSError:
            return ""

    def body_of(self, file):
        if os.path.isfile(file):
            with open(file, "rb") as served:
                return served.read()
        artefact = file.removesuffix(".minisig")
        if artefact != file and os.path.isfile(artefact):
            with open(artefact, "rb") as served:
                return self.server.key.sign(served.read(), os.path.basename(artefact)).encode()
        return None

    def head(self, status, length, content_type, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()

    def answer(self, status, body, content_type, extra=None):
        self.head(status, len(body), content_type, extra)
        self.wfile.write(body)

    def chunked(self, body, content_type):
        self.head(200, None, content_type, {"Transfer-Encoding": "chunked"})
        step = max(len(body) // 3, 1)
        for at in range(0, len(body), step):
            piece = body[at:at + step]
            self.wfile.write(f"{len(piece):x}\r\n".encode() + piece + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")


class ReleaseServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root: str, context: ssl.SSLContext, key: SigningKey):
        super().__init__(("127.0.0.1", 0), ReleaseHandler)
        self.root = os.path.realpath(root)
        self.key = key
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a client that refused the certificate or went away mid-answer

    def serve_in_background(self) -> threading.Thread:
        thread = threading.Thread(target=self.serve_forever, daemon=True)
        thread.start()
        return thread
