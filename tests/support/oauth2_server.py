#!/usr/bin/python3
"""A small OAuth2 authorization server for the tests, over HTTPS on loopback.

Usage: oauth2_server.py DIR CLIENT_ID USER [ACCESS_LIFETIME_SECONDS]

Certificates: DIR/server.pem and DIR/server.key (scripts/test-servers/make-certs.sh).
Writes DIR/oauth2.port once it listens; runs until killed.

- GET  /authorize   auto-approves for USER: checks client_id, a loopback
                    redirect_uri, response_type=code and an S256 code
                    challenge, then redirects (302) with code and state.
- POST /token       authorization_code (code once, same redirect_uri and
                    client, PKCE verifier checked) and refresh_token grants;
                    errors as RFC 6749 section 5.2 (invalid_grant, ...).
- POST /introspect  RFC 7662: {"active": true, "username": USER, ...} for a
                    live access token, else {"active": false}.
- POST /revoke      RFC 7009: a refresh token and every access token from it.
- POST /test/expire every access token issued so far expires now.
- POST /test/revoke-all  every refresh token is revoked (a user who withdrew
                    the client's access at the provider).
Every token issued is appended to DIR/oauth2.issued, one a line, so tests can
look for them where they must never be.
- POST /test/lifetime?seconds=N  access tokens issued from now on live N seconds.
- GET  /test/stats  counts: exchanges, refreshes, introspections, refused.
"""
import base64
import hashlib
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

directory, client_id, user = sys.argv[1:4]
lifetime = [int(sys.argv[4]) if len(sys.argv) > 4 else 3600]
lock = threading.RLock()
codes = {}      # code -> dict(challenge, redirect_uri, client_id, scope)
access = {}     # token -> dict(expires, refresh, scope)
refresh = {}    # token -> dict(scope, revoked)
stats = {"exchanges": 0, "refreshes": 0, "introspections": 0, "refused": 0}


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def note(token):
    with open(os.path.join(directory, "oauth2.issued"), "a") as out:
        out.write(token + "\n")


def issue_access(rt, scope):
    token = "at-" + secrets.token_urlsafe(24)
    note(token)
    access[token] = {"expires": time.time() + lifetime[0], "refresh": rt, "scope": scope}
    return token


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 15  # idle keep-alive connections end

    def log_message(self, fmt, *args):
        pass  # no request lines (they would carry codes) in the server log

    def reply(self, status, body, headers=None):
        data = json.dumps(body).encode() if not isinstance(body, bytes) else body
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if not isinstance(body, bytes):
            self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error(self, status, code, text=""):
        with lock:
            stats["refused"] += 1
        self.reply(status, {"error": code, "error_description": text})

    def form(self):
        n = int(self.headers.get("Content-Length") or 0)
        return {k: v[0] for k, v in urllib.parse.parse_qs(self.rfile.read(n).decode(), keep_blank_values=True).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        if url.path == "/authorize":
            return self.authorize(q)
        if url.path == "/test/stats":
            with lock:
                return self.reply(200, dict(stats))
        self.reply(404, {"error": "not_found"})

    def authorize(self, q):
        redirect = q.get("redirect_uri", "")
        # RFC 8252 section 7.3: loopback redirects on any port, http allowed.
        if q.get("client_id") != client_id or not redirect.startswith("http://127.0.0.1:"):
            return self.reply(400, b"unknown client or redirect", {"Content-Type": "text/plain"})
        sep = "&" if "?" in redirect else "?"
        params = {"state": q.get("state", "")}
        if q.get("response_type") != "code":
            params["error"] = "unsupported_response_type"
        elif q.get("code_challenge_method") != "S256" or len(q.get("code_challenge", "")) != 43:
            params["error"] = "invalid_request"
        else:
            code = "code-" + secrets.token_urlsafe(16)
            with lock:
                codes[code] = {"challenge": q["code_challenge"], "redirect_uri": redirect,
                               "client_id": q["client_id"], "scope": q.get("scope", "")}
            params["code"] = code
        self.reply(302, b"", {"Location": redirect + sep + urllib.parse.urlencode(params)})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        f = self.form()
        if path == "/test/lifetime":
            with lock:
                lifetime[0] = int(urllib.parse.parse_qs(url.query)["seconds"][0])
            return self.reply(200, {})
        if path == "/token":
            return self.token(f)
        if path == "/introspect":
            with lock:
                stats["introspections"] += 1
                a = access.get(f.get("token", ""))
                live = a is not None and a["expires"] > time.time() and not refresh[a["refresh"]]["revoked"]
            if not live:
                return self.reply(200, {"active": False})
            return self.reply(200, {"active": True, "username": user, "email": user, "scope": a["scope"],
                                    "client_id": client_id, "exp": int(a["expires"])})
        if path == "/revoke":
            with lock:
                t = f.get("token", "")
                rt = t if t in refresh else access.get(t, {}).get("refresh")
                if rt:
                    refresh[rt]["revoked"] = True
            return self.reply(200, {})
        if path == "/test/revoke-all":
            with lock:
                for r in refresh.values():
                    r["revoked"] = True
            return self.reply(200, {})
        if path == "/test/expire":
            with lock:
                for a in access.values():
                    a["expires"] = 0
            return self.reply(200, {})
        self.reply(404, {"error": "not_found"})

    def token(self, f):
        if f.get("client_id") != client_id:
            return self.error(401, "invalid_client")
        grant = f.get("grant_type")
        with lock:
            if grant == "authorization_code":
                c = codes.pop(f.get("code", ""), None)  # a code is good once
                if c is None or c["redirect_uri"] != f.get("redirect_uri") or c["client_id"] != f["client_id"]:
                    return self.error(400, "invalid_grant", "unknown code")
                verifier = f.get("code_verifier", "")
                if b64url(hashlib.sha256(verifier.encode()).digest()) != c["challenge"]:
                    return self.error(400, "invalid_grant", "PKCE verification failed")
                rt = "rt-" + secrets.token_urlsafe(24)
                note(rt)
                refresh[rt] = {"scope": c["scope"], "revoked": False}
                stats["exchanges"] += 1
                at = issue_access(rt, c["scope"])
                header = b64url(json.dumps({"alg": "none"}).encode())
                payload = b64url(json.dumps({"email": user, "sub": user}).encode())
                return self.reply(200, {"access_token": at, "token_type": "Bearer", "expires_in": lifetime[0],
                                        "refresh_token": rt, "scope": c["scope"],
                                        "id_token": header + "." + payload + "."})
            if grant == "refresh_token":
                rt = f.get("refresh_token", "")
                if rt not in refresh or refresh[rt]["revoked"]:
                    return self.error(400, "invalid_grant", "the refresh token is not valid")
                stats["refreshes"] += 1
                at = issue_access(rt, refresh[rt]["scope"])
                return self.reply(200, {"access_token": at, "token_type": "Bearer", "expires_in": lifetime[0]})
        self.error(400, "unsupported_grant_type")


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread: a client that
        # connects and stays silent cannot hold up the others.
        request.settimeout(15)
        try:
            tls = ctx.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        self.RequestHandlerClass(tls, client_address, self)


server = Server(("127.0.0.1", 0), Handler)
with open(os.path.join(directory, "oauth2.port.part"), "w") as out:
    out.write(str(server.server_address[1]))
os.rename(os.path.join(directory, "oauth2.port.part"), os.path.join(directory, "oauth2.port"))
server.serve_forever()
