#!/usr/bin/python3
"""A scripted HTTPS (or plain HTTP) server on 127.0.0.1 for tests.

Usage:
    https_server.py --routes ROUTES.json [--cert CERT.pem --key KEY.pem | --plain]
                    [--log LOG.jsonl] [--port N]

When it is listening it prints its port number and a line feed on standard
output (and flushes), so a test can start it, read one line and connect.
It serves until it is killed. Certificates come from
tests/support/make_test_ca.sh (server.pem / server.key); the test trusts the
CA through tests/support/with_test_ca.sh.

ROUTES.json is read again for every request, so a test may rewrite it between
requests. It is one JSON object mapping a request target to a response:
the target with its query ("/a?x=1") is looked up first, then the path alone,
then "*". A target that matches nothing gets 404. A response is an object:

    "status":   int, default 200 (302 when "redirect" is given)
    "reason":   text of the status line, default the standard phrase
    "headers":  [[name, value], ...] sent in this order (or an object)
    "body":     text (UTF-8), or "body_base64": base64, or "body_file": path
    "redirect": value of a Location header
    "delay_ms": wait this long before sending anything
    "content_length": "auto" (default: the body's length), "none" (no
                Content-Length; the connection closes after the body), or
                any text to send as the header's value verbatim
    "chunked":  true sends the body with Transfer-Encoding: chunked (and
                the Content-Length only if "content_length" gives its text)
    "truncate_at": send only this many bytes of the body, then close
                (Content-Length still announces the whole body)
    "chunk_size", "chunk_delay_ms": send the body in pieces with a pause
                between them
    "stall_after": send this many bytes of the body, then go silent (the
                connection stays open until the client gives up)

Built-in target: "/__redirect/N/REST" answers 302 to "/__redirect/N-1/REST"
and, at 1, to "/REST" on the same server, so N redirects precede REST (N = 0
answers as REST itself).

CONNECT host:port makes the server a tunnelling proxy (serve it with --plain):
it answers 200 and relays bytes both ways, to loopback hosts only (403 for
any other).

With --log every request appends one JSON line to LOG.jsonl:
    {"method": ..., "target": ..., "headers": [[name, value], ...]}
"""

import argparse
import base64
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or hang up are part of the tests.
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvanTestServer"
    sys_version = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.log_request_line()
        route = self.find_route()
        try:
            self.answer(route)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_POST = do_GET
    do_HEAD = do_GET

    def do_CONNECT(self):
        self.log_request_line()
        host, _, port = self.path.rpartition(":")
        host = host.strip("[]")
        if host not in ("127.0.0.1", "localhost", "::1") or not port.isdigit():
            self.send_error(403)
            return
        try:
            upstream = socket.create_connection((host, int(port)))
        except OSError:
            self.send_error(502)
            return
        self.send_response_only(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        relay = threading.Thread(target=pump, args=(upstream, self.connection), daemon=True)
        relay.start()
        pump(self.connection, upstream)
        relay.join()
        upstream.close()
        self.close_connection = True

    def log_request_line(self):
        log = self.server.log_path
        if not log:
            return
        entry = {"method": self.command, "target": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()]}
        with self.server.log_lock, open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def find_route(self):
        target = self.path
        # The absolute form ("https://host:port/a"), which some clients send
        # through a proxy tunnel, names the same resource (RFC 9112, 3.2.2).
        for scheme in ("http://", "https://"):
            if target.startswith(scheme):
                slash = target.find("/", len(scheme))
                target = target[slash:] if slash >= 0 else "/"
        if target.startswith("/__redirect/"):
            parts = target.split("/", 3)
            count = int(parts[2])
            rest = "/" + (parts[3] if len(parts) > 3 else "")
            if count == 1:
                return {"redirect": rest}
            if count > 1:
                return {"redirect": "/__redirect/%d%s" % (count - 1, rest)}
            target = rest
        with open(self.server.routes_path, encoding="utf-8") as f:
            routes = json.load(f)
        path = target.split("?", 1)[0]
        for key in (target, path, "*"):
            if key in routes:
                return routes[key]
        return {"status": 404, "body": "not found"}

    def answer(self, route):
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000)
        body = route_body(route)
        status = route.get("status", 302 if "redirect" in route else 200)
        self.send_response_only(status, route.get("reason"))
        headers = route.get("headers", [])
        headers = list(headers.items() if isinstance(headers, dict) else headers)
        if "redirect" in route:
            headers.append(["Location", route["redirect"]])
        length = route.get("content_length", "auto")
        chunked = route.get("chunked", False)
        if chunked:
            headers.append(["Transfer-Encoding", "chunked"])
            if length not in ("auto", "none"):
                headers.append(["Content-Length", str(length)])
        elif length == "auto":
            headers.append(["Content-Length", str(len(body))])
        elif length == "none":
            self.close_connection = True
            headers.append(["Connection", "close"])
        else:
            headers.append(["Content-Length", str(length)])
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return

        if "truncate_at" in route:
            body = body[: route["truncate_at"]]
            self.close_connection = True
        stall_after = route.get("stall_after")
        if stall_after is not None:
            body = body[:stall_after]
        size = route.get("chunk_size") or max(len(body), 1)
        pause = route.get("chunk_delay_ms", 0) / 1000
        for start in range(0, len(body), size):
            piece = body[start:start + size]
            if chunked:
                piece = b"%x\r\n%s\r\n" % (len(piece), piece)
            self.wfile.write(piece)
            self.wfile.flush()
            if pause and start + size < len(body):
                time.sleep(pause)
        if stall_after is not None:
            # Silent but open: the client must give up on its own.
            self.server.stop.wait()
            self.close_connection = True
            return
        if chunked and "truncate_at" not in route:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def route_body(route):
    if "body_base64" in route:
        return base64.b64decode(route["body_base64"])
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    return route.get("body", "").encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description="Scripted HTTPS server for tests")
    parser.add_argument("--routes", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true", help="serve plain HTTP")
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.routes_path = args.routes
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.stop = threading.Event()
    if not args.plain:
        if not (args.cert and args.key):
            parser.error("--cert and --key are required unless --plain is given")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    finally:
        server.stop.set()
        os._exit(0)


if __name__ == "__main__":
    main()
