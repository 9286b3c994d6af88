#!/usr/bin/env python3
"""A loopback HTTPS server for the Windows update test: serves the files of FOLDER (the URL's
path without its query names the file) with the test CA's server certificate, prints its port,
and stops by itself after LIFETIME seconds.

    update-server.py FOLDER CERT KEY LIFETIME
"""
import http.server
import os
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = self.path.split("?", 1)[0].lstrip("/")
        file = os.path.realpath(os.path.join(self.server.folder, path))
        if not file.startswith(self.server.folder + os.sep) or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("update-server: " + format % args + "\n")


def main():
    folder, cert, key, lifetime = sys.argv[1:5]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.folder = os.path.realpath(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(float(lifetime), server.shutdown).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
