#!/usr/bin/python3
"""A stand-in for the maker's services, on loopback, over HTTPS.

One server answers both roles the program talks to:

  GET /                          the web app: a placeholder page
  GET /api/updates/desktop/...   the update service: 204 (nothing offered), or a
                                 manifest offering --offer VERSION
  GET /packages/<name>           the offered package, optionally throttled

With --folder DIR it serves a folder as published by quorvan-release instead:
every /api/updates/desktop/windows/x86_64/* is answered with DIR/latest.json
(204 while there is none), and GET /<name> serves the plain file DIR/<name>
(no subfolders, no hidden files).

Usage:
  demo_service.py --port 8443 --cert server.pem --key server.key
                  [--offer 1.2.0 --package FILE --signature FILE.minisig]
                  [--folder DIR]
                  [--rate BYTES_PER_SECOND] [--answer-delay SECONDS] [--log FILE]

--answer-delay makes the update service wait before it answers, as a slow
service would.

--log appends "<unix time> <path>" for every request, so a caller can tell
when the program reached which address. The line "ready <port>" on standard
output says the server is listening (--port 0 picks a free port).
"""

import argparse
import base64
import http.server
import json
import os
import re
import ssl
import stat
import sys
import threading
import time
import urllib.parse

PAGE = """<!doctype html>
<html lang="it"><head><meta charset="utf-8"><title>Quorvan (demo)</title>
<style>
 html,body{margin:0;height:100%;background:#0E1117;color:#E8EEFC;
  font-family:-apple-system,"Segoe UI",Roboto,system-ui,sans-serif}
 main{height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:12px}
 h1{margin:0;font-size:30px;background:linear-gradient(135deg,#3DDC84,#2BB0FF 50%,#216BDB);
  -webkit-background-clip:text;background-clip:text;color:transparent}
 p{margin:0;color:#94A3B8}
</style></head>
<body><main><h1>Quorvan</h1>
<p>La tua bacheca di prova: questa pagina viene dal servizio dimostrativo locale.</p>
</main></body></html>
"""


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8443)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--offer", help="version to offer")
    parser.add_argument("--package", help="package file served for the offer")
    parser.add_argument("--signature", help="minisign signature file of the package")
    parser.add_argument("--folder", help="folder published by quorvan-release")
    parser.add_argument("--rate", type=int, default=0, help="bytes per second, 0 = unthrottled")
    parser.add_argument("--answer-delay", type=float, default=0,
                        help="seconds the update service waits before answering")
    parser.add_argument("--log", help="file that receives one line per request")
    args = parser.parse_args()
    if args.offer and not (args.package and args.signature):
        parser.error("--offer needs --package and --signature")
    return args


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "demo-service"

    def log_message(self, fmt, *args):  # the log file is our record, not stderr
        pass

    def record(self):
        log = self.server.options.log
        if log:
            with self.server.log_lock, open(log, "a") as out:
                out.write(f"{time.time():.3f} {self.path}\n")

    def send_body(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True  # the program went away mid-answer

    def answer(self):
        options = self.server.options
        if options.folder and self.answer_from_folder(options):
            return
        if self.path.startswith("/api/updates/desktop/"):
            time.sleep(options.answer_delay)
            if not options.offer:
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            # The package is offered under the name the client reached us by:
            # a Windows client checks the certificate by name, not by address.
            host = self.headers.get("Host", "")
            if not re.fullmatch(r"[A-Za-z0-9.\-]+(:[0-9]+)?|\[[0-9A-Fa-f:.]+\](:[0-9]+)?", host):
                host = f"127.0.0.1:{self.server.server_address[1]}"
            origin = f"https://{host}"
            name = os.path.basename(options.package)
            with open(options.signature, "rb") as sig:
                signature = base64.b64encode(sig.read()).decode()
            manifest = {
                "version": options.offer,
                "notes": "Aggiornamento dimostrativo",
                "pub_date": "2024-01-01T00:00:00Z",
                "platforms": {"windows-x86_64": {"url": f"{origin}/packages/{name}",
                                                 "signature": signature}},
            }
            self.send_body(200, "application/json", json.dumps(manifest).encode())
        elif options.offer and self.path == "/packages/" + os.path.basename(options.package):
            self.send_package(options.package, options.rate)
        elif self.path in ("/", "/index.html") or self.path.startswith("/?"):
            self.send_body(200, "text/html; charset=utf-8", PAGE.encode())
        else:
            self.send_body(404, "text/plain", b"not found\n")

    def answer_from_folder(self, options):
        """Answers what the folder holds; False leaves the request to the rest."""
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/api/updates/desktop/windows/x86_64/"):
            time.sleep(options.answer_delay)
            latest = os.path.join(options.folder, "latest.json")
            if not os.path.isfile(latest):
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            with open(latest, "rb") as answer:
                self.send_body(200, "application/json", answer.read())
            return True
        # Only a plain file right in the folder: no way out of it, nothing
        # hidden; anything else is left to the other answers (a 404 mostly).
        name = urllib.parse.unquote(path[1:])
        if not name or any(c in name for c in "/\\\0") or name.startswith("."):
            return False
        file = os.path.join(options.folder, name)
        try:
            plain = stat.S_ISREG(os.lstat(file).st_mode)
        except OSError:
            plain = False
        if plain:
            self.send_package(file, options.rate)
        return plain

    def send_package(self, path, rate):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        step = max(1, rate // 20) if rate else 1 << 20
        started = time.monotonic()
        sent = 0
        with open(path, "rb") as package:
            while chunk := package.read(step):
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
                if rate:
                    ahead = sent / rate - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)


def main():
    options = parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    server.options = options
    server.log_lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"ready {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
