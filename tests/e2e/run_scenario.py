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
  closed_during_download
                    the window is closed while a slow download runs: the
                    program ends promptly (the time is printed) with status 0,
                    the temporary folder stays empty and no installer starts
  update_after_hand_over
                    the update service answers only after the splash page has
                    handed over by itself: the update is neither downloaded nor
                    installed, one "[updater]" line says so, the web app stays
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
CLOSE_WINDOW = os.path.join(SUPPORT, "close_window.py")
VERSION = "1.2.0"
AFTER_HAND_OVER = (f"[updater] update {VERSION} was found after the window had left the splash "
                   "page; it is not installed now and will be offered again at the next launch")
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


def start_service(args, log, package=None, signature=None, rate=0, answer_delay=0):
    command = [sys.executable, SERVICE, "--port", str(args.port),
               "--cert", os.path.join(args.ca, "server.pem"),
               "--key", os.path.join(args.ca, "server.key"), "--log", log]
    if package:
        command += ["--offer", VERSION, "--package", package, "--signature", signature]
    if rate:
        command += ["--rate", str(rate)]
    if answer_delay:
        command += ["--answer-delay", str(answer_delay)]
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


def main_window():
    """The id of the program's visible top-level window, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvan$"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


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
    elif args.scenario == "closed_during_download":
        package = make_package(work, record, size_pad=4 << 20)
        signature = sign(args.keys, package)
        rate = 200 << 10  # about twenty seconds for the whole package
    answer_delay = 0
    if args.scenario == "update_after_hand_over":
        package = make_package(work, record)
        signature = sign(args.keys, package)
        answer_delay = 12  # the splash page hands over by itself after 9 s

    service = start_service(args, log, package, signature, rate, answer_delay)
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
        elif args.scenario == "closed_during_download":
            asked = wait_for(lambda: first_request(log, lambda p: p.startswith("/packages/")), 30)
            check(asked is not None, "the package was never requested")
            window = wait_for(main_window, 10)
            check(window is not None, "no window to close")
            if asked is not None and window is not None:
                time.sleep(1.5)  # well into the download, which takes about twenty seconds
                check(program.poll() is None, "the program ended before the close")
                closed = time.monotonic()
                subprocess.run([sys.executable, CLOSE_WINDOW, window], check=True)
                try:
                    status = program.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    status = None
                after = time.monotonic() - closed
                print(f"the program ended {after:.3f} s after the close, status {status}",
                      flush=True)
                check(status == 0, f"exit status {status}")
                # Measured, with room for a loaded machine; it is well under a second.
                check(after < 5.0, f"the program ended {after:.3f} s after the close")
                time.sleep(1)  # an installer started at the last moment would show by now
                check(not os.path.exists(record), "the installer was started")
                left = os.listdir(os.path.join(work, "tmp"))
                check(left == [], f"left in the temporary folder: {left}")

        elif args.scenario == "update_after_hand_over":
            at = wait_for(lambda: first_request(log, web_app), 30)
            check(at is not None, "no hand-over to the web app")
            asked = first_request(log, lambda p: p.startswith("/api/updates/"))
            check(asked is not None, "the update service was never asked")
            if at is not None and asked is not None:
                check(at < asked + answer_delay,
                      f"the web app was requested {at - asked:.2f} s after the check, "
                      "not before the answer")
            updater = wait_for(
                lambda: [l for l in stderr_lines(work) if l.startswith("[updater]")], 30)
            check(updater == [AFTER_HAND_OVER], f"updater lines {updater}")
            time.sleep(1)
            check(first_request(log, lambda p: p.startswith("/packages/")) is None,
                  "the package was downloaded behind the web app")
            check(program.poll() is None, "the program ended")
            check(not os.path.exists(record), "the installer was started")
            check(os.listdir(os.path.join(work, "tmp")) == [], "files in the temporary folder")
            stop(program)
    finally:
        stop(program)
        stop(service)
    return 1 if FAILURES else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True,
                        choices=["nothing_offered", "update_installed", "bad_signature",
                                 "splash_progress", "closed_during_download",
                                 "update_after_hand_over"])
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
