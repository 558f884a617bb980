#!/usr/bin/env python3
"""A seal-server double: the four servlets the workbench calls, served from a folder.

    seal_server.py serve FOLDER [--port N]   in the foreground (the demo)
    seal_server.py start FOLDER [--port N]   in the background; returns once FOLDER/port names
                                             the port (N, or a free one for 0, the default)
    seal_server.py stop FOLDER               stops a server started with start
With --tls (after FOLDER) it also serves HTTPS with a self-signed certificate that nobody
trusts, made with the openssl tool, on a second free port named by FOLDER/tls-port.

It listens on 127.0.0.1 only and appends every request (request line with the password
masked, then its headers indented) to FOLDER/requests.log.

FOLDER/server.json:
    {"users": {"NAME": "PASSWORD", ...},
     "seals": [{"code": "C", "name": "NAME", "type": 1, "user": "NAME",
                "pfx": "FILE.pfx", "password": "PFX PASSWORD", "picture": "FILE.bmp"}, ...],
     "form": {"formId": "...", "idNumber": "...", ...}}
Files are relative to FOLDER; names and form values are sent in the GBK code page, Base64.
The picture goes out packed as one zlib stream, as UnZip.dll unpacks it.

The servlet is the last segment of the path. The first segment chooses how the server behaves,
so one server serves every case a client's base address can name:
    slow       waits 5 s before answering          status     answers 500
    malformed  sends text that is no XML           badbase64  sends Base64 with foreign bytes
    badpfx     sends a PFX that does not open      noname     sends seals without names
    redirect   redirects to /zepweb/ (the same servlet and query)
    anything else answers normally.

Documents, for the transfers of a whole file:
    GET  /documents/NAME     FOLDER/documents/NAME as it is (404 when there is none)
    POST /documents/NAME     the body into FOLDER/uploads/NAME; answers "stored"
NAME is one plain file name; anything else is refused with 400.
"""
import base64
import http.server
import json
import os
import signal
import socketserver
import ssl
import threading
import subprocess
import sys
import time
import urllib.parse
import zlib

LIFETIME = 3600


def xml(body):
    return ('<?xml version="1.0" encoding="GBK"?>' + body).encode("gbk")


def b64(text):
    return base64.b64encode(text.encode("gbk")).decode("ascii")


