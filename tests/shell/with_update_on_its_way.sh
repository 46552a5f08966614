#!/usr/bin/env bash
# Runs a command in which the program's update service is a scripted one on
# loopback that offers an update and then sends its package slowly (8 KiB a
# second: well above the download's low-speed bound, and 16 MiB take half an
# hour), so the splash stays up, in its update mode, for as long as the
# command runs. Without it the splash hands over to the web app after its
# intro, and whether a check of the splash comes before or after that would
# depend on how busy the machine is.
#   with_update_on_its_way.sh CA_DIR UPDATE_BASE_URL COMMAND...
# Must run as root in a private network namespace (unshare --net) inside a
# mount namespace that trusts CA_DIR's certificate authority (with_test_ca.sh):
# the service's host name is mapped to 127.0.0.1 by a private /etc/hosts, so
# nothing leaves loopback and no name is ever looked up elsewhere.
set -euo pipefail
ca_dir=$1
base_url=$2
shift 2
support=$(cd "$(dirname "$0")/../support" && pwd)
read -r host port < <(/usr/bin/python3 -c \
  'import sys, urllib.parse; u = urllib.parse.urlsplit(sys.argv[1]); print(u.hostname, u.port or 443)' \
  "$base_url")

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
printf '127.0.0.1 localhost %s\n::1 localhost\n' "$host" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# A certificate for the service's name from the test CA.
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$host" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE extendedKeyUsage=serverAuth \
  "subjectAltName=DNS:$host" >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$ca_dir/ca.pem" -CAkey "$ca_dir/ca.key" \
  -CAcreateserial -CAserial "$work/ca.srl" -days 1 -extfile "$work/server.ext" \
  -out "$work/server.pem" 2>/dev/null

# Any path answers the check with an update; the package comes slowly.
head -c $((16 << 20)) /dev/zero >"$work/package"
/usr/bin/python3 - "$work/routes.json" "$base_url" "$work/package" <<'PY'
import json, sys
routes_file, base, package = sys.argv[1:4]
manifest = {"version": "99.0.0",
            "platforms": {"windows-x86_64": {"url": base + "/package", "signature": "unused"}}}
routes = {"/package": {"body_file": package, "chunk_size": 2048, "chunk_delay_ms": 250},
          "*": {"body": json.dumps(manifest)}}
with open(routes_file, "w") as out:
    json.dump(routes, out)
PY
/usr/bin/python3 "$support/https_server.py" --routes "$work/routes.json" --port "$port" \
  --cert "$work/server.pem" --key "$work/server.key" >"$work/port" &
server_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the update service did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/port" ] || { echo "the update service did not start" >&2; exit 1; }

set +e
"$@"
status=$?
set -e
exit "$status"
