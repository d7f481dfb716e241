#!/usr/bin/env python3
"""Sends one obs-websocket 5 request to an OBS on this machine and prints the response's data as
JSON: obs_websocket.py PORT REQUEST-TYPE [REQUEST-DATA-JSON]. A minimal client of RFC 6455 text frames, since
Debian's Python has no websocket module by default. Exits 2 when OBS does not answer."""
import base64, json, os, socket, struct, sys


def send(sock, text):
    payload = text.encode()
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    else:
        header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def receive(sock):
    first, second = exactly(sock, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack("!H", exactly(sock, 2))[0]
    elif length == 127:
        length = struct.unpack("!Q", exactly(sock, 8))[0]
    return json.loads(exactly(sock, length))


def main():
    port, request = int(sys.argv[1]), sys.argv[2]
    data = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n\r\n"
                      % (port, key)).encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = sock.recv(1)
            if not chunk:
                raise ConnectionError("closed")
            reply += chunk
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise ConnectionError(reply.decode(errors="replace"))
        receive(sock)  # Hello
        send(sock, json.dumps({"op": 1, "d": {"rpcVersion": 1}}))
        receive(sock)  # Identified
        send(sock, json.dumps({"op": 6, "d": {"requestType": request, "requestId": "1",
                                                  "requestData": data}}))
        while True:
            message = receive(sock)
            if message.get("op") == 7:
                break
    except (OSError, ConnectionError, ValueError) as error:
        print("obs-websocket: %s" % error, file=sys.stderr)
        sys.exit(2)
    print(json.dumps(message["d"]))


main()
