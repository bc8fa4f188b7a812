#!/usr/bin/env bash
# Stops every server set started by start-all.sh STATE_DIR and removes its
# folder, unless KEEP_SERVER_LOGS is set or a set failed to start (its logs
# are kept for a look).
set -uo pipefail
state="$1"
here="$(cd "$(dirname "$0")" && pwd)"
[[ -f "$state/root" ]] || exit 0
root="$(cat "$state/root")"
keep="${KEEP_SERVER_LOGS:-}"
for dir in "$root"/set-*; do
  [[ -d "$dir" ]] || continue
  [[ -f "$dir/servers.env" ]] || keep=yes
  bash "$here/stop-smtp.sh" "$dir" &
  bash "$here/stop-dovecot.sh" "$dir" &
done
wait
if [[ -z "$keep" && "$root" == */parlivo-servers.* ]]; then
  rm -rf "$root"
fi
rm -f "$state/root"
