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
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUPPORT = os.path.join(ROOT, "tests", "support")
sys.path.insert(0, SUPPORT)
import scenario_checks  # noqa: E402
from scenario_checks import check, FAILURES  # noqa: E402
SERVICE = os.path.join(ROOT, "scripts", "demo", "demo_service.py")
CLOSE_WINDOW = os.path.join(SUPPORT, "close_window.py")
VERSION = "1.2.0"
AFTER_HAND_OVER = (f"[updater] update {VERSION} was found after the window had left the splash "
                   "page; it is not installed now and will be offered again at the next launch")
# How long the sanitized program may take on a loaded machine to start, load
# the splash page and ask the update service; only an upper bound for waiting.
START_UP = 120


def wait_for(predicate, timeout, step=0.05):
    return scenario_checks.wait_for(predicate, timeout, step)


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


stop = scenario_checks.stop_process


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
        rate = 256 << 10  # about sixteen seconds for the whole package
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
        elif args.scenario == "closed_during_download":
            asked = wait_for(lambda: first_request(log, lambda p: p.startswith("/packages/")),
                             START_UP)
            check(asked is not None, "the package was never requested")
            window = wait_for(main_window, 30)
            check(window is not None, "no window to close")
            if asked is not None and window is not None:
                time.sleep(1.5)  # well into the download, which takes about twenty seconds
                check(program.poll() is None, "the program ended before the close")
                closed = time.monotonic()
                subprocess.run([sys.executable, CLOSE_WINDOW, window], check=True)
                task_ended = None
                while program.poll() is None and time.monotonic() - closed < 30:
                    if task_ended is None and any(l.startswith("[updater]")
                                                  for l in stderr_lines(work)):
                        task_ended = time.monotonic() - closed
                    time.sleep(0.01)
                status = program.poll()
                after = time.monotonic() - closed
                if task_ended is not None:
                    print(f"the update task ended {task_ended:.3f} s after the close",
                          flush=True)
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
            at = wait_for(lambda: first_request(log, web_app), START_UP)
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
        return scenario_checks.run_isolated(__file__, sys.argv[1:], args.ca)
    return scenario(args)


if __name__ == "__main__":
    sys.exit(main())
