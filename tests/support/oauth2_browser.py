#!/usr/bin/python3
"""The browser of the OAuth2 tests: opens the authorization address (https,
the test CA trusted), follows the provider's redirect to the loopback
listener and notes what each step answered.

Usage: oauth2_browser.py URL CA_FILE LOG [--forge-state]
Appends "authorize STATUS" and "redirect STATUS" lines to LOG. With
--forge-state the state value is replaced before the request, as a page
that forces a sign-in of its own on the browser would.
"""
import http.client
import ssl
import sys
import urllib.parse

url, ca, log = sys.argv[1:4]
forge = "--forge-state" in sys.argv[4:]


def note(text):
    with open(log, "a") as out:
        out.write(text + "\n")


u = urllib.parse.urlsplit(url)
query = urllib.parse.parse_qsl(u.query, keep_blank_values=True)
if forge:
    query = [(k, "forged-elsewhere" if k == "state" else v) for k, v in query]
try:
    conn = http.client.HTTPSConnection(u.hostname, u.port or 443, context=ssl.create_default_context(cafile=ca),
                                       timeout=20)
    conn.request("GET", u.path + "?" + urllib.parse.urlencode(query))
    r = conn.getresponse()
    location = r.getheader("Location", "")
    r.read()
    note("authorize %d" % r.status)
    back = urllib.parse.urlsplit(location)
    if r.status != 302 or back.scheme != "http" or back.hostname != "127.0.0.1":
        sys.exit(1)
    conn = http.client.HTTPConnection(back.hostname, back.port, timeout=20)
    conn.request("GET", (back.path or "/") + "?" + back.query)
    r = conn.getresponse()
    r.read()
    note("redirect %d" % r.status)
except Exception as e:  # noted for the test to show
    note("failed %s" % e)
    sys.exit(1)
