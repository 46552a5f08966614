#!/usr/bin/python3
"""How long a failed update takes to put the previous version back, and how
much disk the kept previous version takes while the new one is on probation.

    /usr/bin/python3 bench/installers/rollback_time.py [--build build/windows-test]
                                              [--faults crash_before_main,...]

Runs the rollback scenarios of tests/installers/nsis/install_cycle.py (one
fresh Wine prefix each, as `ctest -L rollback` does) one after another and
prints, for each copy of 1.2.0 that fails on purpose, the time from its launch
by the watcher to 1.1.3 running again, and the bytes of 1.1.3 kept in
"previous" while the healthy 1.2.1 after it is on probation. The Windows test
build and the Linux test build (for the release tool) must be built. The scenarios need Debian's
Python (its pefile), so they run under /usr/bin/python3.
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FAULTS = ["crash_before_main", "exit_after_window", "crash_after_start_page", "hang"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "windows-test"))
    parser.add_argument("--host-build", default=os.path.join(ROOT, "build", "test"))
    parser.add_argument("--faults", default=",".join(FAULTS))
    args = parser.parse_args()
    installers = os.path.join(args.build, "tests", "installers")
    rows = []
    for fault in args.faults.split(","):
        done = subprocess.run(
            ["/usr/bin/python3",
             os.path.join(ROOT, "tests", "installers", "nsis", "install_cycle.py"),
             "--scenario", f"rollback_{fault}",
             "--installers", os.path.join(installers, "nsis", "installers"),
             "--release-tool", os.path.join(args.host_build, "tools", "release", "quorvan-release"),
             "--keys", os.path.join(installers, "keys"),
             "--prefix", os.path.join(args.build, "tests", "webview2", "standin-prefix"),
             "--ca", os.path.join(args.build, "test-ca"),
             "--work", os.path.join(installers, "nsis", "bench-runs")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        back = re.search(r"to 1\.1\.3 running again ([\d.]+) s", done.stdout)
        kept = re.search(r"extra disk while on probation (\d+) bytes", done.stdout)
        rows.append((fault, back.group(1) if back else "-", kept.group(1) if kept else "-",
                     "passed" if done.returncode == 0 else f"failed ({done.returncode})"))
    print("| 1.2.0 fails by | failed launch to 1.1.3 running again (s) "
          "| previous version kept while 1.2.1 is on probation (bytes) | scenario |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 0 if all(r[3] == "passed" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
