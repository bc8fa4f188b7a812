#!/usr/bin/env bash
# Fetching 2,000 messages of realistic sizes from the same Dovecot:
# parlivo-cli check-mail (into mailboxes, checkpointed before QUIT) against
# two peers: fetchmail delivering to one BSMTP file, its fastest fair mode
# (an mda would start a process per message), and the floor, a bare Python
# poplib loop that RETRs every message in one session into a file each
# without fsync. Plain POP3 and POP3S. All leave the mail on the server, so
# they fetch the same bytes; each run starts from empty local state.
# Env: BUILD = the build folder; PARLIVO_FETCH_COUNT (default 2000).
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) ends the benchmark
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
S="$ROOT/scripts/test-servers"
CLI="$BUILD/app/parlivo-cli"
COUNT="${PARLIVO_FETCH_COUNT:-2000}"
work="$(mktemp -d)"
cleanup() { bash "$S/stop-dovecot.sh" "$work" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }

bash "$S/make-certs.sh" "$work" >/dev/null
P3=$(port); P3S=$(port)
bash "$S/start-dovecot.sh" "$work" "$P3" "$P3S" bench benchpw >/dev/null
python3 - "$work/home/bench/Maildir/new" "$COUNT" <<'PY'
import base64, os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(2026)
words = "the of and to in is for on that with as at by this from mail message meeting report week".split()
def text(n):
    out, line = [], []
    while sum(len(l) for l in out) < n:
        line.append(rnd.choice(words))
        if len(" ".join(line)) > 70:
            out.append(" ".join(line)); line = []
    return "\r\n".join(out)
for i in range(count):
    kind = rnd.random()
    head = (f"From: Sender {i % 97} <s{i % 97}@example.org>\r\nTo: bench@example.org\r\n"
            f"Subject: message {i} {rnd.choice(words)}\r\nDate: Tue, 22 Dec 2026 10:{i % 60:02d}:00 +0100\r\n"
            f"Message-ID: <{i}.bench@example.org>\r\nMIME-Version: 1.0\r\n")
    if kind < 0.7:
        body = head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text(rnd.randint(800, 8000)) + "\r\n"
    elif kind < 0.9:
        t = text(rnd.randint(3000, 12000))
        body = (head + 'Content-Type: multipart/alternative; boundary="A"\r\n\r\n--A\r\n'
                "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + t +
                "\r\n--A\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + t.replace("\r\n", "</p><p>") +
                "</p></body></html>\r\n--A--\r\n")
    else:
        data = os.urandom(rnd.randint(50_000, 300_000))
        b = base64.encodebytes(data).decode().replace("\n", "\r\n")
        body = (head + 'Content-Type: multipart/mixed; boundary="M"\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\n' +
                text(600) + f'\r\n--M\r\nContent-Type: application/pdf; name="doc{i}.pdf"\r\n'
                "Content-Transfer-Encoding: base64\r\n\r\n" + b + "--M--\r\n")
    raw = body.encode()
    with open(os.path.join(folder, f"{1000000000 + i}.M{i}P1.bench,S={len(raw)}"), "wb") as f:
        f.write(raw)
PY
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$work/home"
size=$(du -sb "$work/home/bench/Maildir/new" | cut -f1)

# Our side: a profile with one account leaving mail on the server.
prof="$work/profile"
mkdir -p "$prof/Mail" "$prof/Attachments"
printf '[Locations]\nMail=%s/Mail/\nAttachments=%s/Attachments/\n[Options]\nAdvanced_CAFile=%s/ca.pem\n' \
  "$prof" "$prof" "$work" > "$prof/PV35_Options.ini"
export PARLIVO_HOME="$prof" XDG_DATA_HOME="$work/xdg"
ours_run() {
  rm -rf "$prof/Mail" "$prof/Attachments" "$prof/popUIDL.dat"; mkdir -p "$prof/Mail" "$prof/Attachments"
  local t0 t1; t0=$(now); /usr/bin/time -f %M -o "$work/peak.kb" "$CLI" check-mail >/dev/null 2>"$work/cli.err"; t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# fetchmail runs as nobody (it refuses to deliver as root).
rc="$work/fetchmailrc"
out="$work/fetchmail.bsmtp"
cat > "$rc" <<RC
set no syslog
set no bouncemail
poll 127.0.0.1 with proto POP3 port $P3 auth password
  user "bench" there with password "benchpw" is "bench" here
  options keep fetchall sslproto ''
  bsmtp $out
RC
chmod 600 "$rc"
runas=()
if [[ $(id -u) -eq 0 ]]; then chown nobody:nogroup "$rc" "$work"; runas=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
peer_run() {
  rm -f "$out"
  local t0 t1; t0=$(now)
  "${runas[@]}" env HOME="$work" fetchmail -f "$rc" --nodetach --silent >/dev/null 2>&1 || true
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
# The floor: poplib, one session, one file a message. floor_run PORT [CAFILE]
# (with CAFILE over POP3S).
drain="$work/drain"
floor_run() {
  rm -rf "$drain"; mkdir -p "$drain"
  local t0 t1 n
  t0=$(now); n=$(python3 "$ROOT/bench/fetch/poplib_drain.py" 127.0.0.1 "$1" bench benchpw "$drain" ${2:+"$2"}); t1=$(now)
  [[ "$n" == "$COUNT" ]] || { echo "poplib fetched $n of $COUNT" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}
best() { local b=""; for _ in 1 2 3; do local d; d=$("$@"); if [[ -z "$b" ]] || (( $(echo "$d < $b" | bc -l) )); then b=$d; fi; done; echo "$b"; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.3f'; }
stored() {
  local got; got=$("$CLI" list Inbox | wc -l)
  [[ "$got" == "$COUNT" ]] || { echo "parlivo stored $got of $COUNT ($1)" >&2; cat "$work/cli.err" >&2; exit 1; }
}

# The account, its password sealed as the program seals it: plain first.
"$BUILD/bench/fetch/bench_seal_password" "$prof" "$P3" bench benchpw 0
ours=$(best ours_run)
stored plain
peak=$(cat "$work/peak.kb")
floor=$(best floor_run "$P3")
peer=$(best peer_run)
# POP3S: the same account over implicit TLS, the test CA trusted.
"$BUILD/bench/fetch/bench_seal_password" "$prof" "$P3S" bench benchpw 2
ours_tls=$(best ours_run)
stored pop3s
floor_tls=$(best floor_run "$P3S" "$work/ca.pem")
echo "BENCH fetch_messages $COUNT count"
echo "BENCH fetch_bytes $(echo "$size / 1048576" | bc -l | xargs printf '%.1f') MB"
echo "BENCH fetch_parlivo_time $(printf '%.3f' "$ours") s"
echo "BENCH fetch_parlivo_peak_memory $(echo "$peak / 1024" | bc -l | xargs printf '%.1f') MB"
echo "BENCH fetch_poplib_time $(printf '%.3f' "$floor") s"
echo "BENCH fetch_fetchmail_bsmtp_time $(printf '%.3f' "$peer") s"
echo "BENCH fetch_parlivo_pop3s_time $(printf '%.3f' "$ours_tls") s"
echo "BENCH fetch_poplib_pop3s_time $(printf '%.3f' "$floor_tls") s"
echo "BENCH fetch_vs_poplib $(ratio "$ours" "$floor") x"
echo "BENCH fetch_pop3s_vs_poplib $(ratio "$ours_tls" "$floor_tls") x"
echo "BENCH fetch_vs_fetchmail $(ratio "$ours" "$peer") x"
"$BUILD/bench/fetch/bench_attachment_names"
