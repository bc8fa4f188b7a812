#!/usr/bin/env python3
"""Serves test configuration documents on loopback, for the automatic set-up tests.

    autoconfig_server.py DOCROOT CERTDIR PORTFILE

Three listeners on 127.0.0.1, ports chosen by the kernel:
  https      certificate CERTDIR/autoconfig.pem (signed by the test CA)
  https_bad  certificate CERTDIR/other.pem (names another host)
  http       no TLS
The file DOCROOT/<Host header>/<path> is the answer to GET <path>; a file
<path>.redirect instead answers 302 with its first line as the Location;
anything else is 404. Once every listener is up, PORTFILE gets "https=N https_bad=N
http=N" (written atomically). Each request is logged on stderr with its
scheme, Host and path, so a test can see what was asked. Runs until killed.
"""
import http.server
import os
import ssl
import sys
import threading


def handler_for(docroot, scheme):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            host = (self.headers.get("Host") or "").split(":")[0].lower()
            path = self.path.split("?")[0]
            sys.stderr.write(f"GET {scheme} {host} {path}\n")
            sys.stderr.flush()
            full = os.path.normpath(os.path.join(docroot, host, path.lstrip("/")))
            inside = full.startswith(os.path.abspath(docroot) + os.sep)
            if host and inside and os.path.isfile(full + ".redirect"):
                with open(full + ".redirect") as f:
                    location = f.readline().strip()
                self.send_response(302)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if not host or not full.startswith(os.path.abspath(docroot) + os.sep) or not os.path.isfile(full):
                self.send_error(404)
                return
            with open(full, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    docroot, certdir, portfile = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    servers = {}
    for name, cert in (("https", "autoconfig"), ("https_bad", "other"), ("http", None)):
        scheme = "http" if cert is None else "https"
        srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(docroot, scheme))
        if cert is not None:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(os.path.join(certdir, cert + ".pem"), os.path.join(certdir, cert + ".key"))
            srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
        servers[name] = srv
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(" ".join(f"{n}={s.server_address[1]}" for n, s in servers.items()) + "\n")
    os.replace(tmp, portfile)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers.values()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
