#!/usr/bin/env python3
"""HTTP and HTTPS servers on 127.0.0.1 for the document transfer tests.

    loopback_server.py start FOLDER   makes a throw-away test authority and server certificates
                                      in FOLDER, starts the servers in the background and returns
                                      once FOLDER/ports names their ports
    loopback_server.py stop FOLDER    stops them

Three servers: plain HTTP, HTTPS with a certificate from the test authority (FOLDER/ca.der,
which the tests add to the trusted roots of their Wine prefix) and HTTPS with a self-signed
certificate nobody trusts; FOLDER/ports also names a port where nothing listens ("closed").
They listen on the loopback address only and stop by themselves after an hour. FOLDER/www
starts with serve.pdf, other.pdf, archive.zip, which holds both among other entries, and
noentry.zip, which holds neither.

Every server answers the same paths:
    GET  /files/NAME         FOLDER/www/NAME as it is
    GET  /truncated          announces 4096 bytes, sends 100 and hangs up
    GET  /sized/N            N bytes of 'x' with their length announced
    GET  /unsized/N          N bytes of 'x' without a length, ended by closing the connection
    GET  /redirect/K/NAME    K redirections, then /files/NAME
    POST /upload/NAME        body into FOLDER/uploads/NAME, request line and headers into
                             FOLDER/uploads/NAME.head; answers "stored"
    POST /empty/NAME         the same, answering with an empty body
    POST /status/CODE/NAME   the same, answering with status CODE
    POST /redirect/K/NAME    K redirections (307, the body repeated), then /upload/NAME
"""
import http.server
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import zipfile

LIFETIME = 3600


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca_pem = f"{folder}/ca.key", f"{folder}/ca.pem"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
            "-days", "2", "-subj", "/CN=Transfer Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("x509", "-in", ca_pem, "-outform", "DER", "-out", f"{folder}/ca.der")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{folder}/server.key",
            "-out", f"{folder}/server.csr", "-subj", "/CN=127.0.0.1")
    with open(f"{folder}/server.ext", "w") as ext:
        # Wine matches the host against DNS names only, Windows also against IP addresses.
        ext.write("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n"
                  "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", f"{folder}/server.csr", "-CA", ca_pem, "-CAkey", ca_key,
            "-CAcreateserial", "-days", "2", "-out", f"{folder}/server.pem",
            "-extfile", f"{folder}/server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{folder}/untrusted.key",
            "-out", f"{folder}/untrusted.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1")


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, format, *args):
        with open(f"{self.folder}/server.log", "a") as log:
            log.write("%s %s\n" % (self.server.server_port, format % args))

    def answer(self, status, body=b"", headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if "Content-Length" not in (headers or {}):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def parts(self):
        return [p for p in self.path.split("?")[0].split("/") if p]

    def do_GET(self):
        parts = self.parts()
        if len(parts) == 2 and parts[0] == "files":
            path = os.path.join(self.folder, "www", os.path.basename(parts[1]))
            if not os.path.isfile(path):
                return self.answer(404, b"missing")
            with open(path, "rb") as f:
                return self.answer(200, f.read())
        if parts == ["truncated"]:
            self.send_response(200)
            self.send_header("Content-Length", "4096")
            self.end_headers()
            self.wfile.write(b"%PDF-1.4\n" + b"x" * 91)
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if len(parts) == 2 and parts[0] == "sized":
            return self.answer(200, b"x" * int(parts[1]))
        if len(parts) == 2 and parts[0] == "unsized":
            self.send_response(200)
            self.end_headers()
            left = int(parts[1])
            while left > 0:
                n = min(left, 65536)
                self.wfile.write(b"x" * n)
                left -= n
            self.close_connection = True
            return
        if len(parts) == 3 and parts[0] == "redirect":
            return self.redirect(302, int(parts[1]), "files", parts[2])
        self.answer(404, b"unknown")

    def redirect(self, status, left, kind, name):
        target = f"/{kind}/{name}" if left <= 1 else f"/redirect/{left - 1}/{name}"
        self.answer(status, b"", {"Location": target})

    def do_POST(self):
        parts = self.parts()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if len(parts) == 3 and parts[0] == "redirect":
            return self.redirect(307, int(parts[1]), "upload", parts[2])
        if len(parts) < 2:
            return self.answer(404, b"unknown")
        name = os.path.basename(parts[-1])
        uploads = os.path.join(self.folder, "uploads")
        os.makedirs(uploads, exist_ok=True)
        with open(os.path.join(uploads, name), "wb") as f:
            f.write(body)
        with open(os.path.join(uploads, name + ".head"), "w") as f:
            f.write(self.requestline + "\n" + str(self.headers))
        if parts[0] == "upload":
            return self.answer(200, b"stored")
        if parts[0] == "empty":
            return self.answer(200, b"")
        if parts[0] == "status" and len(parts) == 3:
            return self.answer(int(parts[1]), b"status")
        self.answer(404, b"unknown")


def make_archive(folder):
    """www/serve.pdf and www/other.pdf, and www/archive.zip holding both among other entries."""
    documents = {}
    for name in ("serve.pdf", "other.pdf"):
        documents[name] = (b"%PDF-1.4\n% " + name.encode() + b"\n" + bytes(range(256)) * 64 +
                           b"\n%%EOF\n")
        with open(f"{folder}/www/{name}", "wb") as f:
            f.write(documents[name])
    with zipfile.ZipFile(f"{folder}/www/archive.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "not the document")
        archive.writestr("../escape.pdf", documents["other.pdf"])
        archive.writestr("serve.pdf", documents["serve.pdf"])
        archive.writestr("sub/other.pdf", documents["other.pdf"])
        archive.writestr("other.pdf", documents["other.pdf"])
    with zipfile.ZipFile(f"{folder}/www/noentry.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "no document here")


def serve(folder):
    Handler.folder = folder
    os.makedirs(os.path.join(folder, "www"), exist_ok=True)
    make_archive(folder)
    servers = {}
    for name, cert in (("http", None), ("https", "server"), ("untrusted", "untrusted")):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.minimum_version = ssl.TLSVersion.TLSv1_2
            context.load_cert_chain(f"{folder}/{cert}.pem", f"{folder}/{cert}.key")
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers[name] = server
        threading.Thread(target=server.serve_forever, daemon=True).start()
    # A port nothing listens on: taken from the system, then given back.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        closed = probe.getsockname()[1]
    with open(f"{folder}/ports.tmp", "w") as f:
        for name, server in servers.items():
            f.write(f"{name}={server.server_port}\n")
        f.write(f"closed={closed}\n")
    os.rename(f"{folder}/ports.tmp", f"{folder}/ports")
    time.sleep(LIFETIME)


def start(folder):
    stop(folder)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            os.remove(path)
    make_certificates(folder)
    log = open(f"{folder}/server.log", "a")
    child = subprocess.Popen([sys.executable, __file__, "serve", folder], stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log, start_new_session=True)
    with open(f"{folder}/pid", "w") as f:
        f.write(str(child.pid))
    for _ in range(300):
        if os.path.exists(f"{folder}/ports"):
            return 0
        if child.poll() is not None:
            break
        time.sleep(0.1)
    print("the loopback servers did not start; see", f"{folder}/server.log", file=sys.stderr)
    return 1


def stop(folder):
    try:
        with open(f"{folder}/pid") as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("pid", "ports"):
        try:
            os.remove(f"{folder}/{name}")
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    command, where = sys.argv[1], os.path.abspath(sys.argv[2])
    if command == "serve":
        serve(where)
    else:
        sys.exit(start(where) if command == "start" else stop(where))
