#!/usr/bin/python3
"""A throw-away SMTP server for the integration tests, on aiosmtpd.

Usage: smtp_server.py DIR PORT_STARTTLS PORT_SMTPS USER PASSWORD [PORT_PLAIN]

- PORT_STARTTLS: offers STARTTLS and AUTH PLAIN/LOGIN (AUTH only after TLS).
- PORT_SMTPS:    implicit TLS, AUTH PLAIN/LOGIN.
- PORT_PLAIN:    plain text, AUTH over plain text allowed (optional).
Certificates: DIR/server.pem and DIR/server.key. Each message is stored as
DIR/mail/<n>.eml with a DIR/mail/<n>.env holding "from" and "rcpt" lines.
The recipient "refused@example.org" is refused with 550. Writes
DIR/listening once every port is up; runs until killed.
"""
import asyncio
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP

directory, port_tls, port_smtps, user, password = sys.argv[1:6]
port_plain = sys.argv[6] if len(sys.argv) > 6 else None
mail_dir = os.path.join(directory, "mail")
os.makedirs(mail_dir, exist_ok=True)
lock = threading.Lock()
counter = [0]


class Store:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() == "refused@example.org":
            return "550 5.1.1 <refused@example.org>: Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(mail_dir, "%06d" % n)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("from %s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("rcpt %s\n" % r)
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and \
        auth_data.login.decode() == user and auth_data.password.decode() == password
    # handled=False: the server itself answers 535 on a failure.
    return AuthResult(success=ok, handled=False)


def tls_context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))
    return ctx


class TlsController(Controller):
    """Controller whose factory passes the STARTTLS options."""

    def __init__(self, handler, port, **kw):
        self._smtp_kw = kw
        super().__init__(handler, hostname="127.0.0.1", port=int(port), data_size_limit=None)

    def factory(self):
        return SMTP(self.handler, enable_SMTPUTF8=True, data_size_limit=None, **self._smtp_kw)


common = dict(authenticator=authenticator, auth_require_tls=True)
controllers = [
    TlsController(Store(), port_tls, tls_context=tls_context(), require_starttls=False, **common),
    Controller(Store(), hostname="127.0.0.1", port=int(port_smtps), ssl_context=tls_context(),
               authenticator=authenticator, auth_require_tls=False, data_size_limit=None),
]
if port_plain:
    controllers.append(TlsController(Store(), port_plain, authenticator=authenticator, auth_require_tls=False))
for c in controllers:
    c.start()
with open(os.path.join(directory, "listening"), "w") as f:
    f.write(str(os.getpid()))
try:
    threading.Event().wait()
finally:
    for c in controllers:
        c.stop()
