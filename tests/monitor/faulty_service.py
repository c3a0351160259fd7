"""Something on 127.0.0.1:8765 that is not a healthy local service, for one request.

    faulty_service.py die-mid-request | not-http | slow | huge

die-mid-request: reads the request and the process ends without answering (killed mid-request).
not-http:        another program holds the port and answers with bytes that are not HTTP.
slow:            answers only after 30 s, past curl's 5-second limit.
huge:            a valid response whose body is 100 MB of JSON.
Prints "ready" when it listens and "request" when the request has arrived.
"""
import os
import socket
import sys
import time

mode = sys.argv[1]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 8765))
listener.listen(1)
print("ready", flush=True)
connection, _ = listener.accept()
request = b""
while b"\r\n\r\n" not in request:
    chunk = connection.recv(4096)
    if not chunk:
        break
    request += chunk
print("request", flush=True)
if mode == "die-mid-request":
    os._exit(9)
elif mode == "not-http":
    connection.sendall(b"\x00\xffSSH-2.0-OpenSSH_9.2\r\nnot a web server\r\n")
elif mode == "slow":
    time.sleep(30)
elif mode == "huge":
    body = b'{"projects": [{"selected": true, "title": "' + b"x" * (100 * 1024 * 1024) + b'"}]}'
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                       + str(len(body)).encode() + b"\r\n\r\n")
    connection.sendall(body)
connection.close()
