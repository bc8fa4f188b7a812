#!/usr/bin/env bash
# Sending benchmark: 500 messages of mixed sizes through the same aiosmtpd
# server (plain SMTP on loopback), once by parlivo's sending sessions in one
# process (what parlivo-cli send-unsent runs, with a checkpoint of Unsent and
# Sent Items after every filing) and once by msmtp, one process per message
# as it is used from mail programs and cron. Prints the two times and their
# ratio (ours / msmtp).
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
COUNT="${SEND_BENCH_MESSAGES:-500}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/parlivo-bench-send.XXXXXX")"
cleanup() {
  bash "$ROOT/scripts/test-servers/stop-smtp.sh" "$WORK" || true
  rm -rf "$WORK"
}
trap cleanup EXIT
command -v msmtp >/dev/null || { echo "msmtp is not installed (scripts/install-deps.sh --bench)" >&2; exit 1; }

bash "$ROOT/scripts/test-servers/make-certs.sh" "$WORK" >/dev/null
read -r P_TLS P_SMTPS P_PLAIN < <(python3 -c '
import socket
ps=[]
for _ in range(3):
    s=socket.socket(); s.bind(("127.0.0.1",0)); ps.append(s.getsockname()[1]); s.close()
print(*ps)')
bash "$ROOT/scripts/test-servers/start-smtp.sh" "$WORK" "$P_TLS" "$P_SMTPS" bench bench "$P_PLAIN"

DRIVER="$BUILD/bench/sending/bench_send_unsent"
"$DRIVER" prepare "$WORK/profile" "$COUNT" "$P_PLAIN" "$WORK/eml"

now() { date +%s.%N; }
t0=$(now)
"$DRIVER" send "$WORK/profile" >/dev/null
t1=$(now)
ours_count=$(ls "$WORK/mail" | grep -c '\.eml$')
rm -f "$WORK"/mail/*

t2=$(now)
for f in "$WORK"/eml/*.eml; do
  msmtp -C /dev/null --host=127.0.0.1 --port="$P_PLAIN" --auth=off --tls=off \
    --from=me@example.org you@example.org <"$f"
done
t3=$(now)
peer_count=$(ls "$WORK/mail" | grep -c '\.eml$')
if [[ "$ours_count" != "$COUNT" || "$peer_count" != "$COUNT" ]]; then
  echo "the server stored $ours_count (ours) and $peer_count (msmtp) of $COUNT messages" >&2
  exit 1
fi
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v n="$COUNT" 'BEGIN {
  ours = b - a; peer = d - c;
  printf "BENCH send_unsent_%d_messages %.3f s\n", n, ours;
  printf "BENCH msmtp_%d_messages %.3f s\n", n, peer;
  printf "BENCH send_unsent_vs_msmtp %.3f x\n", ours / peer;
}'
