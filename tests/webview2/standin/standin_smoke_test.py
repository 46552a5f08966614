#!/usr/bin/python3
"""The stand-in WebView2 runtime keeps its contract without our program.

standin_probe.exe and the stand-in WebView2Loader.dll are copied into a work
folder and the probe is run there under Wine (under tests/support/
with_display.sh, for the probe's window), with a script that posts a web
message, starts a navigation the probe cancels, and then tells the probe to
finish: a call from another thread, one Release too many, everything else
released. The log must show the documented order of a navigation whose
document the probe answers through a deferral, the answer's SHA-256, each
completion and event after the call that caused it, exactly the two planted
errors, and nothing alive at the exit.

    standin_smoke_test.py --probe PROBE.exe --dll WebView2Loader.dll --work DIR
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
WINE_RUN = os.path.join(ROOT, "tests", "support", "wine_run.sh")
sys.path.insert(0, HERE)
import standin_log  # noqa: E402

# What the probe answers its first page with (standin_probe.cpp).
BODY = b"<!doctype html><title>probe</title><p>answered by the probe</p>"
START = "https://probe.invalid/start.html"
CANCELLED = "https://elsewhere.invalid/cancel-me"
SCRIPT = [
    {"delay_ms": 0, "event": "web_message", "json": '{"hello":"probe"}', "frame": None},
    {"delay_ms": 120, "event": "navigate", "uri": CANCELLED, "user_initiated": True},
    {"delay_ms": 50, "event": "web_message", "json": '{"probe":"finish"}'},
    {"delay_ms": 0, "event": "end"},
]
DOCUMENT = "COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT"
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def position(records, predicate, after=-1, what=""):
    """Index of the first record after `after` that matches; -1 if none."""
    for index in range(after + 1, len(records)):
        if predicate(records[index]):
            return index
    FAILURES.append(f"not found after record {after}: {what}")
    return -1


def is_event(name, **fields):
    return lambda r: r.get("event") == name and all(r.get(k) == v for k, v in fields.items())


def is_call(name, **fields):
    return lambda r: r.get("call") == name and all(r.get(k) == v for k, v in fields.items())


def in_order(records, steps):
    """Each (description, predicate) found after the one before."""
    at = -1
    found = []
    for what, predicate in steps:
        at = position(records, predicate, at, what)
        if at < 0:
            break
        found.append(records[at])
    return found


def run_probe(probe, dll, prefix, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    own_prefix = os.path.join(work, "wine-prefix")
    subprocess.run(["cp", "-a", prefix, own_prefix], check=True)
    exe = os.path.join(work, "standin_probe.exe")
    shutil.copy(probe, exe)
    shutil.copy(dll, os.path.join(work, "WebView2Loader.dll"))
    log = os.path.join(work, "standin.log")
    script = os.path.join(work, "script.jsonl")
    standin_log.write_script(script, SCRIPT)
    env = dict(os.environ,
               QUORVAN_WINEPREFIX=own_prefix,
               # A crash ends the probe instead of waiting in Wine's debugger.
               WINEDLLOVERRIDES="winedbg.exe=d",
               QUORVAN_STANDIN_LOG=standin_log.windows_path(log),
               QUORVAN_STANDIN_SCRIPT=standin_log.windows_path(script))
    started = time.time() * 1000
    try:
        result = subprocess.run(["bash", WINE_RUN, exe], env=env, capture_output=True, text=True,
                                timeout=240)
    finally:
        subprocess.run(["bash", WINE_RUN, "--stop", work], env=env)
        # Several hundred megabytes; a run keeping one per test has filled a
        # CI machine's disk.
        if os.environ.get("QUORVAN_KEEP_WINE_PREFIX") != "1":
            shutil.rmtree(own_prefix, ignore_errors=True)
    ended = time.time() * 1000
    print(result.stdout, end="")
    print(result.stderr, end="", file=sys.stderr)
    return result, standin_log.read(log), started, ended


def check_probe(result):
    check(result.returncode == 0, f"the probe ended with {result.returncode}")
    check("probe: handlers run inside calls: 0" in result.stdout,
          "the probe saw a handler run inside a call into the runtime")


def check_contract(records):
    failures = standin_log.contract_failures(records)
    planted = [
        lambda r: (r.get("error") == "RPC_E_WRONG_THREAD" and r.get("call") == "put_IsVisible"
                   and r.get("object") == "Controller" and r.get("thread") == "other"),
        lambda r: r.get("error") == "over_release" and r.get("object") == "Settings",
    ]
    errors = [r for r in records if "error" in r]
    for predicate in planted:
        matching = [r for r in errors if predicate(r)]
        check(len(matching) == 1, f"a planted error is recorded {len(matching)} times")
    def is_planted(failure):
        return failure.startswith("error: ") and any(
            p(json.loads(failure[len("error: "):])) for p in planted)

    unexpected = [f for f in failures if not is_planted(f)]
    check(not unexpected, "contract failures besides the planted ones:\n  " +
          "\n  ".join(unexpected))
    exit_record = records[-1] if records else {}
    check(exit_record.get("event") == "exit", "the exit record is not the last line")
    check(exit_record.get("alive") == [] and exit_record.get("handlers") == [],
          f"objects or handlers left at exit: {json.dumps(exit_record)}")


def check_times_and_threads(records, started, ended):
    times = [r["t"] for r in records]
    check(times == sorted(times), "the records' times go backwards")
    check(all(started - 1000 <= t <= ended + 1000 for t in times),
          "a record's time lies outside the probe's run")
    # Only these come from elsewhere than the window's thread: each process's
    # load of the stand-in, the loader asked before any environment, the
    # planted call, and the browser process's end, which a thread of the
    # stand-in sees.
    elsewhere = [r for r in records if r.get("thread") != "ui"]
    expected = {("event", "loaded"), ("call", "GetAvailableCoreWebView2BrowserVersionString"),
                ("error", "RPC_E_WRONG_THREAD"), ("event", "browser_exited")}
    seen = {next((k, r[k]) for k in ("error", "call", "event") if k in r) for r in elsewhere}
    check(seen == expected, f"records off the UI thread: {sorted(seen)}")


def check_first_navigation(records):
    steps = in_order(records, [
        ("the Navigate call", is_call("Navigate", object="WebView", uri=START)),
        ("NavigationStarting", is_event("NavigationStarting", uri=START, isUserInitiated=False)),
        ("WebResourceRequested", is_event("WebResourceRequested", uri=START, context=DOCUMENT)),
        ("the deferral taken", is_call("GetDeferral", object="WebResourceRequestedEventArgs")),
        ("the answer put", is_call("put_Response", result="0x00000000")),
        ("the deferral completed", is_call("Complete", object="Deferral")),
        ("resource_answered", is_event("resource_answered", uri=START)),
        ("SourceChanged", is_event("SourceChanged", uri=START)),
        ("ContentLoading", is_event("ContentLoading")),
        ("HistoryChanged", is_event("HistoryChanged")),
        ("DOMContentLoaded", is_event("DOMContentLoaded")),
        ("NavigationCompleted", is_event("NavigationCompleted", uri=START)),
    ])
    if len(steps) < 12:
        return
    answered, completed = steps[6], steps[11]
    check(answered.get("bodySha256") == hashlib.sha256(BODY).hexdigest()
          and answered.get("bodyLength") == len(BODY),
          f"the answer's body is not the probe's: {json.dumps(answered)}")
    check(answered.get("status") == 200 and answered.get("reasonPhrase") == "OK"
          and answered.get("context") == DOCUMENT
          and answered.get("headers") == {"Content-Type": "text/html", "X-Probe": "1"},
          f"the answer is recorded wrong: {json.dumps(answered)}")
    check(completed.get("isSuccess") is True and completed.get("httpStatusCode") == 200,
          f"the first navigation did not succeed with 200: {json.dumps(completed)}")


def check_asynchrony(records):
    # A call's record is written as it returns: whatever it caused comes after.
    for call, completion in [
            ("CreateCoreWebView2EnvironmentWithOptions", "CreateCoreWebView2EnvironmentWithOptions"),
            ("CreateCoreWebView2ControllerWithOptions", "CreateCoreWebView2ControllerWithOptions"),
            ("AddScriptToExecuteOnDocumentCreated", "AddScriptToExecuteOnDocumentCreated"),
            ("ExecuteScript", "ExecuteScript")]:
        in_order(records, [(f"the {call} call", is_call(call, result="0x00000000")),
                           (f"the {completion} completion",
                            is_event("completed", method=completion, errorCode="0x00000000"))])
    added = standin_log.events_named(records, "completed")
    ids = [r.get("id") for r in added if r.get("method") == "AddScriptToExecuteOnDocumentCreated"]
    check(ids == ["1"], f"AddScriptToExecuteOnDocumentCreated completed with ids {ids}")


def check_script(records):
    played = standin_log.events_named(records, "played")
    check([p.get("line") for p in played] == SCRIPT,
          f"the lines played are not the script's: {[p.get('line') for p in played]}")
    first_done = position(records, is_event("NavigationCompleted", uri=START), -1,
                          "the first NavigationCompleted")
    first_played = position(records, is_event("played"), -1, "the first played line")
    check(first_done < first_played, "the script began before the first navigation completed")
    if len(played) >= 2:
        gap = played[1]["t"] - played[0]["t"]
        check(gap >= 100, f"the second line played {gap:.0f} ms after the first, not 120")

    at = records.index(played[0]) if played else -1
    in_order(records[at:], [
        ("the message delivered", is_event("WebMessageReceived", object="WebView", handlers=1,
                                           source=START)),
        ("the probe's reply", is_call("PostWebMessageAsJson", object="WebView",
                                      webMessageAsJson='{"reply":"from the probe"}',
                                      result="0x00000000")),
    ])
    cancelled = in_order(records, [
        ("NavigationStarting of the page's navigation",
         is_event("NavigationStarting", uri=CANCELLED, isUserInitiated=True)),
        ("the probe's put_Cancel", is_call("put_Cancel", cancel=True)),
        ("navigation_cancelled", is_event("navigation_cancelled", uri=CANCELLED)),
        ("its NavigationCompleted", is_event("NavigationCompleted", uri=CANCELLED)),
    ])
    if len(cancelled) == 4:
        check(cancelled[3].get("isSuccess") is False and cancelled[3].get("webErrorStatus") ==
              "COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED",
              f"the cancelled navigation completed as {json.dumps(cancelled[3])}")
    went_on = [r for r in records if r.get("uri") == CANCELLED and r.get("event") in
               ("SourceChanged", "WebResourceRequested", "network_navigation")]
    check(not went_on, f"the cancelled navigation went on: {went_on}")


def check_environment_and_browser(records):
    created = standin_log.calls_named(records, "CreateCoreWebView2EnvironmentWithOptions")
    if check(len(created) == 1, "CreateCoreWebView2EnvironmentWithOptions not recorded once"):
        options = created[0].get("environmentOptions") or {}
        check(options.get("Language") == "it-IT"
              and options.get("AdditionalBrowserArguments") == "--probe-argument"
              and options.get("AreBrowserExtensionsEnabled") is True
              and "ScrollBarStyle" not in options,
              f"the environment options are recorded wrong: {json.dumps(options)}")
    started = standin_log.events_named(records, "browser_started")
    asked = standin_log.calls_named(records, "get_BrowserProcessId")
    if check(len(started) == 1 and asked, "the browser process or its id is not recorded"):
        check(asked[0].get("value") == started[0].get("pid"),
              "get_BrowserProcessId does not answer the browser process's id")
    steps = in_order(records, [
        ("the controller closed", is_event("controller_closed", how="Close")),
        ("the browser process ended", is_event("browser_exited")),
    ])
    if len(steps) == 2:
        check(steps[1]["t"] - steps[0]["t"] >= 250,
              "the browser process ended sooner than 300 ms after the close")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    result, records, started, ended = run_probe(args.probe, args.dll, args.prefix, args.work)
    check(records, "the stand-in wrote no log")
    check_probe(result)
    if records:
        check_contract(records)
        check_times_and_threads(records, started, ended)
        check_first_navigation(records)
        check_asynchrony(records)
        check_script(records)
        check_environment_and_browser(records)
    if FAILURES:
        print("FAIL:\n  " + "\n  ".join(FAILURES), file=sys.stderr)
        print(f"log: {os.path.join(args.work, 'standin.log')}", file=sys.stderr)
        return 1
    print(f"ok: {len(records)} records, the stand-in kept its contract")
    return 0


if __name__ == "__main__":
    sys.exit(main())
