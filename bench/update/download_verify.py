#!/usr/bin/python3
"""Times the updater's download + verify path against curl and minisign.

    python3 bench/update/download_verify.py PATH/TO/download_verify_driver [--mib 256] [--runs 3]

Serves one installer of --mib MiB with a prehashed ("ED") minisign signature
from the loopback demo service and, in one run, measures:

  curl             curl -s -o /dev/null URL
  curl + minisign  curl -s -o FILE URL, then minisign -V on FILE
  quorvan          the driver: download into memory, digest while the chunks
                   arrive, one Ed25519 check at the end

Wall time is the median of --runs; peak RSS is the largest of the runs, read
from the kernel's accounting of each child (wait4). Everything runs inside a
private mount namespace that trusts a throwaway CA, as the tests do.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(command):
    """Runs the command; returns (seconds, peak RSS in MiB)."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return elapsed, usage.ru_maxrss / 1024


def measure(name, steps, runs):
    times, peaks = [], []
    for _ in range(runs):
        total, peak = 0.0, 0.0
        for step in steps:
            seconds, rss = timed(step)
            total += seconds
            peak = max(peak, rss)
        times.append(total)
        peaks.append(peak)
    return name, statistics.median(times), max(peaks)


def inner(args):
    work = args.work
    package = os.path.join(work, "Quorvan-9.9.9-installer.exe")
    with open(package, "wb") as f:
        f.write(b"MZ")
        remaining = (args.mib << 20) - 2
        while remaining:
            piece = min(remaining, 16 << 20)
            f.write(os.urandom(piece))
            remaining -= piece
    pub, sec, sig = (os.path.join(work, n) for n in ("bench.pub", "bench.key", "package.minisig"))
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["minisign", "-S", "-s", sec, "-m", package, "-x", sig], check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    service = subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "scripts", "demo", "demo_service.py"),
         "--port", "0", "--cert", os.path.join(work, "ca", "server.pem"),
         "--key", os.path.join(work, "ca", "server.key"),
         "--offer", "9.9.9", "--package", package, "--signature", sig],
        stdout=subprocess.PIPE, text=True)
    try:
        # "ready <port>": the service took a free port of its own choosing.
        ready = service.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "ready":
            sys.exit("the demo service did not start")
        url = f"https://127.0.0.1:{ready[1]}/packages/{os.path.basename(package)}"
        copy = os.path.join(work, "copy.exe")
        rows = [
            measure("curl", [["curl", "-s", "-f", "-o", "/dev/null", url]], args.runs),
            measure("curl + minisign",
                    [["curl", "-s", "-f", "-o", copy, url],
                     ["minisign", "-V", "-q", "-p", pub, "-m", copy, "-x", sig]], args.runs),
            measure("quorvan download + verify", [[args.driver, url, sig, pub]], args.runs),
        ]
    finally:
        service.terminate()
        service.wait()
    curl_time = rows[0][1]
    size_mib = args.mib
    print(f"\npackage {size_mib} MiB, ED signature, loopback HTTPS, median of {args.runs}\n")
    print(f"{'path':<28}{'seconds':>9}{'x curl':>9}{'peak RSS MiB':>14}")
    for name, seconds, rss in rows:
        print(f"{name:<28}{seconds:>9.3f}{seconds / curl_time:>9.2f}{rss:>14.1f}")
    ours = rows[2]
    rss_limit = 1.1 * size_mib + 64
    print(f"\ntargets: time <= 1.15 x curl ({'met' if ours[1] <= 1.15 * curl_time else 'MISSED'}), "
          f"peak RSS <= 1.1 x package + 64 MiB = {rss_limit:.0f} MiB "
          f"({'met' if ours[2] <= rss_limit else 'MISSED'})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.work:
        return inner(args)
    work = tempfile.mkdtemp(prefix="quorvan-bench-")
    try:
        subprocess.run(["bash", os.path.join(ROOT, "tests", "support", "make_test_ca.sh"),
                        os.path.join(work, "ca")], check=True)
        return subprocess.call(
            ["bash", os.path.join(ROOT, "tests", "support", "with_test_ca.sh"),
             os.path.join(work, "ca"), sys.executable, os.path.abspath(__file__),
             os.path.abspath(args.driver), "--mib", str(args.mib), "--runs", str(args.runs),
             "--work", work])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
