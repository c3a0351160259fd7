"""A proxy that only records: listens on 127.0.0.1:<port>, prints "ready", and for every
connection prints "connection" and the first bytes it received (hex), then closes it. A request
that reaches it has gone through the proxy instead of straight to the local service.

    proxy_recorder.py <port>
"""
import socket
import sys

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(8)
print("ready", flush=True)
while True:
    connection, _ = listener.accept()
    connection.settimeout(2)
    try:
        received = connection.recv(4096)
    except OSError:
        received = b""
    print("connection " + received.hex(), flush=True)
    connection.close()
