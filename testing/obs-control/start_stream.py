#!/usr/bin/env python3
"""Starts OBS's own stream through its WebSocket server (protocol 5, no authentication), as a
user's click on "Start Streaming" would, and stops it again on request. Test support of the
smoke run (OBS asks before it exits while streaming).

    start_stream.py PORT TIMEOUT_SECONDS [STOP_FILE]

Retries until the server answers (OBS starts it once loaded). With STOP_FILE it then waits until
that file exists and stops the stream. Exits 0 when OBS accepted the requests, 1 when the time
runs out."""
import base64
import json
import os
import socket
import struct
import sys
import time


def send_frame(sock, text):
    payload = text.encode()
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    else:
        header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def recv_frame(sock):
    first, second = read_exact(sock, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exact(sock, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exact(sock, 8))[0]
    payload = read_exact(sock, length)
    return json.loads(payload.decode()) if first & 0x0F == 1 else None


def request(port, request_type):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                  "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n").encode())
    response = b""
    while b"\r\n\r\n" not in response:
        chunk = sock.recv(1024)
        if not chunk:
            raise ConnectionError("closed during the handshake")
        response += chunk
    if b" 101 " not in response.split(b"\r\n", 1)[0]:
        raise ConnectionError("no upgrade")
    hello = recv_frame(sock)
    if not hello or hello.get("op") != 0:
        raise ConnectionError("no hello")
    send_frame(sock, json.dumps({"op": 1, "d": {"rpcVersion": 1}}))
    while True:
        message = recv_frame(sock)
        if message and message.get("op") == 2:
            break
    send_frame(sock, json.dumps({"op": 6, "d": {"requestType": request_type, "requestId": "castkit"}}))
    while True:
        message = recv_frame(sock)
        if message and message.get("op") == 7:
            status = message["d"]["requestStatus"]
            sock.close()
            return status.get("result", False), status
        

def retry(port, request_type, deadline):
    last = None
    while time.time() < deadline:
        try:
            ok, status = request(port, request_type)
            if ok:
                print(f"start_stream: {request_type} done")
                return True
            last = status
        except (OSError, ConnectionError, ValueError) as error:
            last = error
            print(f"start_stream: {request_type}: {error!r} at {time.strftime('%H:%M:%S')}", file=sys.stderr)
        time.sleep(0.5)
    print(f"start_stream: {request_type} gave up: {last}", file=sys.stderr)
    return False


def main():
    port = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    if not retry(port, "StartStream", time.time() + timeout):
        return 1
    if len(sys.argv) > 3:
        stop_file = sys.argv[3]
        deadline = time.time() + 600
        while not os.path.exists(stop_file) and time.time() < deadline:
            time.sleep(0.1)
        if not retry(port, "StopStream", time.time() + timeout):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
