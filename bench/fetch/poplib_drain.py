#!/usr/bin/python3
"""The floor for fetching: a bare poplib client that RETRs every message in
one session and writes each to its own file (no fsync, no parsing), leaving
the mail on the server.

Usage: poplib_drain.py HOST PORT USER PASSWORD OUTDIR [CAFILE]
With CAFILE the connection is POP3S, verified against that file.
"""
import os
import poplib
import ssl
import sys

# Its default line limit (2 KB) refuses ordinary HTML mail.
poplib._MAXLINE = 1 << 24
host, port, user, password, out = sys.argv[1:6]
if len(sys.argv) > 6:
    ctx = ssl.create_default_context(cafile=sys.argv[6])
    pop = poplib.POP3_SSL(host, int(port), context=ctx)
else:
    pop = poplib.POP3(host, int(port))
pop.user(user)
pop.pass_(password)
count, _ = pop.stat()
for i in range(1, count + 1):
    _, lines, _ = pop.retr(i)
    with open(os.path.join(out, "%06d.eml" % i), "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
pop.quit()
print(count)
