#!/usr/bin/env bash
# Makes a throwaway certificate authority and a server certificate for
# localhost / 127.0.0.1 / ::1 in the given folder (created if missing):
#   ca.pem ca.key server.pem server.key bundle.pem (system bundle + ca.pem)
# Idempotent: an existing, complete folder is left as it is.
set -euo pipefail
dir=${1:?usage: make_test_ca.sh DIR}
mkdir -p "$dir"
cd "$dir"
[ -s bundle.pem ] && [ -s server.pem ] && exit 0
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
  -subj "/CN=Quorvan test CA" -keyout ca.key -out ca.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
cat /etc/ssl/certs/ca-certificates.crt ca.pem > bundle.pem.tmp
mv bundle.pem.tmp bundle.pem
