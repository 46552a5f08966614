#!/usr/bin/python3
"""The real quorvan.exe under Wine and Xvfb, with the stand-in web view runtime
(tests/webview2/standin/) beside it in place of WebView2Loader.dll: the test
reads what the program asked of the runtime from the stand-in's log, and, where
a window is involved, looks at the X window.

Called by CTest; like the Linux end-to-end scenarios it re-runs itself inside a
private network namespace with only a loopback interface, a mount namespace
that trusts the test CA, and under Xvfb with its own D-Bus session. Each run
gets a copy of a Wine prefix of its own (made once per build folder), so its
registry and its Wine session are its own and end with it.

Scenarios:
  start               the window, the environment, the settings, the scripts,
                      the first navigation and the local origin's answers;
                      focus and moves reach the web view; the close ends it
  start_high_dpi      at 150 % on the 1920x1080 screen the window fits it
  page_calls          calls from the splash are answered; from the web app,
                      a frame or another source refused; new windows refused;
                      a link opened through the page goes to the default
                      handler, off the runtime's event
  downloads           the names of downloads are cleaned in the runtime's event,
                      the folder left as it is
  downloads_rename_fails, downloads_unreadable
                      a download whose name cannot be read, or whose cleaned
                      name cannot be put, is cancelled
  window_close        the page closes its web view; the window stays
  process_failed      a lost page process is reloaded, a lost browser process
                      brings a new environment with the same page
  update_installed    the announcement and progress reach the page in order,
                      the installer is made, the web view is closed before
                      it runs, and the program ends with 0
  update_after_hand_over
                      an update found once the page left the splash is not
                      installed
  installer_not_started
                      an installer the system will not start: one [updater]
                      line with the system's text, the page handed over, the
                      program running on
  statement_installed, statement_second_key
                      a copy that requires the release statement and trusts
                      two keys installs a release signed by either
  statement_rollback, statement_size, statement_other_platform
                      it refuses the signed 1.0.0 package offered as 9.9.9,
                      a statement whose size is not the bytes received and
                      one for another platform: one line naming the field,
                      no installer started, the page handed over
  closed_during_download
                      closing the window mid-download ends the program at once
  closed_during_environment
                      closing the window while the environment is created
  slow_start_page     the update check starts while the splash loads; its
                      scripts wait for the page's hooks
  runtime_absent, environment_fails, controller_fails, missing_loader,
  navigate_fails, resource_filter_fails, resource_answer_fails
                      the dialog, the line on standard error, no window left,
                      and no request for the local origin goes to the network
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUPPORT = os.path.join(ROOT, "tests", "support")
SERVICE = os.path.join(ROOT, "scripts", "demo", "demo_service.py")
CLOSE_WINDOW = os.path.join(SUPPORT, "close_window.py")
WINE_RUN = os.path.join(SUPPORT, "wine_run.sh")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.join(HERE, "standin"))
import standin_log  # noqa: E402  (the stand-in's own log reader)
import wine_scenario  # noqa: E402
import scenario_checks  # noqa: E402
from scenario_checks import check, wait_for  # noqa: E402
from wine_scenario import window_exists  # noqa: E402

VERSION = "1.2.0"
WEB_APP = "https://localhost/"
SPLASH = "http://quorvan.localhost/index.html"
BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required")
BACKGROUND = {"A": 255, "R": 14, "G": 17, "B": 23}
REFUSED = "not allowed by ACL"
AFTER_HAND_OVER = (f"[updater] update {VERSION} was found after the window had left the splash "
                   "page; it is not installed now and will be offered again at the next launch")
# The program under Wine, a cold Wine session and a loaded machine: an upper
# bound for waiting only.
START_UP = 90
# --- The stand-in's log -------------------------------------------------------

BASE_KEYS = {"t", "thread", "call", "object", "result", "during", "frame", "id"}


# The stand-in's own reader, one per log file, reading on as the log grows.
_LOGS = {}


def _reader(log):
    return _LOGS.setdefault(log, standin_log.StandinLog(log))


def records(log):
    return _reader(log).read()


def calls(log, name, obj=None):
    return _reader(log).calls(name, obj)


def events(log, name):
    return _reader(log).events(name)


def value_of(record):
    """The one argument of a setter as recorded."""
    values = [v for k, v in record.items() if k not in BASE_KEYS]
    return values[0] if len(values) == 1 else values


# --- The run -----------------------------------------------------------------

class Run:
    def __init__(self, args, name):
        self.args = args
        self.work = os.path.join(args.work, name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.log = os.path.join(self.work, "standin.log")
        self.script = os.path.join(self.work, "script.jsonl")
        self.installer_report = os.path.join(self.work, "installer-ran.txt")
        self.handler_report = os.path.join(self.work, "handler-ran.txt")
        self.requests = os.path.join(self.work, "requests.log")
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        self.app = os.path.join(self.work, "app")
        self.service = None
        self.program = None
        self.started = None
        self.prefix, self.env = wine_scenario.copy_prefix(args.prefix, self.work)

    # Wine ----------------------------------------------------------------
    def wine(self, *command):
        return wine_scenario.wine(self.env, self.work, *command)

    def register_default_handler(self):
        """Opening an https address starts the stand-in handler, which writes
        how it was started, instead of a browser. Wine's classes root is the
        machine's only (a per-user class is not consulted); the prefix is this
        run's own copy."""
        handler = standin_log.windows_path(self.args.handler)
        for scheme in ("https", "http"):
            done = self.wine("reg", "add", rf"HKLM\Software\Classes\{scheme}\shell\open\command",
                             "/ve", "/d", f'"{handler}" "%1"', "/f")
            check(done.returncode == 0, f"reg add for {scheme}: {done.stdout}")

    def set_dpi(self, dpi):
        done = self.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                         "REG_DWORD", "/d", str(dpi), "/f")
        check(done.returncode == 0, f"reg add LogPixels: {done.stdout}")

    # The program -------------------------------------------------------------
    def install_program(self, with_loader=True):
        os.makedirs(self.app)
        shutil.copy(self.args.program, os.path.join(self.app, "quorvan.exe"))
        if with_loader:
            shutil.copy(self.args.standin, os.path.join(self.app, "WebView2Loader.dll"))

    def start(self, script=None, **standin):
        if script is not None:
            standin_log.write_script(self.script, script)
            self.env["QUORVAN_STANDIN_SCRIPT"] = standin_log.windows_path(self.script)
        self.env["QUORVAN_STANDIN_LOG"] = standin_log.windows_path(self.log)
        self.env["QUORVAN_TEST_INSTALLER_REPORT"] = standin_log.windows_path(self.installer_report)
        for key, value in standin.items():
            self.env["QUORVAN_STANDIN_" + key.upper()] = str(value)
        # The user's display language decides the web view's.
        self.env["QUORVAN_WINE_LOCALE"] = "it_IT.UTF-8"
        stderr = open(self.stderr_path, "wb")
        self.started = time.monotonic()
        self.program = subprocess.Popen(["bash", WINE_RUN, os.path.join(self.app, "quorvan.exe")],
                                        env=self.env, stdout=subprocess.DEVNULL, stderr=stderr)

    def wait_exit(self, timeout):
        try:
            return self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr_lines(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return [l.rstrip("\r") for l in f.read().splitlines()]

    # The service -------------------------------------------------------------
    def start_service(self, package=None, signature=None, rate=0, answer_delay=0, offer=VERSION):
        command = [sys.executable, SERVICE, "--port", "443",
                   "--cert", os.path.join(self.args.ca, "server.pem"),
                   "--key", os.path.join(self.args.ca, "server.key"), "--log", self.requests]
        if package:
            command += ["--offer", offer, "--package", package, "--signature", signature]
        if rate:
            command += ["--rate", str(rate)]
        if answer_delay:
            command += ["--answer-delay", str(answer_delay)]
        self.service = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        ready = self.service.stdout.readline()
        if not ready.startswith("ready"):
            sys.exit(f"the demo service did not start: {ready!r}")

    def requested(self, wanted):
        if not os.path.exists(self.requests):
            return None
        with open(self.requests) as f:
            for line in f.read().splitlines():
                t, path = line.split(" ", 1)
                if wanted(path):
                    return float(t)
        return None

    def make_package(self, pad=0, keys=None, statement=None, startable=True):
        """A ZIP holding the stand-in installer as setup.exe (or, with
        startable=False, a setup.exe that is no program), signed with the
        build's key (or the one in `keys`); `statement(size)` gives the
        trusted comment, minisign's own when there is none."""
        stage = os.path.join(self.work, "stage")
        os.makedirs(stage)
        if startable:
            shutil.copy(self.args.handler, os.path.join(stage, "setup.exe"))
        else:
            with open(os.path.join(stage, "setup.exe"), "w") as f:
                f.write("not a program\n")
        if pad:
            with open(os.path.join(stage, "payload.bin"), "wb") as f:
                f.write(os.urandom(pad))
        package = os.path.join(self.work, f"Quorvan-{VERSION}.zip")
        subprocess.run(["zip", "-q", "-X", "-0", package] + sorted(os.listdir(stage)), cwd=stage,
                       check=True)
        signature = package + ".minisig"
        comment = ["-t", statement(os.path.getsize(package))] if statement else []
        subprocess.run(["minisign", "-S", "-s", os.path.join(keys or self.args.keys, "update.key"),
                        "-m", package, "-x", signature] + comment, check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return package, signature

    # The window --------------------------------------------------------------
    find_window = staticmethod(wine_scenario.find_window)

    @staticmethod
    def geometry(window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                             stdout=subprocess.PIPE, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT") if k in values}

    def screenshot(self, name):
        shot = os.path.join(self.work, name)
        subprocess.run(["import", "-window", "root", shot], check=True)
        print(f"screenshot: {shot}", flush=True)
        return shot

    @staticmethod
    def pixel(shot, x, y):
        return subprocess.run(["convert", shot, "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                              check=True, capture_output=True, text=True).stdout.strip()[:6]

    close_window = staticmethod(wine_scenario.close_window)

    def finish(self):
        scenario_checks.stop_process(self.program)
        if self.service and self.service.poll() is None:
            self.service.kill()
            self.service.wait()
        wine_scenario.stop_wine(self.env, self.work)

    def check_contract(self):
        for failure in _reader(self.log).contract_failures():
            check(False, failure)


# --- What the program serves ----------------------------------------------------

def sha256_of(data):
    return hashlib.sha256(data).hexdigest()


def splash_bytes():
    """The splash page as the build embeds it: the web app's address put in
    for its placeholder as a JSON string."""
    with open(os.path.join(ROOT, "frontend-shell", "index.html"), "rb") as f:
        page = f.read()
    return page.replace(b'"@QUORVAN_WEB_APP_URL@"', json.dumps(WEB_APP).encode())


def logo_bytes():
    with open(os.path.join(ROOT, "frontend-shell", "logo.png"), "rb") as f:
        return f.read()


def answered(run, uri):
    return [r for r in events(run.log, "resource_answered") if r.get("uri") == uri]


def first_index(all_records, predicate):
    return next((i for i, r in enumerate(all_records) if predicate(r)), None)


def header(record, name):
    headers = record.get("headers") or {}
    return next((v for k, v in headers.items() if k.lower() == name.lower()), None)


def wait_for_window(run):
    window = wait_for(lambda: run.find_window(), START_UP, step=0.25)
    check(window is not None, f"no window titled Quorvan; stderr: {run.stderr_lines()}")
    return window


def wait_started(run):
    """The window is there and the splash page has been served."""
    window = wait_for_window(run)
    served = wait_for(lambda: answered(run, SPLASH), START_UP)
    check(served, "the splash page was never asked for through WebResourceRequested")
    return window


def close_and_expect_zero(run, window, limit=15):
    """Closes the window; returns how long the program took to end once its
    window was gone. Without a window manager Wine waits 2 s for one to
    withdraw the window before destroying it (wait_for_withdrawn_state), which
    the program cannot shorten and a user with a desktop never sees."""
    closed = time.monotonic()
    run.close_window(window)
    gone = gone_after = None
    while time.monotonic() - closed < limit:
        if not window_exists(window):
            gone, gone_after = time.time() * 1000, time.monotonic() - closed
            break
        time.sleep(0.02)
    status = run.wait_exit(limit)
    after = time.monotonic() - closed
    ends = events(run.log, "exit")
    program = (ends[-1]["t"] - gone) / 1000 if ends and gone else None
    print(f"the window was gone {gone_after or 0:.2f} s after the close; the program ended "
          f"{'?' if program is None else round(program, 3)} s after that; status {status}",
          flush=True)
    check(status == 0, f"exit status {status} after the close")
    check(gone is not None, "the window was never destroyed")
    return program if program is not None else after


# --- Scenarios ----------------------------------------------------------------

def scenario_start(run):
    run.install_program()
    run.start_service()
    run.start(script=[
        {"delay_ms": 0, "event": "resource", "uri": "http://quorvan.localhost/logo.png",
         "context": "IMAGE"},
        {"delay_ms": 0, "event": "resource", "uri": "http://quorvan.localhost/no/such/page",
         "context": "DOCUMENT"},
        {"delay_ms": 0, "event": "end"},
    ])
    window = wait_started(run)
    wait_for(lambda: events(run.log, "end") or events(run.log, "played") and
             len(answered(run, "http://quorvan.localhost/no/such/page")) > 0, 30)
    log = run.log

    # The environment.
    created = calls(log, "CreateCoreWebView2EnvironmentWithOptions")
    if check(len(created) == 1, f"environments created: {len(created)}"):
        c = created[0]
        check(c.get("browserExecutableFolder") is None,
              f"browser folder {c.get('browserExecutableFolder')!r}")
        folder = c.get("userDataFolder") or ""
        check(re.fullmatch(r"C:\\users\\[^\\]+\\AppData\\Local\\com\.quorvan\.app", folder,
                           re.IGNORECASE), f"user data folder {folder!r}")
        options = c.get("environmentOptions") or {}
        check(options.get("AdditionalBrowserArguments") == BROWSER_ARGUMENTS,
              f"browser arguments {options.get('AdditionalBrowserArguments')!r}")
        check(options.get("Language") == "it-IT", f"language {options.get('Language')!r}")
        check(options.get("AreBrowserExtensionsEnabled") is False,
              f"extensions {options.get('AreBrowserExtensionsEnabled')!r}")

    # The settings, each set once to its value.
    expected = {
        "put_IsStatusBarEnabled": False,
        "put_AreDefaultContextMenusEnabled": True,
        "put_AreDevToolsEnabled": False,
        "put_IsZoomControlEnabled": False,
        "put_IsScriptEnabled": True,
        "put_IsWebMessageEnabled": True,
        "put_AreBrowserAcceleratorKeysEnabled": True,
        "put_IsGeneralAutofillEnabled": True,
        "put_IsPinchZoomEnabled": False,
        "put_IsSwipeNavigationEnabled": False,
        "put_IsNonClientRegionSupportEnabled": True,
    }
    for name, value in expected.items():
        made = calls(log, name, "Settings")
        check([value_of(r) for r in made] == [value], f"{name}: {[value_of(r) for r in made]}")
    for obj in ("ControllerOptions", "Controller"):
        colours = [value_of(r) for r in calls(log, "put_DefaultBackgroundColor", obj)]
        check(colours == [BACKGROUND], f"{obj} background colour {colours}")
    check([value_of(r) for r in calls(log, "put_IsInPrivateModeEnabled")] == [False],
          "private mode not turned off once")
    check([value_of(r) for r in calls(log, "put_PreferredColorScheme")] ==
          ["COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK"], "colour scheme not dark")
    check([value_of(r) for r in calls(log, "put_AllowExternalDrop")] == [False],
          "external drops not turned off")
    check([value_of(r) for r in calls(log, "put_IsVisible")] == [True], "not made visible")

    # The scripts come before the first navigation, which goes to the splash.
    everything = records(log)
    navigate = first_index(everything, lambda r: r.get("call") == "Navigate")
    scripts = [i for i, r in enumerate(everything)
               if r.get("call") == "AddScriptToExecuteOnDocumentCreated"]
    check(navigate is not None and value_of(everything[navigate]) == SPLASH,
          f"first navigation {everything[navigate] if navigate is not None else None}")
    check(len(scripts) >= 2 and navigate is not None and max(scripts) < navigate,
          f"page scripts at {scripts}, navigation at {navigate}")
    # The window clips its child, so resizing does not paint over the web view.
    parents = events(log, "parent_window")
    check(parents and int(parents[0]["topLevelStyle"], 16) & 0x02000000,
          f"the window lacks WS_CLIPCHILDREN: {parents}")
    filters = calls(log, "AddWebResourceRequestedFilter")
    check(filters and filters[0].get("uri") == "http://quorvan.localhost/*",
          f"resource filter {filters}")

    # The local origin's answers, byte for byte.
    page = answered(run, SPLASH)
    if check(page, "no answer for the splash page"):
        check(page[0]["status"] == 200 and page[0]["bodySha256"] == sha256_of(splash_bytes()),
              f"splash answer {page[0]}")
        check((header(page[0], "Content-Type") or "").startswith("text/html"),
              f"splash type {page[0].get('headers')}")
    logo = answered(run, "http://quorvan.localhost/logo.png")
    if check(logo, "no answer for the logo"):
        check(logo[0]["status"] == 200 and logo[0]["bodySha256"] == sha256_of(logo_bytes()) and
              logo[0]["bodyLength"] == len(logo_bytes()), f"logo answer {logo[0]}")
        check(header(logo[0], "Content-Type") == "image/png", f"logo type {logo[0]}")
    fallback = answered(run, "http://quorvan.localhost/no/such/page")
    if check(fallback, "no answer for an unknown path"):
        check(fallback[0]["bodySha256"] == sha256_of(splash_bytes()),
              f"fallback answer {fallback[0]}")
    check(not events(log, "network_request"), f"requests to the network: "
          f"{events(log, 'network_request')}")

    # The window: its title, its size at 96 DPI, centred on the screen (no
    # taskbar under Xvfb: the work area is the whole 1920x1080 screen).
    if window:
        box = run.geometry(window)
        print(f"window geometry {box}", flush=True)
        check(box.get("WIDTH") == 1280 and box.get("HEIGHT") == 832, f"client size {box}")
        centre_x = box["X"] + box["WIDTH"] / 2
        centre_y = box["Y"] + box["HEIGHT"] / 2
        check(abs(centre_x - 960) <= 16 and abs(centre_y - 540) <= 40,
              f"window centred at {centre_x},{centre_y}")
        time.sleep(1)
        shot = run.screenshot("window.png")
        colour = run.pixel(shot, int(centre_x), int(centre_y))
        check(colour == "0E1117", f"the window's middle is #{colour}, not the background")

        # Focus: away to another program's window and back, as Alt+Tab does;
        # the web view gets it again.
        other = subprocess.Popen(["xmessage", "-name", "elsewhere", "-geometry", "+0+0",
                                  "elsewhere"], stderr=subprocess.DEVNULL)
        try:
            away = wait_for(lambda: run.find_window("^elsewhere$"), 10)
            if check(away, "no other window to move the focus to"):
                # Ours first, so that moving it away is a real change of focus
                # (Xvfb starts with the focus following the pointer), then the
                # other window, then ours again the way a window manager does.
                for target in (window, away):
                    subprocess.run(["xdotool", "windowfocus", "--sync", target],
                                   stderr=subprocess.DEVNULL)
                    time.sleep(0.5)
                before = len(calls(log, "MoveFocus"))
                subprocess.run([sys.executable, CLOSE_WINDOW, window, "WM_TAKE_FOCUS"],
                               check=True)
                check(wait_for(lambda: len(calls(log, "MoveFocus")) > before, 10),
                      "focusing the window again did not hand the focus to the web view")
        finally:
            other.kill()
            other.wait()
        # A move: the web view hears of it.
        before = len(calls(log, "NotifyParentWindowPositionChanged"))
        subprocess.run(["xdotool", "windowmove", "--sync", window, "100", "80"],
                       stderr=subprocess.DEVNULL)
        check(wait_for(lambda: len(calls(log, "NotifyParentWindowPositionChanged")) > before,
                       10), "moving the window was not passed on to the web view")
        # Dragged smaller than its minimum (980x640), it stops there; the web
        # view follows the host's size.
        subprocess.run(["xdotool", "windowsize", "--sync", window, "400", "300"],
                       stderr=subprocess.DEVNULL)
        time.sleep(1)
        small = run.geometry(window)
        bounds = calls(log, "put_Bounds")
        last = value_of(bounds[-1]) if bounds else None
        print(f"after a resize to 400x300: X window {small}, web view bounds {last}", flush=True)
        # Wine keeps the window at its minimum without telling the X server,
        # which no window manager asks: the web view's bounds say it.
        check(isinstance(last, dict) and last.get("right") == 980 and last.get("bottom") == 640,
              f"the web view's bounds {last} went below the minimum 980x640")

        close_and_expect_zero(run, window)
        check(calls(log, "Close", "Controller"), "the web view was not closed with the window")
    check(run.stderr_lines() == [], f"standard error: {run.stderr_lines()}")
    run.check_contract()


def scenario_start_high_dpi(run):
    """150 % on the 1920x1080 screen: the configured 1280x832 would be
    1920x1248 device pixels, taller than the screen."""
    run.set_dpi(144)
    run.install_program()
    run.start_service()
    run.start()
    window = wait_started(run)
    if window:
        box = run.geometry(window)
        print(f"window geometry at 150 %: {box}", flush=True)
        check(box.get("HEIGHT", 9999) <= 1080 and box.get("WIDTH", 9999) <= 1920,
              f"the window does not fit the screen: {box}")
        check(box.get("Y", -1) >= 0 and box.get("X", -1) >= 0, f"the window starts off screen: {box}")
        # Never below the minimum (980x640 at 150 %), aspect about the configured one.
        check(box.get("WIDTH", 0) >= 1470 and box.get("HEIGHT", 0) >= 960,
              f"the window is below its minimum size: {box}")
        if box.get("HEIGHT"):
            check(abs(box["WIDTH"] / box["HEIGHT"] - 1280 / 832) < 0.02,
                  f"the window's aspect changed: {box}")
        run.screenshot("window-150.png")
        close_and_expect_zero(run, window)
    run.check_contract()


def message(source, payload, frame=None, delay=300):
    return {"delay_ms": delay, "event": "web_message", "source": source,
            "json": json.dumps(payload), "frame": frame}


def replies(run):
    """(object, frame, reply) of every answer the program posted."""
    out = []
    for r in calls(run.log, "PostWebMessageAsJson"):
        text = next((v for k, v in r.items() if k not in BASE_KEYS), None)
        try:
            out.append((r.get("object"), r.get("frame"), json.loads(text)))
        except (TypeError, ValueError):
            out.append((r.get("object"), r.get("frame"), text))
    return out


def reply_to(run, number):
    return next((r for r in replies(run) if isinstance(r[2], dict) and
                 r[2].get("quorvanReply") == number), None)


def scenario_page_calls(run):
    run.register_default_handler()
    run.install_program()
    run.start_service()
    link = "https://localhost/aiuto?x=1"
    run.start(script=[
        message(SPLASH, {"id": 1, "cmd": "app.name", "args": {}}),
        message(WEB_APP, {"id": 2, "cmd": "app.name", "args": {}}),
        message("https://elsewhere.example/", {"id": 3, "cmd": "app.name", "args": {}}),
        {"delay_ms": 100, "event": "frame_created", "frame": 1, "name": "embed"},
        message(SPLASH, {"id": 4, "cmd": "app.name", "args": {}}, frame=1),
        {"delay_ms": 100, "event": "new_window", "uri": "https://localhost/popup",
         "user_initiated": True},
        # The splash's link interception for a Ctrl-click on its fallback link.
        message(SPLASH, {"id": 5, "cmd": "opener.open_url", "args": {"url": link}}),
        message(SPLASH, {"id": 6, "cmd": "app.version", "args": {}}, delay=100),
        {"delay_ms": 100, "event": "end"},
    ])
    window = wait_started(run)
    check(wait_for(lambda: reply_to(run, 6) and reply_to(run, 5), 30),
          f"not every call was answered: {replies(run)}")
    one = reply_to(run, 1)
    check(one and one[0] == "WebView" and one[2].get("value") == "Quorvan",
          f"the splash's call: {one}")
    for number, who in ((2, "the web app"), (3, "another source")):
        got = reply_to(run, number)
        check(got and REFUSED in str(got[2].get("error")), f"{who}'s call: {got}")
    framed = reply_to(run, 4)
    check(framed and framed[0] == "Frame" and REFUSED in str(framed[2].get("error")),
          f"the frame's call: {framed}")
    outcome = events(run.log, "new_window_outcome")
    check(outcome and outcome[0].get("handled") is True and
          not events(run.log, "new_window_opened"), f"new window: {outcome}")
    opened = wait_for(lambda: os.path.exists(run.installer_report), 20)
    if check(opened, "the default handler was not started for the link"):
        with open(run.installer_report, encoding="utf-8") as f:
            path, command_line = f.read().splitlines()[:2]
        print(f"the default handler ran: {command_line}", flush=True)
        check(command_line.endswith(f'"{link}"'), f"handler command line {command_line!r}")
    five = reply_to(run, 5)
    check(five and five[2].get("value") is None and "error" not in five[2],
          f"the open_url call: {five}")
    # Opening the address is never done inside the runtime's event: the
    # answer is posted from the loop afterwards.
    inside = [r for r in calls(run.log, "PostWebMessageAsJson") if r.get("during")]
    check(not inside, f"answers posted inside the runtime's event: {inside}")
    if window:
        close_and_expect_zero(run, window)
    run.check_contract()


def scenario_permissions(run):
    """The page's own origin reaches the runtime's prompt; a frame of another
    site, or a clipboard read nobody clicked for, is refused before it."""
    run.install_program()
    run.start_service()
    asked = [
        ("http://quorvan.localhost/index.html", "COREWEBVIEW2_PERMISSION_KIND_CAMERA", True),
        ("https://ads.example/frame", "COREWEBVIEW2_PERMISSION_KIND_CAMERA", True),
        ("https://ads.example/frame", "COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS", True),
        ("http://quorvan.localhost/", "COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ", False),
        ("http://quorvan.localhost/", "COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ", True),
    ]
    run.start(script=[{"delay_ms": 200, "event": "permission", "uri": uri, "kind": kind,
                       "user_initiated": user} for uri, kind, user in asked] +
              [{"delay_ms": 100, "event": "end"}])
    window = wait_started(run)
    check(wait_for(lambda: len(events(run.log, "permission_outcome")) == len(asked), 30),
          f"not every request was decided: {events(run.log, 'permission_outcome')}")
    states = [(r.get("uri"), r.get("permissionKind"), r.get("state", r.get("handled_by")))
              for r in events(run.log, "permission_outcome")]
    default, deny = "COREWEBVIEW2_PERMISSION_STATE_DEFAULT", "COREWEBVIEW2_PERMISSION_STATE_DENY"
    check(states == [(uri, kind, state) for (uri, kind, _), state in
                     zip(asked, [default, deny, deny, deny, default])],
          f"permission outcomes: {states}")
    if window:
        close_and_expect_zero(run, window)
    run.check_contract()


DOWNLOADS = "C:\\users\\quorvan\\Downloads\\"


def downloads_scenario(fail_call=None):
    """The names the runtime proposes for downloads are cleaned, in the
    runtime's event, in the folder it chose. A download whose name cannot be
    read (get_ResultFilePath failing), or whose cleaned name the runtime does
    not take (put_ResultFilePath failing), is cancelled rather than left to go
    on under the page's name."""
    # (the path the runtime proposes, the one it must end with); the folder,
    # zero-width space and all, is the runtime's own and stays.
    downloads = [
        (DOWNLOADS + ".x\u202Efdp.jar", DOWNLOADS + "xfdp.jar"),
        (DOWNLOADS + "relazione.pdf", DOWNLOADS + "relazione.pdf"),
        ("C:\\Dati\u200B\\piano  \u200Btrimestrale.txt",
         "C:\\Dati\u200B\\piano trimestrale.txt"),
    ]

    def scenario(run):
        run.install_program()
        run.start_service()
        run.start(script=[{"delay_ms": 200, "event": "download",
                           "uri": f"https://localhost/file/{n}", "result_file_path": proposed}
                          for n, (proposed, _) in enumerate(downloads)] +
                  [{"delay_ms": 100, "event": "end"}],
                  **({"fail_call": fail_call} if fail_call else {}))
        window = wait_started(run)
        check(wait_for(lambda: len(events(run.log, "download_outcome")) == len(downloads), 30),
              f"not every download went on: {events(run.log, 'download_outcome')}")
        outcomes = [(r.get("resultFilePath"), r.get("cancel"), r.get("handled"))
                    for r in events(run.log, "download_outcome")]
        unreadable = fail_call == "get_ResultFilePath"
        expected = [(proposed if fail_call else cleaned,
                     unreadable or (fail_call is not None and cleaned != proposed), False)
                    for proposed, cleaned in downloads]
        check(outcomes == expected, f"download outcomes: {outcomes}, expected {expected}")
        renames = calls(run.log, "put_ResultFilePath")
        changed = 0 if unreadable else sum(cleaned != proposed for proposed, cleaned in downloads)
        check(len(renames) == changed and
              all(r.get("during") == "DownloadStarting" for r in renames),
              f"{changed} names to put in the runtime's event, but: {renames}")
        if window:
            close_and_expect_zero(run, window)
        run.check_contract()
    return scenario


def scenario_window_close(run):
    run.install_program()
    run.start_service()
    run.start(script=[{"delay_ms": 200, "event": "window_close"}, {"delay_ms": 0, "event": "end"}])
    window = wait_started(run)
    check(wait_for(lambda: calls(run.log, "Close", "Controller"), 20),
          "the web view was not closed when the page asked")
    time.sleep(1)
    check(run.program.poll() is None, "the program ended when the page closed its web view")
    check(window and run.find_window() == window, "the main window went with the web view")
    if window:
        shot = run.screenshot("after-window-close.png")
        box = run.geometry(window)
        colour = run.pixel(shot, box["X"] + box["WIDTH"] // 2, box["Y"] + box["HEIGHT"] // 2)
        check(colour == "0E1117", f"the emptied window shows #{colour}")
        close_and_expect_zero(run, window)
    run.check_contract()


def scenario_process_failed(run):
    run.install_program()
    run.start_service()
    run.start(script=[
        {"delay_ms": 200, "event": "process_failed", "kind": "RENDER_PROCESS_EXITED"},
        {"delay_ms": 1500, "event": "process_failed", "kind": "BROWSER_PROCESS_EXITED"},
        {"delay_ms": 0, "event": "end"},
    ])
    window = wait_started(run)
    check(wait_for(lambda: calls(run.log, "Reload"), 20),
          "the page was not reloaded after its process was lost")
    check(wait_for(lambda: len(calls(run.log, "CreateCoreWebView2EnvironmentWithOptions")) == 2
                   and len(answered(run, SPLASH)) >= 2, 30),
          "no new environment showing the page after the browser process was lost")
    navigations = [value_of(r) for r in calls(run.log, "Navigate")]
    check(navigations[-1:] == [SPLASH], f"navigations {navigations}")
    check(run.program.poll() is None, "the program ended")
    check(run.stderr_lines() == [], f"standard error: {run.stderr_lines()}")
    if window:
        close_and_expect_zero(run, window)
    run.check_contract()


def scripts_run(run):
    return [value_of(r) for r in calls(run.log, "ExecuteScript")]


def progress_of(script):
    found = re.search(r"__quorvanUpdate\((-?\d+)", script)
    return int(found.group(1)) if found else None


def scenario_update_installed(run):
    package, signature = run.make_package(pad=2 << 20)
    run.install_program()
    run.start_service(package, signature, rate=1 << 20)
    run.start()
    expect_installed(run)


def expect_installed(run):
    """The program installs the offered 1.2.0: the page is told, the web view
    installer is made, the web view closes before it runs, and the program
    ends with 0."""
    wait_for_window(run)
    status = run.wait_exit(START_UP + 60)
    check(status == 0, f"exit status {status}")
    ran = wait_for(lambda: os.path.exists(run.installer_report), 20)
    if check(ran, "the installer did not run"):
        with open(run.installer_report, encoding="utf-8") as f:
            path, command_line = f.read().splitlines()[:2]
        print(f"installer {path} ran with: {command_line}", flush=True)
        check(command_line.endswith("/P /R /UPDATE /ARGS"), f"installer command {command_line!r}")
        check(re.search(r"Quorvan-1\.2\.0-updater-[A-Za-z0-9]{6}\\setup\.exe$", path),
              f"installer path {path}")
        # The installer is made while the window still stands (so one that
        # cannot start leaves the user in the program) but runs only once the
        # web view was closed and the browser process gone.
        installed_at = os.path.getmtime(run.installer_report) * 1000
        closes = calls(run.log, "Close", "Controller")
        exited = events(run.log, "browser_exited")
        check(closes and closes[0]["t"] < installed_at,
              f"the web view was not closed before the installer ran: {closes}")
        check(exited and exited[0]["t"] < installed_at,
              f"the browser process had not ended before the installer ran: {exited}")
    scripts = scripts_run(run)
    percents = [progress_of(s) for s in scripts]
    print(f"scripts run in the page: {len(scripts)}, progress {percents}", flush=True)
    check(scripts and "Aggiorno Quorvan alla 1.2.0" in scripts[0], f"first script {scripts[:1]}")
    numbers = [p for p in percents[1:] if p is not None and p >= 0]
    check(numbers and numbers == sorted(numbers) and numbers[-1] == 100,
          f"progress not in order up to 100: {percents}")
    # Scripts wait for the page's hooks.
    everything = records(run.log)
    ready = first_index(everything, lambda r: r.get("event") in ("DOMContentLoaded",
                                                                   "NavigationCompleted"))
    first_script = first_index(everything, lambda r: r.get("call") == "ExecuteScript")
    check(ready is not None and first_script is not None and ready < first_script,
          f"a script ran (record {first_script}) before the page was ready (record {ready})")
    check(run.requested(lambda p: p == "/" or p.startswith("/?")) is None,
          "the web app was requested")
    check(not [l for l in run.stderr_lines() if "[updater]" in l],
          f"standard error: {run.stderr_lines()}")
    run.check_contract()


def statement(version, size, **changed):
    """The release statement quorvan-release signs, with fields changed."""
    fields = {"app": "com.quorvan.app", "target": "windows", "arch": "x86_64", "kind": "nsis",
              "version": version, "size": str(size), "timestamp": "1797379200"}
    fields.update(changed)
    return "quorvan-release 1 " + " ".join(f"{k}={v}" for k, v in fields.items())


def statement_installed_by(keys):
    def scenario(run):
        package, signature = run.make_package(
            pad=2 << 20, keys=keys(run), statement=lambda size: statement(VERSION, size))
        run.install_program()
        run.start_service(package, signature, rate=1 << 20)
        run.start()
        expect_installed(run)
    return scenario


def statement_refused(statement_of, line_of, offer=VERSION):
    """The package is downloaded and refused by its statement: one line on
    standard error (`line_of(size)`), no installer, and the page is handed
    over."""
    def scenario(run):
        package, signature = run.make_package(pad=1 << 20, statement=statement_of)
        line = line_of(os.path.getsize(package))
        run.install_program()
        run.start_service(package, signature, offer=offer)
        run.start()
        window = wait_started(run)
        updater = wait_for(lambda: [l for l in run.stderr_lines() if l.startswith("[updater]")],
                           START_UP)
        check(updater == [f"[updater] {line}"], f"updater lines {updater}")
        go = wait_for(lambda: [s for s in scripts_run(run) if "__quorvanGo" in s], 20)
        check(go, f"the page was not handed over: {scripts_run(run)}")
        check(run.requested(lambda p: p.startswith("/packages/")), "the package was not asked for")
        check(not os.path.exists(run.installer_report), "the installer was started")
        check(run.program.poll() is None, "the program ended")
        announced = [s for s in scripts_run(run) if "Aggiorno Quorvan" in s]
        check(announced and f"alla {offer}" in announced[0], f"announcement {announced}")
        if window:
            close_and_expect_zero(run, window)
        run.check_contract()
    return scenario


def scenario_update_after_hand_over(run):
    package, signature = run.make_package()
    run.install_program()
    run.start_service(package, signature, answer_delay=6)
    # The splash hands over by itself while the service is still thinking.
    run.start(script=[{"delay_ms": 1000, "event": "navigate", "uri": WEB_APP},
                      {"delay_ms": 0, "event": "end"}])
    window = wait_started(run)
    updater = wait_for(lambda: [l for l in run.stderr_lines() if l.startswith("[updater]")], 40)
    check(updater == [AFTER_HAND_OVER], f"updater lines {updater}")
    time.sleep(1)
    check(run.requested(lambda p: p.startswith("/packages/")) is None,
          "the package was downloaded behind the web app")
    check(not os.path.exists(run.installer_report), "the installer was started")
    check(run.program.poll() is None, "the program ended")
    check(not [s for s in scripts_run(run) if "__quorvanUpdate" in s],
          f"the web app was sent the splash's scripts: {scripts_run(run)}")
    if window:
        close_and_expect_zero(run, window)
    run.check_contract()


def scenario_installer_not_started(run):
    """An installer the system will not start: the program says why, hands
    over to the web app and goes on running, with nothing left behind."""
    package, signature = run.make_package(startable=False)
    run.install_program()
    run.start_service(package, signature)
    run.start()
    window = wait_started(run)
    updater = wait_for(lambda: [l for l in run.stderr_lines() if l.startswith("[updater]")],
                       START_UP)
    check(updater and len(updater) == 1 and updater[0].startswith(
        f"[updater] the installer of update {VERSION} could not be started: "),
        f"updater lines {updater}")
    go = wait_for(lambda: [s for s in scripts_run(run) if "__quorvanGo" in s], 20)
    check(go, f"the page was not handed over: {scripts_run(run)}")
    check(run.program.poll() is None, "the program ended")
    check(not calls(run.log, "Close", "Controller"), "the web view was closed")
    if window:
        close_and_expect_zero(run, window)
    run.check_contract()


def scenario_closed_during_download(run):
    package, signature = run.make_package(pad=4 << 20)
    run.install_program()
    run.start_service(package, signature, rate=200 << 10)
    run.start()
    window = wait_started(run)
    asked = wait_for(lambda: run.requested(lambda p: p.startswith("/packages/")), START_UP)
    check(asked, "the package was never requested")
    if window and asked:
        time.sleep(1.5)
        check(run.program.poll() is None, "the program ended before the close")
        after = close_and_expect_zero(run, window)
        check(after < 2.0, f"the program took {after:.2f} s to end after the close")
        time.sleep(1)
        check(not os.path.exists(run.installer_report), "the installer was started")
    run.check_contract()


def scenario_closed_during_environment(run):
    run.install_program()
    run.start_service()
    run.start(environment_delay_ms=8000)
    window = wait_for_window(run)
    time.sleep(1)
    check(not calls(run.log, "CreateCoreWebView2Controller") and
          not calls(run.log, "CreateCoreWebView2ControllerWithOptions"),
          "the environment was there before the close")
    if window:
        close_and_expect_zero(run, window)
    check(not [l for l in run.stderr_lines() if "Failed to setup app" in l],
          f"standard error: {run.stderr_lines()}")
    run.check_contract()


def expect_dialog_then_line(run, line, shot):
    """The task dialog titled Error, no program window; dismissed, the program
    ends with the line on standard error and a status other than 0."""
    dialog = wait_for(lambda: run.find_window("^Error$"), START_UP, step=0.25)
    if not check(dialog, f"no dialog titled Error; stderr: {run.stderr_lines()}"):
        return
    time.sleep(2)  # let it paint before the picture
    run.screenshot(shot)
    check(run.find_window() is None, "the program's window is shown with the dialog")
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", "--window", dialog, "Return"], stderr=subprocess.DEVNULL)
    status = run.wait_exit(15)
    if status is None:
        box = run.geometry(dialog)
        subprocess.run(["xdotool", "mousemove", str(box["X"] + box["WIDTH"] - 60),
                        str(box["Y"] + box["HEIGHT"] - 24), "click", "1"])
        status = run.wait_exit(15)
    check(status not in (None, 0), f"exit status {status}")
    check(line(run.stderr_lines()), f"standard error: {run.stderr_lines()}")
    check(run.find_window(".") is None, "a window is still shown")


def scenario_runtime_absent(run):
    run.install_program()
    run.start(runtime="absent")
    expect_dialog_then_line(run, lambda lines: lines == [
        "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is "
        "installed"], "missing-runtime.png")
    check(not calls(run.log, "CreateCoreWebView2EnvironmentWithOptions"),
          "an environment was asked for without a runtime")


def scenario_environment_fails(run):
    run.install_program()
    run.start_service()
    run.start(fail="environment")
    expect_dialog_then_line(run, lambda lines: len(lines) == 1 and re.fullmatch(
        r"Failed to setup app: the WebView2 environment could not be created: .+ "
        r"\(HRESULT 0x80070005\)", lines[0]), "environment-failed.png")
    run.check_contract()


def scenario_controller_fails(run):
    run.install_program()
    run.start_service()
    run.start(fail="controller")
    expect_dialog_then_line(run, lambda lines: len(lines) == 1 and re.fullmatch(
        # Wine has no text for this code; Windows says "The group or resource
        # is not in the correct state to perform the requested operation."
        r"Failed to setup app: the WebView2 controller could not be created(: .+)? "
        r"\(HRESULT 0x8007139F\)", lines[0]), "controller-failed.png")
    run.check_contract()


def scenario_missing_loader(run):
    run.install_program(with_loader=False)
    run.start()
    expect_dialog_then_line(run, lambda lines: len(lines) == 1 and lines[0].startswith(
        "Failed to setup app: WebView2Loader.dll could not be loaded: "), "missing-loader.png")


def scenario_slow_start_page(run):
    """A splash page slow to load: the update check starts while it loads, and
    what the check sends the page waits for the page's hooks."""
    run.install_program()
    run.start_service()
    run.start(load_delay_ms=5000)
    window = wait_started(run)
    ready = wait_for(lambda: events(run.log, "DOMContentLoaded"), 30)
    check(ready, "the page never finished loading")
    asked = run.requested(lambda p: p.startswith("/api/updates/"))
    check(asked and ready and asked * 1000 < ready[0]["t"],
          f"the update check ({asked}) waited for the page's load ({ready and ready[0]['t']})")
    go = wait_for(lambda: [r for r in calls(run.log, "ExecuteScript")
                           if "__quorvanGo" in value_of(r)], 20)
    check(go and ready and go[0]["t"] >= ready[0]["t"],
          f"the hand-over script ran before the page's hooks existed: {go}")
    if window:
        close_and_expect_zero(run, window)
    run.check_contract()


def failing_call_scenario(method, description):
    def scenario(run):
        run.install_program()
        run.start_service()
        run.start(fail_call=method)
        expect_dialog_then_line(run, lambda lines: len(lines) == 1 and re.fullmatch(
            rf"Failed to setup app: {re.escape(description)}(: .+)? \(HRESULT 0x80004005\)",
            lines[0]), f"{method}-failed.png")
        check(not events(run.log, "network_request"),
              f"a request for the local origin went to the network: "
              f"{events(run.log, 'network_request')}")
        run.check_contract()
    return scenario


SCENARIOS = {
    "start": scenario_start,
    "start_high_dpi": scenario_start_high_dpi,
    "page_calls": scenario_page_calls,
    "permissions": scenario_permissions,
    "downloads": downloads_scenario(),
    "downloads_rename_fails": downloads_scenario("put_ResultFilePath"),
    "downloads_unreadable": downloads_scenario("get_ResultFilePath"),
    "window_close": scenario_window_close,
    "process_failed": scenario_process_failed,
    "update_installed": scenario_update_installed,
    "update_after_hand_over": scenario_update_after_hand_over,
    "installer_not_started": scenario_installer_not_started,
    "statement_installed": statement_installed_by(lambda run: run.args.keys),
    "statement_second_key": statement_installed_by(lambda run: run.args.second_keys),
    # A genuinely signed old package offered under a newer number.
    "statement_rollback": statement_refused(
        lambda size: statement("1.0.0", size),
        lambda size: "the signed release statement's field `version` is \"1.0.0\" but the "
                     "offered version is \"9.9.9\"", offer="9.9.9"),
    # Signed for one more byte than the package that came.
    "statement_size": statement_refused(
        lambda size: statement(VERSION, size + 1),
        lambda size: f"the signed release statement's field `size` is {size + 1} but {size} "
                     "bytes were received"),
    "statement_other_platform": statement_refused(
        lambda size: statement(VERSION, size, kind="msi"),
        lambda size: "the signed release statement's field `kind` is \"msi\" but this program "
                     "installs packages of kind \"nsis\""),
    "closed_during_download": scenario_closed_during_download,
    "closed_during_environment": scenario_closed_during_environment,
    "runtime_absent": scenario_runtime_absent,
    "environment_fails": scenario_environment_fails,
    "controller_fails": scenario_controller_fails,
    "missing_loader": scenario_missing_loader,
    "slow_start_page": scenario_slow_start_page,
    "navigate_fails": failing_call_scenario("Navigate", "the start page could not be opened"),
    "resource_filter_fails": failing_call_scenario(
        "AddWebResourceRequestedFilter", "the web view's events could not be registered"),
    "resource_answer_fails": failing_call_scenario(
        "CreateWebResourceResponse", "the local origin's answer could not be given"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--handler", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--second-keys", help="the second key a statement copy trusts")
    parser.add_argument("--ca", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    if args.scenario not in SCENARIOS:
        parser.error(f"no scenario {args.scenario}")
    if not args.inner:
        return scenario_checks.run_isolated(__file__, sys.argv[1:], args.ca)
    return scenario_checks.run_scenario(SCENARIOS[args.scenario], Run(args, args.scenario))


if __name__ == "__main__":
    sys.exit(main())
