#!/usr/bin/python3
"""A throw-away SMTP server for the integration tests, on aiosmtpd.

Usage: smtp_server.py DIR PORT_STARTTLS PORT_SMTPS USER PASSWORD [PORT_PLAIN]

- PORT_STARTTLS: offers STARTTLS and AUTH PLAIN/LOGIN (AUTH only after TLS).
- PORT_SMTPS:    implicit TLS, AUTH PLAIN/LOGIN.
- PORT_PLAIN:    plain text, AUTH over plain text allowed (optional).
Certificates: DIR/server.pem and DIR/server.key. Each message is stored as
DIR/mail/<n>.eml with a DIR/mail/<n>.env holding "from" and "rcpt" lines.
The recipient "refused@example.org" is refused with 550.
With SMTP_OAUTH2_INTROSPECTION set (an https introspection endpoint, RFC
7662, trusted through SMTP_OAUTH2_CA_FILE), AUTH XOAUTH2 and OAUTHBEARER
(RFC 7628) are offered too; a refused token gets the JSON error challenge. Writes
DIR/smtp.ports ("starttls N", "smtps N", "plain N") and then DIR/listening
once every port is up; runs until killed. A port given as 0 is chosen by the
kernel.
"""
import asyncio
import os
import socket
import ssl
import sys
import threading

import base64
import json
import urllib.parse
import urllib.request

from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword, SMTP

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


introspection = os.environ.get("SMTP_OAUTH2_INTROSPECTION")
introspection_ca = os.environ.get("SMTP_OAUTH2_CA_FILE")


def token_owner(token):
    """The user an access token belongs to, or None when it is not live."""
    ctx = ssl.create_default_context(cafile=introspection_ca)
    body = urllib.parse.urlencode({"token": token}).encode()
    with urllib.request.urlopen(introspection, data=body, context=ctx, timeout=10) as r:
        answer = json.load(r)
    return answer.get("username") if answer.get("active") else None


class OAuthStore(Store):
    async def sasl_bearer(self, server, args, bearer):
        if len(args) == 1:
            blob = await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        else:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except Exception:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        fields = blob.split(b"\x01")
        login = None
        if bearer:
            # gs2 header "n,a=USER," (RFC 7628 section 3.1)
            for part in fields[0].split(b","):
                if part.startswith(b"a="):
                    login = part[2:].replace(b"=2C", b",").replace(b"=3D", b"=").decode()
            fields = fields[1:]
        token = None
        for f in fields:
            if f.startswith(b"user="):
                login = f[5:].decode()
            elif f.lower().startswith(b"auth=bearer "):
                token = f[12:].decode()
        loop = asyncio.get_running_loop()
        owner = await loop.run_in_executor(None, token_owner, token) if token else None
        if owner is not None and owner == login:
            return AuthResult(success=True, auth_data=LoginPassword(login.encode(), b""))
        status = {"status": "invalid_token", "schemes": "bearer", "scope": "mail"}
        await server.challenge_auth(json.dumps(status))  # the client answers with its acknowledgement
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        return await self.sasl_bearer(server, args, False)

    async def auth_OAUTHBEARER(self, server, args):
        return await self.sasl_bearer(server, args, True)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and \
        auth_data.login.decode() == user and auth_data.password.decode() == password
    # handled=False: the server itself answers 535 on a failure.
    return AuthResult(success=ok, handled=False)


def tls_context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))
    return ctx


def listen(port):
    """A listening socket on loopback; port 0 lets the kernel choose, so
    servers started side by side never race for a port."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", int(port)))
    sock.listen(128)
    return sock


async def main():
    loop = asyncio.get_running_loop()
    store = OAuthStore if introspection else Store
    common = dict(enable_SMTPUTF8=True, data_size_limit=None, authenticator=authenticator)
    # (name, port, factory, implicit TLS context)
    specs = [
        ("starttls", port_tls,
         lambda: SMTP(store(), tls_context=tls_context(), require_starttls=False, auth_require_tls=True, **common),
         None),
        ("smtps", port_smtps, lambda: SMTP(store(), auth_require_tls=False, **common), tls_context()),
    ]
    if port_plain is not None:
        specs.append(("plain", port_plain, lambda: SMTP(store(), auth_require_tls=False, **common), None))
    lines = []
    for name, port, factory, ssl_ctx in specs:
        sock = listen(port)
        await loop.create_server(factory, sock=sock, ssl=ssl_ctx)
        lines.append("%s %d\n" % (name, sock.getsockname()[1]))
    with open(os.path.join(directory, "smtp.ports"), "w") as f:
        f.writelines(lines)
    # The marker comes last: whoever waits for it may connect to every port.
    with open(os.path.join(directory, "listening"), "w") as f:
        f.write(str(os.getpid()))
    await asyncio.Event().wait()


asyncio.run(main())
