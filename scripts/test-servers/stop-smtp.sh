#!/usr/bin/env bash
# Stops the server started by start-smtp.sh DIR.
set -uo pipefail
dir="$1"
[[ -f "$dir/smtp.pid" ]] || exit 0
pid=$(cat "$dir/smtp.pid")
kill "$pid" 2>/dev/null || exit 0
# A killed server whose parent has gone stays a zombie until init reaps it:
# that counts as stopped.
gone() { ! kill -0 "$1" 2>/dev/null || [[ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" == Z ]]; }
for _ in $(seq 1 50); do
  gone "$pid" && exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
