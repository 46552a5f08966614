#!/usr/bin/python3
"""Runs Linux tools for a Windows test program under Wine, which cannot start
Linux programs itself (the test servers, minisign, zip, node).

    host_services.py --ready FILE

Listens on 127.0.0.1 on a free port and, once it accepts connections, writes
"PORT TOKEN" to FILE (created 0600). Every connection carries one request, a
JSON object on one line, and gets one JSON line back. A request without the
token is refused: the port is open to every local user for as long as the
tests run.

    {"token": T, "run": [argv...], "cwd": DIR, "stdin": TEXT}
        runs the command to its end
        -> {"status": N, "stdout": TEXT, "stderr": TEXT}
           (N is the exit status, or -signal)
    {"token": T, "start": [argv...], "cwd": DIR}
        starts the command in the background, reads the first line of its
        standard output (what the test servers print once they listen)
        -> {"id": ID, "line": TEXT}
    {"token": T, "stop": ID}
        kills the command and its process group, waits for it
        -> {"status": N}
Any failure -> {"error": TEXT}.

Ends on SIGTERM or SIGINT, killing what it started.
"""

import argparse
import json
import os
import secrets
import signal
import socketserver
import subprocess
import sys
import threading


class Services(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, token):
        super().__init__(("127.0.0.1", 0), Connection)
        self.token = token
        self.lock = threading.Lock()
        self.started = {}
        self.next_id = 1

    def stop_all(self):
        with self.lock:
            processes = list(self.started.values())
            self.started.clear()
        for process in processes:
            end(process)


def end(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return process.wait()


def drain(stream):
    # The rest of a background command's output, read so it never blocks on
    # a full pipe.
    for _ in iter(lambda: stream.read(65536), b""):
        pass


def text(data):
    return data.decode("utf-8", errors="replace")


class Connection(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            request = json.loads(self.rfile.readline(1 << 24))
            if not secrets.compare_digest(str(request.get("token", "")), self.server.token):
                reply = {"error": "wrong token"}
            else:
                reply = self.serve(request)
        except Exception as error:  # the test shows it; the service goes on
            reply = {"error": "%s: %s" % (type(error).__name__, error)}
        self.wfile.write((json.dumps(reply) + "\n").encode("utf-8"))

    def serve(self, request):
        cwd = request.get("cwd") or None
        if "run" in request:
            done = subprocess.run(request["run"], cwd=cwd,
                                  input=request.get("stdin", "").encode("utf-8"),
                                  capture_output=True, start_new_session=True)
            return {"status": done.returncode, "stdout": text(done.stdout),
                    "stderr": text(done.stderr)}
        if "start" in request:
            process = subprocess.Popen(request["start"], cwd=cwd, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, start_new_session=True)
            with self.server.lock:
                ident = self.server.next_id
                self.server.next_id += 1
                self.server.started[ident] = process
            line = process.stdout.readline()
            threading.Thread(target=drain, args=(process.stdout,), daemon=True).start()
            return {"id": ident, "line": text(line).rstrip("\n")}
        if "stop" in request:
            with self.server.lock:
                process = self.server.started.pop(request["stop"], None)
            if process is None:
                return {"error": "no such command: %s" % request["stop"]}
            return {"status": end(process)}
        return {"error": "unknown request"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    token = secrets.token_hex(16)
    services = Services(token)

    def finish(signum, frame):
        services.stop_all()
        os._exit(0)

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGINT, finish)
    descriptor = os.open(args.ready + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as ready:
        ready.write("%d %s\n" % (services.server_address[1], token))
    os.rename(args.ready + ".tmp", args.ready)
    try:
        services.serve_forever()
    finally:
        services.stop_all()


if __name__ == "__main__":
    sys.exit(main())
