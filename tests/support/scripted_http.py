"""A scripted HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients, run with /usr/bin/python3.

  scripted_http.py STATE [tls]

Prints "PORT <n>" once it listens; with "tls" it speaks HTTPS with a certificate of a CA made here
(STATE/ca.pem). Request n (from 0) is answered by entry n of the JSON list in STATE/script.json,
read afresh for every request; the last entry answers every later request. Every request is stored
byte for byte (request line, headers, body) in STATE/req-<n>.bin, and STATE/count holds the number
of requests taken.

An entry is an object:
  status, reason      the status line (reason defaults to "X")
  body | body_hex     the body, as text or as hexadecimal bytes
  headers             [[name, value], ...] extra response headers
  location            a Location header; "{port}" in it becomes this server's port
  delay               seconds to wait before answering
  split, pause        send the head and this many bytes of the body, wait `pause` seconds, then
                      send the rest
  cut                 send only this many bytes of the body (Content-Length stays whole), then close
  drop                close the connection without answering
  echo                "openai" or "deepl": answer 200 with a translation of every text of the
                      request ("T:" + src as "tr" for each item; "D:" + text for each text)
"""
import json
import os
import socket
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_certs import server_context  # noqa: E402

STATE = ""
PORT = 0
LOCK = threading.Lock()
COUNTER = [0]


def next_number():
    with LOCK:
        n = COUNTER[0]
        COUNTER[0] += 1
        with open(os.path.join(STATE, "count.tmp"), "w") as f:
            f.write(str(n + 1))
        os.replace(os.path.join(STATE, "count.tmp"), os.path.join(STATE, "count"))
    return n


def entry_for(n):
    with open(os.path.join(STATE, "script.json"), encoding="utf-8") as f:
        script = json.load(f)
    return script[min(n, len(script) - 1)]


def echo_body(kind, body):
    req = json.loads(body)
    if kind == "deepl":
        return json.dumps({"translations": [{"detected_source_language": "JA", "text": "D:" + t}
                                            for t in req["text"]]}, ensure_ascii=False)
    user = json.loads(req["messages"][1]["content"])
    items = [{"id": it["id"], "tr": "T:" + it["src"]} for it in user["items"]]
    content = json.dumps(items, ensure_ascii=False)
    return json.dumps({"choices": [{"index": 0, "message": {"role": "assistant", "content": content}}]},
                      ensure_ascii=False)


class Handler(socketserver.BaseRequestHandler):
    def read_request(self, buf):
        while b"\r\n\r\n" not in buf:
            chunk = self.request.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        head, _, rest = buf.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(rest) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                return None, b""
            rest += chunk
        return head + b"\r\n\r\n" + rest[:length], rest[length:]

    def handle(self):
        buf = b""
        while True:
            raw, buf = self.read_request(buf)
            if raw is None:
                return
            n = next_number()
            with open(os.path.join(STATE, "req-%d.bin" % n), "wb") as f:
                f.write(raw)
            e = entry_for(n)
            if e.get("delay"):
                time.sleep(e["delay"])
            if e.get("drop"):
                return
            if "echo" in e:
                body = echo_body(e["echo"], raw.partition(b"\r\n\r\n")[2]).encode()
            elif "body_hex" in e:
                body = bytes.fromhex(e["body_hex"])
            else:
                body = e.get("body", "").encode()
            status = e.get("status", 200)
            lines = ["HTTP/1.1 %d %s" % (status, e.get("reason", "X")),
                     "Content-Length: %d" % len(body)]
            if "location" in e:
                lines.append("Location: " + e["location"].replace("{port}", str(PORT)))
            for name, value in e.get("headers", []):
                lines.append("%s: %s" % (name, value))
            out = ("\r\n".join(lines) + "\r\n\r\n").encode()
            if "cut" in e:
                self.request.sendall(out + body[:e["cut"]])
                return
            if "split" in e:
                self.request.sendall(out + body[:e["split"]])
                time.sleep(e.get("pause", 0))
                self.request.sendall(body[e["split"]:])
                continue
            self.request.sendall(out + body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class TlsServer(Server):
    context = None

    def get_request(self):
        sock, addr = super().get_request()
        return self.context.wrap_socket(sock, server_side=True), addr


def main():
    global STATE, PORT
    STATE = sys.argv[1]
    tls = len(sys.argv) > 2 and sys.argv[2] == "tls"
    cls = Server
    if tls:
        TlsServer.context = server_context(STATE)
        cls = TlsServer
    if not os.path.exists(os.path.join(STATE, "script.json")):
        with open(os.path.join(STATE, "script.json"), "w") as f:
            f.write('[{"status": 200, "body": "{}"}]')
    server = cls(("127.0.0.1", 0), Handler)
    PORT = server.server_address[1]
    print("PORT %d" % PORT, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
