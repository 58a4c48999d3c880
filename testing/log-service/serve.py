#!/usr/bin/env python3
"""A stand-in for the log service and the public-IP lookups on 127.0.0.1, for end-to-end runs.

    serve.py --port-file FILE --record FILE

Listens on an ephemeral port of 127.0.0.1, writes the port to the port file once it listens, and
answers until it receives SIGTERM:
    GET  /gfw/myip                    {"code":0,"data":{"cfip":"127.0.0.1"}}
    POST /coll-log/genLogToken        {"result":true,"data":{"ltoken":"e2e-token"}}
    POST /coll-log/security/obs/log   {"code":0}; the request's "ltoken" header and body are
                                      appended to the record file
Anything else answers 404.
"""
import argparse
import http.server
import json
import signal
import sys
import threading

TOKEN = "e2e-token"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def reply(self, status, payload):
            body = json.dumps(payload).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path.split("?")[0] == "/gfw/myip":
                self.reply(200, {"code": 0, "data": {"cfip": "127.0.0.1"}})
            else:
                self.reply(404, {})

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            path = self.path.split("?")[0]
            if path == "/coll-log/genLogToken":
                self.reply(200, {"result": True, "data": {"ltoken": TOKEN}})
            elif path == "/coll-log/security/obs/log":
                with lock, open(args.record, "ab") as record:
                    record.write(b"ltoken: " + (self.headers.get("ltoken") or "").encode() + b"\n")
                    record.write(body + b"\n")
                self.reply(200, {"code": 0})
            else:
                self.reply(404, {})

        def log_message(self, fmt, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    with open(args.port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
