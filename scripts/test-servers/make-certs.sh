#!/usr/bin/env bash
# Makes a throw-away test CA and two server certificates signed by it in DIR:
#   ca.pem                     the CA (give it to the client as its CA file)
#   server.pem / server.key    CN and SAN localhost, SAN IP 127.0.0.1
#   other.pem / other.key      for another host name (other.invalid)
#   autoconfig.pem / .key      the host names of the automatic set-up tests
# Usage: make-certs.sh DIR
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Parlivo Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1
make_leaf() {
  local name="$1" cn="$2" san="$3"
  openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" >/dev/null 2>&1
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" \
    -days 2 -extfile "$name.ext" >/dev/null 2>&1
  rm -f "$name.csr" "$name.ext"
}
make_leaf server localhost "DNS:localhost,IP:127.0.0.1"
make_leaf other other.invalid "DNS:other.invalid"
make_leaf autoconfig autoconfig.doc.test \
  "DNS:autoconfig.doc.test,DNS:wellknown.test,DNS:autoconfig.broken.test,DNS:autoconfig.redirect.test,DNS:autoconfig.downgrade.test"
chmod 644 ./*.pem ./*.key
