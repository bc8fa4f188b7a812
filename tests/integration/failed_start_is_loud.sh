#!/usr/bin/env bash
# A Dovecot that refuses its configuration must fail the server start, and
# Dovecot's own complaint must be in the output (not only "see some folder").
# Usage: failed_start_is_loud.sh SCRIPTS_DIR
set -uo pipefail
scripts="$1"
state="$(mktemp -d)"
cleanup() {
  local root
  root="$(cat "$state/root" 2>/dev/null)"
  bash "$scripts/stop-all.sh" "$state"
  [[ "$root" == */parlivo-servers.* ]] && rm -rf "$root"
  rm -rf "$state"
}
trap cleanup EXIT
out="$(DOVECOT_EXTRA_CONF="parlivo_no_such_setting = 1" bash "$scripts/start-all.sh" "$state" 1 joe pw 2>&1)"
rc=$?
echo "$out"
if [[ $rc -eq 0 ]]; then
  echo "FAIL: the start succeeded with a broken Dovecot configuration"
  exit 1
fi
if ! grep -q "parlivo_no_such_setting" <<<"$out"; then
  echo "FAIL: Dovecot's complaint is not in the output"
  exit 1
fi
echo "OK: the start failed and showed the log"
