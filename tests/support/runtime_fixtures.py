"""Fixtures of the runtime tests, run with /usr/bin/python3.

  serve ROOT STATE        HTTPS server on 127.0.0.1 with a certificate made here (STATE/ca.pem is
                          its CA); prints "PORT <n>" once it listens.
  wheel OUTDIR NAME VER [INIT]
                          a minimal pure-Python wheel; its package's __init__.py is the file INIT
                          when given.
  python-archive OUT      a relocatable Python packed as python/... in a tar.gz, laid out like the
                          real downloads: a copy of this interpreter in bin (bin/python and
                          bin/python3 as links to it) beside its own standard library in lib, no
                          pip and no pyvenv.cfg, so that only the ready marker makes it ready.
  archive OUT FORMAT SPEC an archive (zip, tar.gz, tar.xz) of the entries in the JSON file SPEC:
                          [{"name", "type": file|dir|symlink|hardlink, "data", "mode", "target",
                            "random": N (N random bytes instead of data)}].

Server paths (everything else is a file below ROOT, folders listed as HTML):
  /status/CODE                  answers CODE with a short body
  /redirect/PATH                302 to https://127.0.0.1:PORT/PATH
  /redirect-http/PATH           302 to http://127.0.0.1:PORT/PATH
  /chunked/PATH?split=N&pause=S chunked body without a length, pausing S seconds after N bytes
  /slow/PATH?split=N&pause=S    the same with a Content-Length
  /overlong/PATH?extra=N        the file with its Content-Length, followed by N more bytes
  /hold/PATH?split=N            sends N bytes, creates STATE/held-NAME, waits (at most 60 s) for
                                STATE/release-NAME, then sends the rest
  /simple/stall.../             creates STATE/held-stall, waits for STATE/release-stall, then 404
Every request path is appended to STATE/requests.log.
"""

import base64
import functools
import hashlib
import http.server
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import urllib.parse
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_certs import server_context  # noqa: E402

HOLD_LIMIT = 60.0


def wait_for(path):
    deadline = time.monotonic() + HOLD_LIMIT
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = ""
    port = 0
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def touch(self, name):
        with open(os.path.join(self.state, name), "w"):
            pass

    def send_body(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def file_bytes(self, rel):
        with open(os.path.join(self.directory, rel), "rb") as f:
            return f.read()

    def do_GET(self):
        with self.log_lock:
            with open(os.path.join(self.state, "requests.log"), "a") as f:
                f.write(self.path + "\n")
        path, _, query = self.path.partition("?")
        q = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
        parts = path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        split = int(q.get("split", "0"))
        pause = float(q.get("pause", "0"))
        try:
            if kind == "status":
                self.send_body(int(rest), b"status body")
            elif kind in ("redirect", "redirect-http"):
                scheme = "https" if kind == "redirect" else "http"
                self.send_body(302, b"", [("Location", f"{scheme}://127.0.0.1:{self.port}/{rest}")])
            elif kind == "chunked":
                data = self.file_bytes(rest)
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i, piece in enumerate((data[:split], data[split:])):
                    if i == 1 and pause:
                        time.sleep(pause)
                    if piece:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                        self.wfile.flush()
                self.wfile.write(b"0\r\n\r\n")
            elif kind == "overlong":
                data = self.file_bytes(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data + b"x" * int(q.get("extra", "0")))
                self.close_connection = True
            elif kind in ("slow", "hold"):
                data = self.file_bytes(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:split])
                self.wfile.flush()
                if kind == "hold":
                    name = os.path.basename(rest)
                    self.touch("held-" + name)
                    wait_for(os.path.join(self.state, "release-" + name))
                else:
                    time.sleep(pause)
                self.wfile.write(data[split:])
            elif kind == "simple" and rest.startswith("stall"):
                self.touch("held-stall")
                wait_for(os.path.join(self.state, "release-stall"))
                self.send_body(404, b"not here")
            else:
                super().do_GET()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def serve(root, state):
    ctx = server_context(state)
    Handler.state = state
    server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=root))
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    Handler.port = server.server_address[1]
    print(f"PORT {Handler.port}", flush=True)
    server.serve_forever()


def build_wheel(outdir, name, version, init=None):
    dist = name.replace("-", "_")
    info = f"{dist}-{version}.dist-info"
    if init is None:
        init_bytes = f"VERSION = {version!r}\n".encode()
    else:
        with open(init, "rb") as f:
            init_bytes = f.read()
    files = {
        f"{dist}/__init__.py": init_bytes,
        f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n\n".encode(),
        f"{info}/WHEEL": b"Wheel-Version: 1.0\nGenerator: velkora-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n\n",
    }
    record = []
    for path, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{path},sha256={digest},{len(data)}")
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    os.makedirs(outdir, exist_ok=True)
    out = os.path.join(outdir, f"{dist}-{version}-py3-none-any.whl")
    with zipfile.ZipFile(out, "w") as z:
        for path, data in files.items():
            z.writestr(path, data)
    print(out)


