#!/usr/bin/env bash
# Commits on the real sending and retrieval paths, through the same
# aiosmtpd and Dovecot the tests use:
# - send-unsent of 500 messages with 20,000 already in Sent Items against
#   the same send into an empty Sent Items;
# - that send (empty Sent Items) against Python's smtplib sending the same
#   500 messages in one session to the same server;
# - check-mail of 50 new messages into a 100,000-message Inbox against the
#   same fetch into an empty Inbox.
# Each time is the best of three runs from the same starting state (the
# sends: best of five, alternating).
# Env: BUILD = the build folder.
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
S="$ROOT/scripts/test-servers"
SEND_COUNT="${STORE_BENCH_SEND:-500}"
SENT_FILL="${STORE_BENCH_SENT_FILL:-20000}"
FETCH_COUNT="${STORE_BENCH_FETCH:-50}"
INBOX_FILL="${STORE_BENCH_INBOX_FILL:-100000}"
FILL="$BUILD/bench/store/bench_store_commit"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/parlivo-bench-commit.XXXXXX")"
cleanup() {
  bash "$S/stop-smtp.sh" "$WORK" >/dev/null 2>&1 || true
  bash "$S/stop-dovecot.sh" "$WORK" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
now() { date +%s.%N; }
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
best() { local b=""; for _ in 1 2 3; do local d; d=$("$@"); if [[ -z "$b" ]] || (( $(echo "$d < $b" | bc -l) )); then b=$d; fi; done; echo "$b"; }

bash "$S/make-certs.sh" "$WORK" >/dev/null

# --- sending -------------------------------------------------------------
P_TLS=$(port); P_SMTPS=$(port); P_PLAIN=$(port)
bash "$S/start-smtp.sh" "$WORK" "$P_TLS" "$P_SMTPS" bench bench "$P_PLAIN" >/dev/null
DRIVER="$BUILD/bench/sending/bench_send_unsent"
"$DRIVER" prepare "$WORK/send-profile" "$SEND_COUNT" "$P_PLAIN" "$WORK/eml"
cp "$WORK/send-profile/Mail/Unsent.pvm" "$WORK/Unsent.start"
"$FILL" fill "$WORK/Sent.big" "$SENT_FILL"

# One send from the saved Unsent; $1 = the Sent Items to start from (or none).
send_run() {
  rm -f "$WORK"/mail/* "$WORK/send-profile/Mail/Sent Items.pvm"
  cp "$WORK/Unsent.start" "$WORK/send-profile/Mail/Unsent.pvm"
  [[ -n "$1" ]] && cp "$1" "$WORK/send-profile/Mail/Sent Items.pvm"
  sync
  local t0 t1; t0=$(now)
  "$DRIVER" send "$WORK/send-profile" >/dev/null
  t1=$(now)
  local got; got=$(ls "$WORK/mail" | grep -c '\.eml$' || true)
  [[ "$got" == "$SEND_COUNT" ]] || { echo "the server stored $got of $SEND_COUNT" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}
smtplib_run() {
  rm -f "$WORK"/mail/*
  local t0 t1; t0=$(now)
  python3 - "$P_PLAIN" "$WORK/eml" <<'PY'
import os, smtplib, sys
port, folder = int(sys.argv[1]), sys.argv[2]
with smtplib.SMTP("127.0.0.1", port) as s:
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            s.sendmail("me@example.org", ["you@example.org"], f.read())
PY
  t1=$(now)
  local got; got=$(ls "$WORK/mail" | grep -c '\.eml$' || true)
  [[ "$got" == "$SEND_COUNT" ]] || { echo "smtplib: the server stored $got of $SEND_COUNT" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}
# The two sends alternate, best of five each: on a shared disk the flush
# times drift over a minute, and runs of one kind in a row would take the
# drift for the cost of the big Sent Items.
send_empty="" send_big=""
for _ in 1 2 3 4 5; do
  e=$(send_run ""); b=$(send_run "$WORK/Sent.big")
  if [[ -z "$send_empty" ]] || (( $(echo "$e < $send_empty" | bc -l) )); then send_empty=$e; fi
  if [[ -z "$send_big" ]] || (( $(echo "$b < $send_big" | bc -l) )); then send_big=$b; fi
done
smtplib=$(best smtplib_run)
rm -f "$WORK/Sent.big"
echo "BENCH store_send_${SEND_COUNT}_into_empty_sent $(printf '%.3f' "$send_empty") s"
echo "BENCH store_send_${SEND_COUNT}_into_${SENT_FILL}_sent $(printf '%.3f' "$send_big") s"
echo "BENCH store_send_into_big_sent_vs_empty $(echo "$send_big / $send_empty" | bc -l | xargs printf '%.3f') x"
echo "BENCH smtplib_${SEND_COUNT}_messages $(printf '%.3f' "$smtplib") s"
echo "BENCH send_unsent_vs_smtplib $(echo "$send_empty / $smtplib" | bc -l | xargs printf '%.3f') x"

# --- retrieval -----------------------------------------------------------
P3=$(port); P3S=$(port)
bash "$S/start-dovecot.sh" "$WORK" "$P3" "$P3S" bench benchpw >/dev/null
python3 - "$WORK/home/bench/Maildir/new" "$FETCH_COUNT" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(19)
words = "the of and to in is for on that with as at by this from mail message meeting report week".split()
for i in range(count):
    lines, line = [], []
    while sum(len(l) + 2 for l in lines) < rnd.randint(1500, 9000):
        line.append(rnd.choice(words))
        if len(" ".join(line)) > 70:
            lines.append(" ".join(line)); line = []
    raw = (f"From: Sender {i} <s{i}@example.org>\r\nTo: bench@example.org\r\nSubject: new {i}\r\n"
           f"Date: Thu, 24 Dec 2026 10:{i % 60:02d}:00 +0100\r\nMessage-ID: <{i}.commit@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + "\r\n".join(lines) + "\r\n").encode()
    with open(os.path.join(folder, f"{1000000000 + i}.M{i}P1.bench,S={len(raw)}"), "wb") as f:
        f.write(raw)
PY
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$WORK/home"
prof="$WORK/fetch-profile"
mkdir -p "$prof/Mail" "$prof/Attachments"
printf '[Locations]\nMail=%s/Mail/\nAttachments=%s/Attachments/\n' "$prof" "$prof" > "$prof/PV35_Options.ini"
export PARLIVO_HOME="$prof" XDG_DATA_HOME="$WORK/xdg"
"$BUILD/bench/fetch/bench_seal_password" "$prof" "$P3" bench benchpw
"$FILL" fill "$WORK/Inbox.big" "$INBOX_FILL"
CLI="$BUILD/app/parlivo-cli"
# One check-mail; $1 = the Inbox to start from (or none).
fetch_run() {
  rm -rf "$prof/Mail" "$prof/Attachments" "$prof/popUIDL.dat"; mkdir -p "$prof/Mail" "$prof/Attachments"
  [[ -n "$1" ]] && cp "$1" "$prof/Mail/Inbox.pvm"
  sync
  local t0 t1; t0=$(now)
  "$CLI" check-mail >/dev/null 2>"$WORK/cli.err" || { cat "$WORK/cli.err" >&2; exit 1; }
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
fetch_empty=$(best fetch_run "")
got_empty=$("$CLI" list Inbox | wc -l)
fetch_big=$(best fetch_run "$WORK/Inbox.big")
got_big=$("$CLI" list Inbox | wc -l)
if [[ "$got_empty" != "$FETCH_COUNT" || "$got_big" != $((INBOX_FILL + FETCH_COUNT)) ]]; then
  echo "check-mail stored $got_empty into the empty and $got_big into the big Inbox" >&2
  exit 1
fi
echo "BENCH store_fetch_${FETCH_COUNT}_into_empty_inbox $(printf '%.3f' "$fetch_empty") s"
echo "BENCH store_fetch_${FETCH_COUNT}_into_${INBOX_FILL}_inbox $(printf '%.3f' "$fetch_big") s"
echo "BENCH store_fetch_into_big_inbox_vs_empty $(echo "$fetch_big / $fetch_empty" | bc -l | xargs printf '%.3f') x"
