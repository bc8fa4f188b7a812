#!/usr/bin/env bash
# Starts smtp_server.py in the background and waits for its "listening" marker.
# Usage: start-smtp.sh DIR PORT_STARTTLS PORT_SMTPS USER PASSWORD [PORT_PLAIN]
set -euo pipefail
dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/python3 -c "import aiosmtpd" 2>/dev/null || { echo "python3-aiosmtpd is not installed (scripts/install-deps.sh)" >&2; exit 1; }
rm -f "$dir/listening"
/usr/bin/python3 "$here/smtp_server.py" "$@" </dev/null >"$dir/smtp.log" 2>&1 &
echo $! > "$dir/smtp.pid"
for _ in $(seq 1 100); do
  [[ -f "$dir/listening" ]] && exit 0
  kill -0 "$(cat "$dir/smtp.pid")" 2>/dev/null || break
  sleep 0.1
done
echo "the SMTP server did not start; see $dir/smtp.log" >&2
exit 1
