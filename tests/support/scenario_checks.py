"""What the scenario scripts share, on Linux and under Wine: the checks they
report, waiting for a condition, ending what they started, and the isolation
they re-run themselves in.

    from scenario_checks import check, wait_for, FAILURES
    if not args.inner:
        return run_isolated(__file__, sys.argv[1:], args.ca)
    return run_scenario(SCENARIOS[args.scenario], run)
"""

import os
import signal
import subprocess
import sys
import time

SUPPORT = os.path.dirname(os.path.abspath(__file__))

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, flush=True)
    return condition


def wait_for(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def run_isolated(script, arguments, ca, display=True):
    """Runs the script again with --inner inside a network namespace with only
    a loopback interface, a mount namespace that trusts the test CA and, with
    a display, under Xvfb with its own D-Bus session; returns its status."""
    command = ["bash", os.path.join(SUPPORT, "with_own_loopback.sh"),
               "bash", os.path.join(SUPPORT, "with_test_ca.sh"), ca]
    if display:
        command += ["bash", os.path.join(SUPPORT, "with_display.sh")]
    command += [sys.executable, os.path.abspath(script), "--inner"] + list(arguments)
    return subprocess.call(command)


def stop_process(process):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_scenario(scenario, run):
    """Runs the scenario, then run.finish() whatever happened; the status to
    exit with."""
    try:
        scenario(run)
    finally:
        run.finish()
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", flush=True)
    return 1 if FAILURES else 0