# Parts of the standard library that neither pip nor the tests need.
_STDLIB_LEFT_OUT = {"__pycache__", "test", "idlelib", "tkinter", "turtledemo", "lib2to3", "pydoc_data",
                    "ensurepip", "dist-packages", "site-packages", "EXTERNALLY-MANAGED",
                    "sitecustomize.py"}


def python_archive(out):
    version = "python%d.%d" % sys.version_info[:2]
    stdlib = os.path.dirname(os.__file__)
    tmp = tempfile.mkdtemp(prefix="vk-python-")
    try:
        top = os.path.join(tmp, "python")
        os.makedirs(os.path.join(top, "bin"))
        shutil.copy2(os.path.realpath(sys.executable), os.path.join(top, "bin", version))
        lib = os.path.join(top, "lib", version)
        shutil.copytree(stdlib, lib, symlinks=False, ignore=lambda d, names: [
            n for n in names if n in _STDLIB_LEFT_OUT or n.startswith("config-")])
        # An upstream build installs into its own prefix; this interpreter's distribution patches
        # the default scheme to /usr/local and keeps site-packages out of the search path.
        path = os.path.join(lib, "sysconfig.py")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        patched = text.replace("prefix_scheme = 'posix_local'", "prefix_scheme = 'posix_prefix'")
        if patched == text:
            raise SystemExit("sysconfig.py: default scheme not found")
        with open(path, "w", encoding="utf-8") as f:
            f.write(patched)
        with open(os.path.join(lib, "sitecustomize.py"), "w", encoding="utf-8") as f:
            f.write("import os, site, sys\n"
                    "site.addsitedir(os.path.join(sys.prefix, 'lib', 'python%d.%d' % sys.version_info[:2],"
                    " 'site-packages'))\n")
        with tarfile.open(out, "w:gz", compresslevel=1) as tar:
            for dirpath, dirnames, filenames in os.walk(top):
                dirnames.sort()
                rel_dir = os.path.relpath(dirpath, tmp)
                tar.add(dirpath, arcname=rel_dir, recursive=False)
                for f in sorted(filenames):
                    tar.add(os.path.join(dirpath, f), arcname=os.path.join(rel_dir, f), recursive=False)
                if rel_dir == os.path.join("python", "bin"):
                    for name in ("python", "python3"):
                        info = tarfile.TarInfo(os.path.join(rel_dir, name))
                        info.type = tarfile.SYMTYPE
                        info.linkname = version
                        info.mode = 0o777
                        tar.addfile(info)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def entry_bytes(e):
    if "random" in e:
        return os.urandom(int(e["random"]))
    return e.get("data", "").encode()


def build_archive(out, fmt, entries):
    if fmt == "zip":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for e in entries:
                info = zipfile.ZipInfo(e["name"])
                mode = e.get("mode", 0o644)
                kind = e.get("type", "file")
                if kind == "dir":
                    info.external_attr = ((0o40000 | mode) << 16) | 0x10
                    z.writestr(info, b"")
                elif kind == "symlink":
                    info.external_attr = (0o120777 << 16)
                    info.create_system = 3
                    z.writestr(info, e["target"].encode())
                else:
                    info.external_attr = (0o100000 | mode) << 16
                    info.create_system = 3
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, entry_bytes(e))
        return
    mode = {"tar.gz": "w:gz", "tar.xz": "w:xz"}[fmt]
    with tarfile.open(out, mode) as tar:
        for e in entries:
            info = tarfile.TarInfo(e["name"])
            info.mode = e.get("mode", 0o644)
            kind = e.get("type", "file")
            data = entry_bytes(e)
            if kind == "dir":
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = e["target"]
                tar.addfile(info)
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = e["target"]
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))


def main():
    cmd = sys.argv[1]
    if cmd == "serve":
        serve(sys.argv[2], sys.argv[3])
    elif cmd == "wheel":
        build_wheel(*sys.argv[2:6])
    elif cmd == "python-archive":
        python_archive(sys.argv[2])
    elif cmd == "archive":
        with open(sys.argv[4], encoding="utf-8") as f:
            build_archive(sys.argv[2], sys.argv[3], json.load(f))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
