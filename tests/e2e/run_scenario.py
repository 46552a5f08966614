#!/usr/bin/python3
"""Runs the real program once against the loopback demo service and checks
what a user (and the installer) would see.

Called by CTest; it re-runs itself inside a private mount namespace that
trusts the test CA (tests/support/with_test_ca.sh) and under Xvfb with its own
D-Bus session (tests/support/with_display.sh).

Scenarios:
  nothing_offered   the service answers 204: the web app is requested no sooner
                    than 1.6 s after start and within 3 s of the update check
                    (which the splash page's load starts), and standard error
                    stays empty
  update_installed  a ZIP holding a script installer: the script receives
                    /P /R /UPDATE /ARGS from $TMPDIR/Quorvan-1.2.0-updater-XXXXXX/
                    and the program ends with status 0
  bad_signature     the package does not match its signature: no launch, one
                    "[updater] The signature verification failed" line, hand-over
  splash_progress   a slow download: a screenshot of the splash mid-download
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUPPORT = os.path.join(ROOT, "tests", "support")
SERVICE = os.path.join(ROOT, "scripts", "demo", "demo_service.py")
VERSION = "1.2.0"
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, flush=True)


def wait_for(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def requests(log):
    """(unix time, path) of every request the service logged so far."""
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [(float(t), p) for t, p in (line.split(" ", 1) for line in f.read().splitlines())]


def first_request(log, wanted):
    return next((t for t, p in requests(log) if wanted(p)), None)


def web_app(path):
    return path == "/" or path.startswith("/?")


def make_package(work, record, size_pad=0):
    """A ZIP holding setup.exe, a shell script that records how it was started."""
    stage = os.path.join(work, "stage")
    os.makedirs(stage)
    installer = os.path.join(stage, "setup.exe")
    with open(installer, "w") as f:
        f.write("#!/bin/sh\n"
                f"printf '%s\\n' \"$0\" \"$*\" > '{record}.part'\n"
                f"mv '{record}.part' '{record}'\n")
    os.chmod(installer, 0o755)
    if size_pad:
        with open(os.path.join(stage, "payload.bin"), "wb") as f:
            f.write(os.urandom(size_pad))
    package = os.path.join(work, f"Quorvan-{VERSION}.zip")
    subprocess.run(["zip", "-q", "-X", "-0", package] + sorted(os.listdir(stage)), cwd=stage,
                   check=True)
    return package


def sign(keys, package, signed_bytes_from=None):
    """Signs the package (or, for a mismatch, another file) with the build's key."""
    source = signed_bytes_from or package
    signature = os.path.join(os.path.dirname(package), "package.minisig")
    subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "update.key"), "-m", source,
                    "-x", signature], check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return signature


def start_service(args, log, package=None, signature=None, rate=0):
    command = [sys.executable, SERVICE, "--port", str(args.port),
               "--cert", os.path.join(args.ca, "server.pem"),
               "--key", os.path.join(args.ca, "server.key"), "--log", log]
    if package:
        command += ["--offer", VERSION, "--package", package, "--signature", signature]
    if rate:
        command += ["--rate", str(rate)]
    service = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    ready = service.stdout.readline()
    if not ready.startswith("ready"):
        service.kill()
        sys.exit(f"the demo service did not start: {ready!r}")
    return service


