#!/usr/bin/env bash
# Stops the server started by start-smtp.sh DIR.
set -uo pipefail
dir="$1"
[[ -f "$dir/smtp.pid" ]] || exit 0
pid=$(cat "$dir/smtp.pid")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
