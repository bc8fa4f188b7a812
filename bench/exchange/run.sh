#!/usr/bin/env bash
# Importing an mbox file of 100,000 messages (the retrieval benchmark's mix
# of sizes: plain text, alternative parts, PDF attachments) with
# parlivo-cli import-mbox, against GMime reading the same file, and per
# message against parlivo-cli check-mail in the retrieval benchmark run in
# the same session. Then the export of the imported mailbox.
# Env: BUILD = the build folder; PARLIVO_MBOX_COUNT (default 100000),
# PARLIVO_FETCH_COUNT for the retrieval side (default 2000).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CLI="$BUILD/app/parlivo-cli"
COUNT="${PARLIVO_MBOX_COUNT:-100000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

python3 - "$work/in.mbox" "$COUNT" <<'PY'
import base64, os, random, sys
path, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(2026)
words = "the of and to in is for on that with as at by this from mail message meeting report week".split()
def text(n):
    out, line = [], []
    while sum(len(l) for l in out) < n:
        line.append(rnd.choice(words))
        if len(" ".join(line)) > 70:
            out.append(" ".join(line)); line = []
    return "\r\n".join(out)
with open(path, "wb") as f:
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
        f.write(f"From s{i % 97}@example.org Tue Dec 22 10:{i % 60:02d}:00 2026\r\n".encode())
        f.write(body.encode())
        f.write(b"\r\n")
PY
size=$(stat -c %s "$work/in.mbox")

prof="$work/profile"
mkdir -p "$prof/Mail" "$prof/Attachments"
printf '[Locations]\nMail=%s/Mail/\nAttachments=%s/Attachments/\n' "$prof" "$prof" > "$prof/PV35_Options.ini"
export PARLIVO_HOME="$prof" XDG_DATA_HOME="$work/xdg"

# An empty mailbox to import into (the command wants an existing one).
printf 'QDB\0\0\0\0\0QIX\0\4\0\0\0\0\0\0\0' > "$prof/Mail/Inbox.pvm"
t0=$(now); "$CLI" import-mbox "$work/in.mbox" Inbox 2>"$work/import.err" || true; t1=$(now)
import_s=$(echo "$t1 - $t0" | bc -l)
if ! grep -q "^$COUNT message(s) imported" "$work/import.err"; then
  echo "import failed:" >&2; cat "$work/import.err" >&2
  exit 1
fi
got=$("$CLI" list Inbox | wc -l)

t0=$(now); peer_count=$("$BUILD/bench/exchange/bench_gmime_mbox" "$work/in.mbox"); t1=$(now)
peer_s=$(echo "$t1 - $t0" | bc -l)

t0=$(now); "$CLI" export-mbox Inbox "$work/out.mbox" 2>"$work/export.err"; t1=$(now)
export_s=$(echo "$t1 - $t0" | bc -l)
rm -f "$work/in.mbox" "$work/out.mbox"

# The retrieval benchmark in this same run, for its time per message.
fetch_out=$(BUILD="$BUILD" bash "$ROOT/bench/fetch/run.sh")
fetch_n=$(echo "$fetch_out" | awk '$2 == "fetch_messages" {print $3}')
fetch_s=$(echo "$fetch_out" | awk '$2 == "fetch_parlivo_time" {print $3}')

per_import=$(echo "$import_s * 1000 / $COUNT" | bc -l)
per_fetch=$(echo "$fetch_s * 1000 / $fetch_n" | bc -l)
echo "BENCH mbox_import_messages $COUNT count"
echo "BENCH mbox_import_stored $got count"
echo "BENCH mbox_gmime_read $peer_count count"
echo "BENCH mbox_import_bytes $(echo "$size / 1048576" | bc -l | xargs printf '%.1f') MB"
echo "BENCH mbox_import_time $(printf '%.3f' "$import_s") s"
echo "BENCH mbox_import_per_message $(printf '%.4f' "$per_import") ms"
echo "BENCH mbox_gmime_read_time $(printf '%.3f' "$peer_s") s"
echo "BENCH mbox_import_vs_gmime $(echo "$import_s / $peer_s" | bc -l | xargs printf '%.3f') x"
echo "BENCH fetch_per_message $(printf '%.4f' "$per_fetch") ms"
echo "BENCH mbox_import_vs_fetch_per_message $(echo "$per_import / $per_fetch" | bc -l | xargs printf '%.3f') x"
echo "BENCH mbox_export_time $(printf '%.3f' "$export_s") s"
echo "BENCH mbox_export_per_message $(echo "$export_s * 1000 / $COUNT" | bc -l | xargs printf '%.4f') ms"
