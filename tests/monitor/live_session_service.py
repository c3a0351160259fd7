"""A stand-in for the backend's local service: GET /desktop/projects on 127.0.0.1:8765.

Driven over standard input, one JSON line per request it is to answer:
    {"token": "...", "body": "...", "hold": false}
It prints "ready" once it listens, "request" when a request arrives and "answered" after the
answer. With "hold" it waits for one more input line before answering, so that a test can look
at the processes while the request is open. A request without the right bearer token gets 401.
The token arrives on standard input, never on a command line.
"""
import http.server
import json
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        plan = self.server.plan
        print("request", flush=True)
        if plan.get("hold"):
            sys.stdin.readline()
        # http.server decodes header bytes as Latin-1; compare the bytes that were sent.
        sent = (self.headers.get("Authorization") or "").encode("latin-1")
        expected = ("Bearer " + plan["token"]).encode("utf-8")
        if self.path == "/desktop/projects" and sent == expected:
            status, body = 200, plan["body"]
        else:
            status, body = 401, '{"detail": "unauthorized"}'
        payload = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 8765), Handler)
print("ready", flush=True)
for line in sys.stdin:
    server.plan = json.loads(line)
    server.handle_request()
    print("answered", flush=True)
