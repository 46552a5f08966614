#!/usr/bin/python3
"""Runs the real program once against the loopback demo service and checks
what a user (and the installer) would see.

Called by CTest; it re-runs itself inside a private network namespace with
only a loopback interface (tests/support/with_own_loopback.sh), a private
mount namespace that trusts the test CA (tests/support/with_test_ca.sh) and
under Xvfb with its own D-Bus session (tests/support/with_display.sh). The
program under test is built like the shipped one, with the service's address
compiled in; since every run has a loopback of its own, that address is free
in each run however many run at once on the machine.

Scenarios:
  nothing_offered   the service answers 204: the web app is requested after the
                    update check (which the splash page's load starts), no
                    sooner than 1.6 s after start and well before the page's own
                    fallback, and standard error stays empty
  update_installed  a ZIP holding a script installer: the script receives
                    /P /R /UPDATE /ARGS from $TMPDIR/Quorvan-1.2.0-updater-XXXXXX/
                    and the program ends with status 0
  bad_signature     the package does not match its signature: no launch, one
                    "[updater] The signature verification failed" line, hand-over
  splash_progress   a download slower than the page's fallback: the splash is
                    painted mid-download (screenshot kept), the web app is never
                    requested, the installer runs and the program ends with 0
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
# How long the sanitized program may take on a loaded machine to start, load
# the splash page and ask the update service; only an upper bound for waiting.
START_UP = 120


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


def splash_painted(shot):
    """Takes a screenshot; true once the window shows the splash's background at
    two corners its glows do not reach (the window is 1280x832 at 320,124)."""
    subprocess.run(["import", "-window", "root", shot], check=True)
    corners = subprocess.run(
        ["convert", shot, "-format", "%[hex:p{1597,126}]\\n%[hex:p{322,953}]\\n", "info:"],
        check=True, capture_output=True, text=True).stdout.split()
    return {c[:6] for c in corners} == {"0E1117"}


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
        rate = 256 << 10  # about sixteen seconds for the whole package

    service = start_service(args, log, package, signature, rate)
    program, started = start_program(args, work)
    try:
        if args.scenario == "nothing_offered":
            at = wait_for(lambda: first_request(log, web_app), START_UP)
            check(at is not None, "the web app was never requested")
            asked = first_request(log, lambda p: p.startswith("/api/updates/"))
            check(asked is not None, "the update service was never asked")
            if at is not None:
                # The page never hands over sooner than 1.6 s after its script
                # starts; the program's start is the latest event seen from here
                # that surely comes before that.
                after = at - started
                print(f"web app requested {after:.2f} s after start", flush=True)
                check(after >= 1.6, f"web app requested {after:.2f} s after start")
            if at is not None and asked is not None:
                check(asked < at, "the web app was requested before the update check")
                # The 204 answer hands over at once (or when the intro has
                # played); the page's own fallback comes 9 s after its start. A
                # loaded machine gets a generous margin that still tells the two
                # apart.
                handover = at - asked
                print(f"web app requested {handover:.2f} s after the update check", flush=True)
                check(handover <= 6.0,
                      f"web app requested {handover:.2f} s after the update check")
            check(program.poll() is None, "the program ended on its own")
            stop(program)
            check(stderr_lines(work) == [], f"standard error: {stderr_lines(work)}")

        elif args.scenario == "update_installed":
            try:
                status = program.wait(timeout=START_UP + 60)
            except subprocess.TimeoutExpired:
                status = None
            check(status == 0, f"exit status {status}")
            ran = wait_for(lambda: os.path.exists(record), 20)
            check(ran, "the installer did not run")
            if ran:
                with open(record) as f:
                    path, arguments = f.read().splitlines()
                print(f"installer {path} ran with: {arguments}", flush=True)
                check(arguments == "/P /R /UPDATE /ARGS", f"installer arguments {arguments!r}")
                folder = re.escape(os.path.join(work, "tmp", f"Quorvan-{VERSION}-updater-"))
                check(re.fullmatch(folder + r"[A-Za-z0-9]{6}/setup\.exe", path),
                      f"installer path {path}")
            asked = first_request(log, lambda p: p.startswith("/api/updates/"))
            fetched = first_request(log, lambda p: p.startswith("/packages/"))
            check(asked is not None and fetched is not None and asked < fetched,
                  f"update check at {asked}, package at {fetched}")
            check(first_request(log, web_app) is None, "the web app was requested")
            check(not [l for l in stderr_lines(work) if l.startswith("[updater]")],
                  f"standard error: {stderr_lines(work)}")

        elif args.scenario == "bad_signature":
            at = wait_for(lambda: first_request(log, web_app), START_UP + 30)
            check(at is not None, "no hand-over to the web app")
            fetched = first_request(log, lambda p: p.startswith("/packages/"))
            check(fetched is not None and at is not None and fetched < at,
                  f"package fetched at {fetched}, web app at {at}")
            updater = [l for l in stderr_lines(work) if "[updater]" in l]
            check(updater == ["[updater] The signature verification failed"],
                  f"updater lines {updater}")
            check(program.poll() is None, "the program ended")
            stop(program)
            check(not os.path.exists(record), "the installer was started")

        elif args.scenario == "splash_progress":
            asked = wait_for(lambda: first_request(log, lambda p: p.startswith("/packages/")), START_UP)
            check(asked is not None, "the package was never requested")
            shot = os.path.join(work, "splash-mid-download.png")
            painted = wait_for(lambda: splash_painted(shot), 20, step=0.2)
            check(painted, f"the splash is not painted mid-download: {shot}")
            # Taken mid-download: the installer had not run yet.
            check(not os.path.exists(record), "the download was over before the screenshot")
            check(program.poll() is None, "the program ended during the download")
            # The download outlasts the page's 9 s fallback; an announced update
            # holds the splash until it is installed.
            try:
                status = program.wait(timeout=START_UP + 60)
            except subprocess.TimeoutExpired:
                status = None
            check(status == 0, f"exit status {status} after the slow download")
            check(wait_for(lambda: os.path.exists(record), 20), "the installer did not run")
            check(first_request(log, web_app) is None,
                  "the web app was requested during the download")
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
        command = ["bash", os.path.join(SUPPORT, "with_own_loopback.sh"),
                   "bash", os.path.join(SUPPORT, "with_test_ca.sh"), args.ca,
                   "bash", os.path.join(SUPPORT, "with_display.sh"),
                   sys.executable, os.path.abspath(__file__), "--inner"] + sys.argv[1:]
        return subprocess.call(command)
    return scenario(args)


if __name__ == "__main__":
    sys.exit(main())
