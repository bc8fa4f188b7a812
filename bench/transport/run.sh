#!/usr/bin/env bash
# POP3 retrieval of one 50 MB message (plain and POP3S) and of a 30 MB
# message on one line, and SMTP sending of one 20 MB attachment, ours against curl on the same servers and input.
# Env: BUILD = the build folder (with -DPARLIVO_BUILD_BENCH=ON).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
S="$ROOT/scripts/test-servers"
BIN="$BUILD/bench/transport"
work="$(mktemp -d)"
cleanup() { bash "$S/stop-smtp.sh" "$work" || true; bash "$S/stop-dovecot.sh" "$work" || true; rm -rf "$work"; }
trap cleanup EXIT
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
# Every figure: best of 5 runs each of ours_cmd and peer_cmd, taken in
# turns, so that load elsewhere on the machine falls on both alike (three
# runs of one and then three of the other let a burst land on one side).
# Sets ours and peer (seconds).
timed() {
  local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now)
  echo "$t1 - $t0" | bc -l
}
alternate() {
  ours=""; peer=""
  local d
  for _ in 1 2 3 4 5; do
    d=$(timed "${ours_cmd[@]}")
    if [[ -z "$ours" ]] || (( $(echo "$d < $ours" | bc -l) )); then ours=$d; fi
    d=$(timed "${peer_cmd[@]}")
    if [[ -z "$peer" ]] || (( $(echo "$d < $peer" | bc -l) )); then peer=$d; fi
  done
}
bash "$S/make-certs.sh" "$work"
P3=$(port); P3S=$(port); ST=$(port); SS=$(port); SP=$(port)
bash "$S/start-dovecot.sh" "$work" "$P3" "$P3S" bench benchpw
# One 50 MB message (base64 lines, as a large attachment arrives).
python3 - "$work/home/bench/Maildir/new/1000000001.M1P1.test" <<'PY'
import base64, os, sys
data = os.urandom(37 * 1024 * 1024)
b = base64.encodebytes(data).replace(b"\n", b"\r\n")
head = (b"From: a@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nx\r\n"
        b"--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n")
open(sys.argv[1], "wb").write(head + b + b"--B--\r\n")
PY
# A 30 MB body on one line (an HTML mail from a generator that never breaks
# lines): each receive must cost what it brings, not the line so far.
python3 - "$work/home/bench/Maildir/new/1000000002.M1P1.test" <<'PY'
import sys
head = b"From: a@example.org\r\nSubject: one line\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n"
open(sys.argv[1], "wb").write(head + b"<p>" + b"x" * (30 * 1024 * 1024) + b"</p>\r\n")
PY
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$work/home"
ours_cmd=("$BIN/bench_pop3_retrieve" 127.0.0.1 "$P3" bench benchpw 0)
peer_cmd=(curl -s -o /dev/null "pop3://bench:benchpw@127.0.0.1:$P3/1")
alternate
echo "BENCH pop3_retrieve_50MB_plain $(echo "$ours / $peer" | bc -l | xargs printf '%.2f') x"
/usr/bin/time -f %M -o "$work/peak.kb" "$BIN/bench_pop3_retrieve" 127.0.0.1 "$P3" bench benchpw 0 >/dev/null
echo "BENCH pop3_retrieve_50MB_peak_memory $(echo "$(cat "$work/peak.kb") / 1024" | bc -l | xargs printf '%.1f') MB"
ours_cmd=("$BIN/bench_pop3_retrieve" 127.0.0.1 "$P3" bench benchpw 0 - 2)
peer_cmd=(curl -s -o /dev/null "pop3://bench:benchpw@127.0.0.1:$P3/2")
alternate
echo "BENCH pop3_retrieve_30MB_one_line $(echo "$ours / $peer" | bc -l | xargs printf '%.2f') x"
ours_cmd=("$BIN/bench_pop3_retrieve" localhost "$P3S" bench benchpw 2 "$work/ca.pem")
peer_cmd=(curl -s -o /dev/null --cacert "$work/ca.pem" "pop3s://bench:benchpw@localhost:$P3S/1")
alternate
echo "BENCH pop3_retrieve_50MB_tls $(echo "$ours / $peer" | bc -l | xargs printf '%.2f') x"

bash "$S/start-smtp.sh" "$work" "$ST" "$SS" bench benchpw "$SP"
head -c $((20 * 1024 * 1024)) /dev/urandom > "$work/a.bin"
# The same message for curl: what our writer sends, as a file.
python3 - "$work/a.bin" "$work/msg.eml" <<'PY'
import base64, sys
data = open(sys.argv[1], "rb").read()
b = base64.encodebytes(data).replace(b"\n", b"\r\n")
head = (b"From: bench@example.org\r\nTo: sink@example.org\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: Text/Plain\r\n\r\nattached\r\n"
        b"--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n")
open(sys.argv[2], "wb").write(head + b + b"\r\n--B--\r\n")
PY
ours_cmd=("$BIN/bench_smtp_send" 127.0.0.1 "$SP" "$work/a.bin")
peer_cmd=(curl -s smtp://127.0.0.1:"$SP" --mail-from bench@example.org --mail-rcpt sink@example.org --upload-file "$work/msg.eml")
alternate
echo "BENCH smtp_send_20MB_attachment $(echo "$ours / $peer" | bc -l | xargs printf '%.2f') x"
