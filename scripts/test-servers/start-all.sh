#!/usr/bin/env bash
# Starts COUNT independent sets of test servers (each a private Dovecot and
# an SMTP server on ports chosen race-free, with its own maildir and mail
# folder) for a whole test run, and describes them for the test programs.
# Usage: start-all.sh STATE_DIR COUNT USER PASSWORD
#   STATE_DIR/root      the folder that holds the sets (under the temporary
#                       folder, which the server users can always reach)
#   ROOT/set-N/servers.env   "pop3 N", "pop3s N", "starttls N", "smtps N",
#                       "plain N", "user U", "password P"
# A set that does not start fails the whole start, with every server log
# printed; the folder is kept for a look. Stop with stop-all.sh STATE_DIR.
set -euo pipefail
state="$1"; count="$2"; user="$3"; pass="$4"
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/stop-all.sh" "$state" || true
mkdir -p "$state"
root="$(mktemp -d "${TMPDIR:-/tmp}/parlivo-servers.XXXXXX")"
chmod 755 "$root"
bash "$here/make-certs.sh" "$root/certs"

start_set() {
  local dir="$root/set-$1"
  mkdir -p "$dir"
  cp "$root"/certs/*.pem "$root"/certs/*.key "$dir/"
  bash "$here/start-dovecot.sh" "$dir" 0 0 "$user" "$pass" &&
    bash "$here/start-smtp.sh" "$dir" 0 0 "$user" "$pass" 0 &&
    { cat "$dir/dovecot.ports" "$dir/smtp.ports"; printf 'user %s\npassword %s\n' "$user" "$pass"; } > "$dir/servers.env"
}

pids=()
for i in $(seq 1 "$count"); do
  start_set "$i" > "$root/start-$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in $(seq 1 "$count"); do
  wait "${pids[$((i - 1))]}" || failed=1
done
echo "$root" > "$state/root"
if [[ $failed -ne 0 ]]; then
  for i in $(seq 1 "$count"); do
    [[ -f "$root/set-$i/servers.env" ]] && continue
    echo "=== server set $i did not start (logs kept in $root/set-$i)"
    for f in "$root/start-$i.log" "$root/set-$i/dovecot.out" "$root/set-$i/dovecot.log" "$root/set-$i/smtp.log"; do
      [[ -s "$f" ]] && { echo "--- $f"; cat "$f"; }
    done
  done
  exit 1
fi
echo "$count server sets running under $root"
