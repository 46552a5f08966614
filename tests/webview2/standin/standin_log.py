"""Reads the log of the stand-in WebView2 runtime (tests/webview2/standin/).

The stand-in writes one JSON object per line to QUORVAN_STANDIN_LOG, each with
"t" (Unix time in milliseconds, set as the line is written, so lines are in
time order) and "thread" ("ui" or "other"), then one of:
  "call"   a method the program called on a stand-in object: "object" (its
           kind), the arguments under their SDK names, "result" ("0x%08X")
  "event"  what the stand-in raised, played or noticed ("NavigationStarting",
           "resource_answered", "played", "exit", ...)
  "error"  a broken contract ("RPC_E_WRONG_THREAD", "over_release", ...)

    log = StandinLog(path)
    log.wait_for(lambda records: events_named(records, "NavigationCompleted"), 30)
    assert not contract_failures(log.read())
"""
import json
import os
import time

__all__ = ["StandinLog", "read", "contract_failures", "windows_path", "write_script",
           "calls_named", "events_named"]


def windows_path(path):
    """The Windows name of a host path under Wine (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_script(path, lines):
    """Writes a script for QUORVAN_STANDIN_SCRIPT: one JSON object a line."""
    with open(path, "w", encoding="utf-8") as out:
        for line in lines:
            out.write(json.dumps(line) + "\n")


def _parse(text, complete):
    """Records of the text; a last line without its newline is still being
    written, unless the text is complete (the writer has ended)."""
    records = []
    lines = text.split("\n")
    rest = lines.pop()
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        try:
            records.append(json.loads(line))
        except ValueError as error:
            raise ValueError(f"line {number} of the stand-in log is no JSON: {line!r}") from error
    if rest.strip() and complete:
        try:
            records.append(json.loads(rest))
        except ValueError:
            pass  # cut off mid-write by the end of its process
    return records


def read(path):
    """Every record of the log (none if there is no log yet)."""
    try:
        with open(path, encoding="utf-8") as log:
            return _parse(log.read(), complete=True)
    except FileNotFoundError:
        return []


def calls_named(records, name, object=None):
    return [r for r in records
            if r.get("call") == name and (object is None or r.get("object") == object)]


def events_named(records, name):
    return [r for r in records if r.get("event") == name]


def contract_failures(records):
    """What breaks the contract, as text: every error record, a missing exit
    record, and objects the program still held when it ended."""
    failures = [f"error: {json.dumps(r)}" for r in records if "error" in r]
    exits = events_named(records, "exit")
    if not exits:
        failures.append("no exit record: the process did not end normally (or is still running)")
    elif exits[-1].get("alive"):
        failures.append(f"still referenced at exit: {json.dumps(exits[-1]['alive'])}")
    return failures


class StandinLog:
    """The log of one run, read again as it grows."""

    def __init__(self, path):
        self.path = path
        self.records = []
        self._offset = 0
        self._pending = b""

    def read(self):
        """Reads what was added since, and returns every record so far."""
        try:
            with open(self.path, "rb") as log:
                log.seek(self._offset)
                added = log.read()
        except FileNotFoundError:
            return self.records
        self._offset += len(added)
        data = self._pending + added
        cut = data.rfind(b"\n") + 1
        self._pending = data[cut:]
        self.records.extend(_parse(data[:cut].decode("utf-8"), complete=False))
        return self.records

    def calls(self, name, object=None):
        return calls_named(self.read(), name, object)

    def events(self, name):
        return events_named(self.read(), name)

    def errors(self):
        return [r for r in self.read() if "error" in r]

    def exit_record(self):
        exits = self.events("exit")
        return exits[-1] if exits else None

    def contract_failures(self):
        records = list(self.read())
        if self._pending.strip():
            records += _parse(self._pending.decode("utf-8", "replace"), complete=True)
        return contract_failures(records)

    def wait_for(self, predicate, timeout):
        """Waits until predicate(records) is true and returns its value;
        TimeoutError (with the log's last lines) if it never is."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate(self.read())
            if value:
                return value
            if time.monotonic() >= deadline:
                tail = "\n".join(json.dumps(r) for r in self.records[-15:])
                raise TimeoutError(f"not seen in the stand-in log within {timeout} s; "
                                   f"its last records:\n{tail}")
            time.sleep(0.05)
