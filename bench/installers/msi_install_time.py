#!/usr/bin/python3
"""How big the MSI package is beside the program, and how long msiexec takes
under Wine to install it, to upgrade it and to remove it.

    python3 bench/installers/msi_install_time.py --packages DIR --prefix PREFIX
                                                 [--program EXE ...] [--runs 5]

DIR holds Quorvan-1.1.3.msi and Quorvan-1.2.0.msi (the Windows test build
makes them in build/windows-test/tests/installers/msi/packages); PREFIX is a
Wine prefix made by wineboot (the stand-in tests' one is
build/windows-test/tests/webview2/standin-prefix). Each --program is an
executable whose size is printed beside the packages' (the shipped pair is
build/windows/quorvan.exe and build/windows/installers/Quorvan-<v>.msi: give
both with --program and --package).

Every run copies the prefix and starts its Wine session first, so the times are
msiexec's own: /i 1.1.3 /qn (install), /i 1.2.0 /qn over it (upgrade), and
/x 1.2.0 /qn (remove). The median and the spread of --runs are printed.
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
WINE_RUN = os.path.join(ROOT, "tests", "support", "wine_run.sh")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(env, *command):
    done = subprocess.run(["bash", WINE_RUN] + list(command), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def timed_msiexec(env, *arguments):
    started = time.monotonic()
    status, out = wine(env, "msiexec.exe", *arguments)
    elapsed = time.monotonic() - started
    if status != 0:
        sys.exit(f"msiexec {' '.join(arguments)} ended with {status}: {out}")
    return elapsed


def one_run(prefix, old, new):
    with tempfile.TemporaryDirectory(prefix="msi-bench-") as work:
        copy = os.path.join(work, "prefix")
        subprocess.run(["cp", "-a", prefix, copy], check=True)
        env = dict(os.environ, QUORVAN_WINEPREFIX=copy, WINEDLLOVERRIDES="winedbg.exe=d")
        try:
            # The session's services start with its first program: not ours to time.
            for _ in range(3):
                status, out = wine(env, "cmd.exe", "/c", "exit")
                if status == 0:
                    break
            return (timed_msiexec(env, "/i", windows_path(old), "/qn"),
                    timed_msiexec(env, "/i", windows_path(new), "/qn"),
                    timed_msiexec(env, "/x", windows_path(new), "/qn"))
        finally:
            subprocess.run(["bash", WINE_RUN, "--stop", work], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def size(path):
    return f"{os.path.getsize(path) / (1 << 20):8.2f} MiB  {path}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packages", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--package", action="append", default=[])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    old = os.path.join(args.packages, "Quorvan-1.1.3.msi")
    new = os.path.join(args.packages, "Quorvan-1.2.0.msi")

    print("sizes:")
    for path in args.program + args.package + [old, new]:
        print("  " + size(path))

    runs = [one_run(args.prefix, old, new) for _ in range(args.runs)]
    print(f"msiexec under Wine, {args.runs} runs (median, min-max):")
    for index, name in enumerate(("install 1.1.3", "upgrade to 1.2.0", "remove 1.2.0")):
        times = [run[index] for run in runs]
        print(f"  {name:18} {statistics.median(times):6.2f} s  "
              f"({min(times):.2f}-{max(times):.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
