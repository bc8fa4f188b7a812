#!/usr/bin/python3
"""The floor for sending: Python's smtplib sending every message file of a
folder in one session, in name order.

Usage: smtplib_send.py HOST PORT EMLDIR [CAFILE]
With CAFILE the session starts TLS with STARTTLS, verified against that file.
"""
import os
import smtplib
import ssl
import sys

host, port, folder = sys.argv[1:4]
s = smtplib.SMTP(host, int(port))
s.ehlo()
if len(sys.argv) > 4:
    s.starttls(context=ssl.create_default_context(cafile=sys.argv[4]))
    s.ehlo()
names = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
for n in names:
    with open(os.path.join(folder, n), "rb") as f:
        s.sendmail("me@example.org", ["you@example.org"], f.read())
s.quit()
print(len(names))
