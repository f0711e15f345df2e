#!/usr/bin/env python3
"""Serves a sample earnings page on loopback for the guided demo; the figures change on every request.

usage: demo-server.py PORT_FILE  (writes the port it listens on to PORT_FILE)"""
import http.server
import sys
import time

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Sample earnings</title></head>
<body style="margin:0;font-family:sans-serif;background:#f4f6f8;width:1400px">
<div style="height:520px;background:linear-gradient(#2d5f8b,#9fc3e0);color:#fff;padding:24px">
<h1>Sample site statistics</h1><p>Scroll down to the earnings table.</p></div>
<table style="margin:20px 0 0 40px;border-collapse:collapse;font-size:20px;background:#fff">
<tr><th style="padding:8px 24px;border:1px solid #999">今日收入</th>
<th style="padding:8px 24px;border:1px solid #999">本月收入</th>
<th style="padding:8px 24px;border:1px solid #999">刷新</th></tr>
<tr><td style="padding:8px 24px;border:1px solid #999;color:#c00">¥ {today:.2f}</td>
<td style="padding:8px 24px;border:1px solid #999">¥ {month:.2f}</td>
<td style="padding:8px 24px;border:1px solid #999">#{count} {clock}</td></tr>
</table><div style="height:1200px"></div></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    count = 0

    def do_GET(self):
        if self.path != "/":
            self.send_error(404)
            return
        Handler.count += 1
        body = PAGE.format(today=12.5 * Handler.count, month=3000 + 12.5 * Handler.count,
                           count=Handler.count, clock=time.strftime("%H:%M:%S")).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(sys.argv[1], "w") as port_file:
        port_file.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