def start_program(args, work):
    env = dict(os.environ)
    env["TMPDIR"] = os.path.join(work, "tmp")
    os.makedirs(env["TMPDIR"])
    env["HOME"] = os.path.join(work, "home")  # a fresh web view profile per run
    env["XDG_DATA_HOME"] = os.path.join(env["HOME"], "data")
    env["XDG_CACHE_HOME"] = os.path.join(env["HOME"], "cache")
    # The web engine keeps caches alive until exit on purpose.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    stderr = open(os.path.join(work, "stderr.txt"), "wb")
    started = time.time()
    program = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
    return program, started


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def stderr_lines(work):
    with open(os.path.join(work, "stderr.txt"), encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def scenario(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    log = os.path.join(work, "requests.log")
    record = os.path.join(work, "installer-ran.txt")
    package = signature = None
    rate = 0
    if args.scenario in ("update_installed", "bad_signature"):
        package = make_package(work, record)
        other = None
        if args.scenario == "bad_signature":
            other = os.path.join(work, "other.bin")
            with open(package, "rb") as f, open(other, "wb") as o:
                data = bytearray(f.read())
                data[-1] ^= 1
                o.write(data)
        signature = sign(args.keys, package, other)
    elif args.scenario == "splash_progress":
        package = make_package(work, record, size_pad=4 << 20)
        signature = sign(args.keys, package)
        rate = 400 << 10  # about ten seconds for the whole package

    service = start_service(args, log, package, signature, rate)
    program, started = start_program(args, work)
    try:
        if args.scenario == "nothing_offered":
            at = wait_for(lambda: first_request(log, web_app), 15)
            check(at is not None, "the web app was never requested")
            if at is not None:
                after = at - started
                print(f"web app requested {after:.2f} s after start", flush=True)
                check(after >= 1.6, f"web app requested {after:.2f} s after start")
                # The update task starts once the splash page has loaded, so the
                # check's request marks the page's start; the test build takes a
                # while to get there, which is not the hand-over's doing.
                asked = first_request(log, lambda p: p.startswith("/api/updates/"))
                check(asked is not None, "the update service was never asked")
                if asked is not None:
                    handover = at - asked
                    print(f"web app requested {handover:.2f} s after the update check",
                          flush=True)
                    check(handover <= 3.0,
                          f"web app requested {handover:.2f} s after the update check")
            check(program.poll() is None, "the program ended on its own")
            stop(program)
            check(stderr_lines(work) == [], f"standard error: {stderr_lines(work)}")

        elif args.scenario == "update_installed":
            try:
                status = program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                status = None
            check(status == 0, f"exit status {status}")
            ran = wait_for(lambda: os.path.exists(record), 10)
            check(ran, "the installer did not run")
            if ran:
                with open(record) as f:
                    path, arguments = f.read().splitlines()
                print(f"installer {path} ran with: {arguments}", flush=True)
                check(arguments == "/P /R /UPDATE /ARGS", f"installer arguments {arguments!r}")
                folder = re.escape(os.path.join(work, "tmp", f"Quorvan-{VERSION}-updater-"))
                check(re.fullmatch(folder + r"[A-Za-z0-9]{6}/setup\.exe", path),
                      f"installer path {path}")
            check(not [l for l in stderr_lines(work) if l.startswith("[updater]")],
                  f"standard error: {stderr_lines(work)}")

        elif args.scenario == "bad_signature":
            at = wait_for(lambda: first_request(log, web_app), 30)
            check(at is not None, "no hand-over to the web app")
            updater = [l for l in stderr_lines(work) if "[updater]" in l]
            check(updater == ["[updater] The signature verification failed"],
                  f"updater lines {updater}")
            check(program.poll() is None, "the program ended")
            stop(program)
            check(not os.path.exists(record), "the installer was started")

        elif args.scenario == "splash_progress":
            asked = wait_for(lambda: first_request(log, lambda p: p.startswith("/packages/")), 30)
            check(asked is not None, "the package was never requested")
            time.sleep(3.5)  # well into the download, which takes about ten seconds
            shot = os.path.join(work, "splash-mid-download.png")
            subprocess.run(["import", "-window", "root", shot], check=True)
            check(program.poll() is None, "the program ended during the download")
            stop(program)
            print(f"screenshot: {shot}", flush=True)
    finally:
        stop(program)
        stop(service)
    return 1 if FAILURES else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True,
                        choices=["nothing_offered", "update_installed", "bad_signature",
                                 "splash_progress"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    if not args.inner:
        command = ["bash", os.path.join(SUPPORT, "with_test_ca.sh"), args.ca,
                   "bash", os.path.join(SUPPORT, "with_display.sh"),
                   sys.executable, os.path.abspath(__file__), "--inner"] + sys.argv[1:]
        return subprocess.call(command)
    return scenario(args)


if __name__ == "__main__":
    sys.exit(main())
