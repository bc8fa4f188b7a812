#!/usr/bin/env bash
# Stops the private Dovecot started by start-dovecot.sh DIR.
set -uo pipefail
dir="$1"
pidfile="$dir/run/master.pid"
[[ -f "$pidfile" ]] || exit 0
pid=$(cat "$pidfile")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