def attribute(value):
    return (value.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
            .replace(">", "&gt;"))


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, format, *args):
        pass

    def record(self):
        line = self.requestline
        if "IsUserValidServlet" in line and ";" in line:
            # The password never reaches the log.
            head, _, tail = line.partition(";")
            line = head + ";***" + (" " + tail.rsplit(" ", 1)[-1] if " " in tail else "")
        headers = "".join("  %s: %s\n" % (k, v) for k, v in self.headers.items())
        with open(os.path.join(self.folder, "requests.log"), "a", encoding="utf-8") as log:
            log.write(line + "\n" + headers)

    def answer(self, status, body=b"", headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", "text/xml; charset=GBK")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def data(self):
        with open(os.path.join(self.folder, "server.json"), encoding="utf-8") as f:
            return json.load(f)

    def document_name(self):
        """NAME of /documents/NAME, None for another path, "" for a name that is refused."""
        segments = [s for s in urllib.parse.urlsplit(self.path).path.split("/") if s]
        if not segments or segments[0] != "documents":
            return None
        name = urllib.parse.unquote(segments[1]) if len(segments) == 2 else ""
        # One file of the folder, never a path out of it.
        if name.startswith(".") or "/" in name or "\\" in name:
            return ""
        return name

    def do_POST(self):
        self.record()
        name = self.document_name()
        if name is None:
            return self.answer(404, b"unknown path")
        if not name:
            return self.answer(400, b"bad document name")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        folder = os.path.join(self.folder, "uploads")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".tmp"), "wb") as f:
            f.write(body)
        os.replace(os.path.join(folder, name + ".tmp"), os.path.join(folder, name))
        self.answer(200, b"stored")

    def do_GET(self):
        self.record()
        name = self.document_name()
        if name is not None:
            if not name:
                return self.answer(400, b"bad document name")
            try:
                with open(os.path.join(self.folder, "documents", name), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404, b"no such document")
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        url = urllib.parse.urlsplit(self.path)
        segments = [s for s in url.path.split("/") if s]
        mode = segments[0] if len(segments) > 1 else ""
        servlet = segments[-1] if segments else ""
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True, encoding="gbk")
        if mode == "slow":
            time.sleep(5)
        if mode == "status":
            return self.answer(500, b"failed")
        if mode == "malformed":
            return self.answer(200, b"<Result><unclosed></Result>")
        if mode == "redirect":
            target = "/zepweb/" + servlet + ("?" + url.query if url.query else "")
            return self.answer(302, b"", {"Location": target})
        data = self.data()
        if servlet == "IsUserValidServlet":
            # u=NAME;PASSWORD, each percent-encoded
            raw = url.query[2:] if url.query.startswith("u=") else ""
            name, _, password = raw.partition(";")
            name = urllib.parse.unquote(name, encoding="gbk")
            password = urllib.parse.unquote(password, encoding="gbk")
            valid = name in data["users"] and data["users"][name] == password
            return self.answer(200, xml("<Result> %s </Result>" % ("0" if valid else "1")))
        if servlet == "SealInfoServlet":
            user = query.get("loginname", [""])[0]
            kind = query.get("sealType", [""])[0]
            items = ["<Message>%d</Message>" % len(data["seals"])]
            for seal in data["seals"]:
                if seal["user"] == user and str(seal["type"]) == kind:
                    name = "" if mode == "noname" else b64(seal["name"])
                    items.append('<Seal Code="%s" Name="%s"/>' % (attribute(seal["code"]), name))
            return self.answer(200, xml("<Seals>%s</Seals>" % "".join(items)))
        if servlet == "PFXSealServlet":
            user = query.get("loginname", [""])[0]
            if query.get("action", [""])[0] == "7":
                found = [s for s in data["seals"] if s["user"] == user and s["type"] == 7]
            else:
                code = query.get("sealcode", [""])[0]
                found = [s for s in data["seals"] if s["user"] == user and s["code"] == code]
            if not found:
                return self.answer(404, b"no such seal")
            seal = found[0]
            with open(os.path.join(self.folder, seal["picture"]), "rb") as f:
                picture = base64.b64encode(zlib.compress(f.read())).decode("ascii")
            with open(os.path.join(self.folder, seal["pfx"]), "rb") as f:
                pfx = base64.b64encode(f.read()).decode("ascii")
            if mode == "badbase64":
                picture = "%%not base64%%" + picture
            if mode == "badpfx":
                pfx = base64.b64encode(b"this is no PFX").decode("ascii")
            return self.answer(200, xml('<Cert CertPwd="%s"><SealImg>%s</SealImg><PFX>%s</PFX>'
                                        "</Cert>" % (attribute(seal["password"]), picture, pfx)))
        if servlet == "PDFInfoServlet":
            form = data.get("form", {})
            values = " ".join('%s="%s"' % (k, b64(v)) for k, v in form.items())
            return self.answer(200, xml("<Form %s/>" % values))
        self.answer(404, b"unknown servlet")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128


def serve_tls(folder):
    key, cert = os.path.join(folder, "tls.key"), os.path.join(folder, "tls.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(folder, "tls-port"), "w") as f:
        f.write(str(server.server_address[1]))
    threading.Thread(target=server.serve_forever, daemon=True).start()


def serve(folder, port, tls=False):
    Handler.folder = folder
    if tls:
        serve_tls(folder)
    server = Server(("127.0.0.1", port), Handler)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGALRM, lambda *_: sys.exit(0))
    signal.alarm(LIFETIME)
    server.serve_forever()


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("serve", "start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    action, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    options = sys.argv[3:]
    tls = "--tls" in options
    port = int(options[options.index("--port") + 1]) if "--port" in options else 0
    if action == "serve":
        serve(folder, port, tls)
        return 0
    if action == "start":
        for name in ("port", "tls-port", "pid"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", folder,
                                  "--port", str(port)] + (["--tls"] if tls else []),
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        with open(os.path.join(folder, "pid"), "w") as f:
            f.write(str(child.pid))
        for _ in range(500):
            if os.path.exists(os.path.join(folder, "port")):
                return 0
            if child.poll() is not None:
                break
            time.sleep(0.02)
        print("the seal server did not start", file=sys.stderr)
        return 1
    try:
        with open(os.path.join(folder, "pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
