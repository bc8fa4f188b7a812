#!/usr/bin/env bash
# Sending benchmark: 500 messages of mixed sizes through the same aiosmtpd
# server, once by parlivo's sending sessions in one process (what
# parlivo-cli send-unsent runs, filing every message in Sent Items), against
# two peers: the floor, Python's smtplib sending the same bytes in one
# session, and msmtp, one process per message as it is used from mail
# programs and cron. Plain SMTP and STARTTLS (floor only). Prints the times
# and the ratios (ours / peer, same mode). SEND_BENCH_ROUNDS (default 3):
# turns of ours and the floor; each side's best counts.
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) ends the benchmark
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
now() { date +%s.%N; }
# Every run must have put all COUNT messages on the server; the store is
# emptied after each.
delivered() {
  local n; n=$(find "$WORK/mail" -name '*.eml' | wc -l)
  rm -f "$WORK"/mail/*
  if [[ "$n" != "$COUNT" ]]; then echo "the server stored $n of $COUNT messages ($1)" >&2; exit 1; fi
}
# Seconds taken by a command. What earlier steps wrote is flushed first: a
# user's Unsent was written long before sending, and the first flush of the
# acceptance record (or of anything else) must not pay for preparing it.
timed() {
  sync
  local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# Ours and the floor in turns, each side's best of ROUNDS: a burst of load
# on the machine (or a slow flush of the disk) then falls on both sides
# rather than on whichever ran at that moment. Ours sends from a freshly
# prepared Unsent mailbox each time, plain and STARTTLS; the floor sends the
# same messages as files.
ROUNDS="${SEND_BENCH_ROUNDS:-3}"
best() { if [[ -z "$1" ]] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
ours="" ours_tls="" floor="" floor_tls=""
for ((round = 1; round <= ROUNDS; round++)); do
  rm -rf "$WORK/plain" "$WORK/tls" "$WORK/eml" "$WORK/eml-tls"
  "$DRIVER" prepare "$WORK/plain" "$COUNT" "$P_PLAIN" "$WORK/eml"
  "$DRIVER" prepare "$WORK/tls" "$COUNT" "$P_TLS" "$WORK/eml-tls" "$WORK/ca.pem"
  t=$(timed "$DRIVER" send "$WORK/plain"); delivered "parlivo plain"; ours=$(best "$ours" "$t")
  t=$(timed python3 "$ROOT/bench/sending/smtplib_send.py" 127.0.0.1 "$P_PLAIN" "$WORK/eml")
  delivered "smtplib plain"; floor=$(best "$floor" "$t")
  t=$(timed "$DRIVER" send "$WORK/tls"); delivered "parlivo STARTTLS"; ours_tls=$(best "$ours_tls" "$t")
  t=$(timed python3 "$ROOT/bench/sending/smtplib_send.py" 127.0.0.1 "$P_TLS" "$WORK/eml" "$WORK/ca.pem")
  delivered "smtplib STARTTLS"; floor_tls=$(best "$floor_tls" "$t")
done

sync
t2=$(now)
for f in "$WORK"/eml/*.eml; do
  msmtp -C /dev/null --host=127.0.0.1 --port="$P_PLAIN" --auth=off --tls=off \
    --from=me@example.org you@example.org <"$f"
done
t3=$(now)
delivered msmtp
awk -v o="$ours" -v ot="$ours_tls" -v f="$floor" -v ft="$floor_tls" -v m="$(echo "$t3 - $t2" | bc -l)" -v n="$COUNT" 'BEGIN {
  printf "BENCH send_unsent_%d_messages %.3f s\n", n, o;
  printf "BENCH send_unsent_starttls_%d_messages %.3f s\n", n, ot;
  printf "BENCH smtplib_%d_messages %.3f s\n", n, f;
  printf "BENCH smtplib_starttls_%d_messages %.3f s\n", n, ft;
  printf "BENCH msmtp_%d_messages %.3f s\n", n, m;
  printf "BENCH send_vs_smtplib %.3f x\n", o / f;
  printf "BENCH send_starttls_vs_smtplib %.3f x\n", ot / ft;
  printf "BENCH send_unsent_vs_msmtp %.3f x\n", o / m;
}'
