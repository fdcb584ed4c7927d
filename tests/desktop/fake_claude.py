#!/usr/bin/env python3
"""A loopback stand-in for the Claude web site, for the usage meter's desktop test.

fake_claude.py PORT_FILE MODE_FILE: serves /robots.txt (plain text), /login (a page whose click
opens the /provider pop-up, which sets the session cookie), /api/bootstrap and /api/organizations/<org>/usage. The mode is read from
MODE_FILE on every request: "signed-in", "signed-out", "error", "slow" (the usage answer takes
a minute), "many" (an answer long enough to need many title pieces) or "down" (every connection
is closed without an answer, as a site that cannot be reached). Signing in is simulated
by the cookie that /provider sets. Every request is printed to standard output.
"""
import http.server
import json
import sys
import time

ORG = "0d9e2b9a-1111-4222-8333-444455556666"
port_file, mode_file = sys.argv[1], sys.argv[2]
# The sign-in page signs in through another provider's pop-up, as claude.ai offers: a click
# anywhere opens /provider in a window of a size and place of its own, and that page sets the
# session cookie.
LOGIN_PAGE = """<html><head><title>Log in</title></head><body style="margin:0">
<button style="width:100vw;height:100vh" onclick="window.open('/provider', 'provider',
 'left=60,top=50,width=520,height=380')">Continue with the provider</button></body></html>"""


def mode():
    try:
        with open(mode_file) as f:
            return f.read().strip()
    except OSError:
        return "signed-in"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        print("fake-claude:", self.path, flush=True)

    def send(self, status, body, kind="application/json", headers=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def signed_in(self):
        return mode() != "signed-out" or "session=ok" in self.headers.get("Cookie", "")

    def do_GET(self):
        m = mode()
        if m == "down":
            self.close_connection = True
            return
        if self.path == "/robots.txt":
            return self.send(200, "User-agent: *\nDisallow: /\n", "text/plain")
        if self.path == "/login":
            return self.send(200, LOGIN_PAGE, "text/html")
        if self.path == "/provider":
            page = "<html><head><title>Provider</title></head><body>Signed in</body></html>"
            return self.send(200, page, "text/html", [("Set-Cookie", "session=ok; Path=/")])
        if self.path == "/api/bootstrap":
            if not self.signed_in():
                return self.send(401, "{}")
            return self.send(200, json.dumps({"account": {"memberships": [{"organization": {"uuid": ORG}}]}}))
        if self.path == "/api/organizations/%s/usage" % ORG:
            if not self.signed_in():
                return self.send(403, "{}")
            if m == "error":
                return self.send(500, "{}")
            if m == "slow":
                time.sleep(60)
            usage = {
                "five_hour": {"utilization": 43, "resets_at": "2099-01-01T00:00:00Z"},
                "seven_day": {"utilization": 20, "resets_at": "2099-01-05T00:00:00Z"},
                "seven_day_omelette": None,
            }
            if m == "many":
                usage["limits"] = [
                    {"scope": {"model": {"display_name": "Model %03d with a long display name" % i}}, "percent": i}
                    for i in range(60)
                ]
            return self.send(200, json.dumps(usage))
        return self.send(404, "{}")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file, "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
