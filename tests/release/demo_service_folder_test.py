#!/usr/bin/python3
"""demo_service.py --folder serves a folder published by quorvan-release.

Publishes a few-MiB installer with the real tool and a key made by minisign,
starts the service on a loopback port over TLS (a throwaway CA made by
tests/support/make_test_ca.sh, trusted by this script alone) and checks:
  - every update path of the Windows build answers the folder's latest.json,
    and 204 while the folder has none;
  - the installer and its signature download byte for byte;
  - nothing outside the folder's own plain files is served: "..", encoded or
    not, subfolders and hidden files answer 404;
  - the service's other answers stay as they were (the page, 204 for other
    platforms).
"""

import argparse
import http.client
import os
import shutil
import ssl
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVICE = os.path.join(ROOT, "scripts", "demo", "demo_service.py")
MAKE_CA = os.path.join(ROOT, "tests", "support", "make_test_ca.sh")
INSTALLER = "Quorvan-1.2.0-setup.exe"
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, flush=True)


def publish(work):
    """The folder as a maker publishes it; returns it."""
    keys = os.path.join(work, "keys")
    site = os.path.join(work, "site")
    os.makedirs(keys)
    os.makedirs(site)
    subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "minisign.pub"),
                    "-s", os.path.join(keys, "minisign.key")],
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    with open(os.path.join(work, INSTALLER), "wb") as f:
        f.write(os.urandom(2 * 1024 * 1024 + 517))
    return keys, site


def get(port, context, path):
    connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=60)
    try:
        connection.request("GET", path)
        answer = connection.getresponse()
        return answer.status, answer.getheader("Content-Type"), answer.read()
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    keys, site = publish(args.work)
    subprocess.run([args.tool, "--installer", os.path.join(args.work, INSTALLER),
                    "--version", "1.2.0", "--url", f"https://127.0.0.1/{INSTALLER}",
                    "--secret-key", os.path.join(keys, "minisign.key"), "--out", site],
                   check=True, stdin=subprocess.DEVNULL)
    # Beside the published files: what must never be served.
    os.makedirs(os.path.join(site, "sub"))
    with open(os.path.join(site, "sub", "inner.txt"), "w") as f:
        f.write("inside a subfolder\n")
    with open(os.path.join(site, ".hidden"), "w") as f:
        f.write("hidden\n")
    with open(os.path.join(args.work, "secret.txt"), "w") as f:
        f.write("outside the folder\n")

    ca = os.path.join(args.work, "ca")
    subprocess.run(["bash", MAKE_CA, ca], check=True)
    context = ssl.create_default_context(cafile=os.path.join(ca, "ca.pem"))

    service = subprocess.Popen(
        [sys.executable, SERVICE, "--port", "0", "--cert", os.path.join(ca, "server.pem"),
         "--key", os.path.join(ca, "server.key"), "--folder", site],
        stdout=subprocess.PIPE, text=True)
    try:
        ready = service.stdout.readline()
        if not ready.startswith("ready "):
            sys.exit(f"the demo service did not start: {ready!r}")
        port = int(ready.split()[1])

        def read(name):
            with open(os.path.join(site, name), "rb") as f:
                return f.read()

        latest = read("latest.json")
        for path in ("/api/updates/desktop/windows/x86_64/1.1.3",
                     "/api/updates/desktop/windows/x86_64/1.1.3?channel=stable",
                     "/api/updates/desktop/windows/x86_64/"):
            status, kind, body = get(port, context, path)
            check(status == 200, f"{path}: status {status}")
            check(kind == "application/json", f"{path}: content type {kind}")
            check(body == latest, f"{path}: the body is not latest.json")

        for name in (INSTALLER, INSTALLER + ".minisig"):
            status, _, body = get(port, context, "/" + name)
            check(status == 200, f"/{name}: status {status}")
            check(body == read(name), f"/{name}: {len(body)} bytes differ from the folder's")

        for path in ("/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                     "/%2E%2E%2Fsecret.txt", "/..", "/sub/inner.txt", "/sub%2finner.txt", "/sub",
                     "/.hidden", "/missing.exe"):
            status, _, body = get(port, context, path)
            check(status == 404, f"{path}: status {status}, not 404")
            check(b"outside" not in body and b"inside" not in body,
                  f"{path}: served a file it must not")

        status, _, _ = get(port, context, "/")
        check(status == 200, f"/: status {status}")
        status, _, _ = get(port, context, "/api/updates/desktop/linux/x86_64/1.1.3")
        check(status == 204, f"another platform: status {status}")

        os.rename(os.path.join(site, "latest.json"), os.path.join(args.work, "latest.json"))
        status, _, body = get(port, context, "/api/updates/desktop/windows/x86_64/1.1.3")
        check(status == 204 and body == b"", f"a folder without latest.json: status {status}")
    finally:
        service.kill()
        service.wait()

    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
