#!/usr/bin/env python3
"""Local HTTP(S) server for the URL-fetch tests.

Listens on 127.0.0.1 on an ephemeral port, prints the port on the first line
of standard output and serves until killed, or until --lifetime seconds have
passed. With --tls it serves HTTPS with a self-signed certificate made by
`openssl req` in a temporary directory.

Routes:
  /image.jpg              a small body starting with a JPEG signature
  /missing                404 with an HTML page
  /redirect/N             302 to /redirect/N-1; /redirect/0 answers 200
  /slow-redirect/N/MS     like /redirect/N, each answer MS milliseconds late
  /to-file                302 to a file:// URL
  /to-same-host           302 to /echo/Authorization on this host
  /to-other-host          302 to /echo/Authorization via the name localhost
  /echo/NAME              the request header NAME, or "(none)"
  /sized/N, /unsized/N    N bytes with and without Content-Length
  /short/N                a Content-Length of N, then 10 bytes and the end
  /stall-response         never answers
  /stall-body             sends part of the body, then stalls
  /stall-text             the start of an HTML page, then stalls
  /trickle/N/MS           N bytes, one every MS milliseconds
  /png-trickle/N/MS       the first 16 bytes of a PNG at once, then as /trickle
  /via-proxy              "proxied" for a request in absolute form, else "direct"
  /ace-host               as a proxy: the PNG of /png-as-html for a request whose
                          absolute form names an ASCII-encoded (xn--) host
  /loop                   302 to itself
  /endless                a body without length or end
  /endless-headers        header lines without end, as fast as they are read
  /slow-headers           a header line every 100 ms, without end
  /reset-body             part of the body, then a connection reset
  /png-as-html            a valid PNG of one red pixel labelled text/html
  /gzip/content           the PNG of /png-as-html gzip-compressed, labelled so by
  /gzip/transfer          Content-Encoding or Transfer-Encoding; the last one in
  /gzip/transfer-chunked  chunks too ("Transfer-Encoding: gzip, chunked")
"""
import argparse
import gzip
import http.server
import os
import socket
import struct
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

STALL_SECONDS = 20
IMAGE = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 4


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# One red pixel, 8-bit RGB.
PNG = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
       + png_chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + png_chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/octet-stream", sized=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if sized:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        parts = path.strip("/").split("/")
        port = self.server.server_address[1]
        if path == "/image.jpg":
            self.send_body(200, IMAGE, "image/jpeg")
        elif path == "/missing":
            self.send_body(404, b"<html><body>Not Found</body></html>", "text/html")
        elif parts[0] == "redirect" and len(parts) == 2:
            left = int(parts[1])
            if left > 0:
                self.redirect(f"/redirect/{left - 1}")
            else:
                self.send_body(200, b"end of chain")
        elif parts[0] == "slow-redirect" and len(parts) == 3:
            left, pause = int(parts[1]), int(parts[2])
            time.sleep(pause / 1000)
            if left > 0:
                self.redirect(f"/slow-redirect/{left - 1}/{pause}")
            else:
                self.send_body(200, b"end of chain")
        elif path == "/to-file":
            self.redirect("file:///etc/hostname")
        elif path == "/to-same-host":
            self.redirect("/echo/Authorization")
        elif path == "/to-other-host":
            self.redirect(f"http://localhost:{port}/echo/Authorization")
        elif parts[0] == "echo" and len(parts) == 2:
            self.send_body(200, self.headers.get(parts[1], "(none)").encode())
        elif parts[0] in ("sized", "unsized") and len(parts) == 2:
            self.send_body(200, b"x" * int(parts[1]), sized=parts[0] == "sized")
        elif parts[0] == "short" and len(parts) == 2:
            self.send_response(200)
            self.send_header("Content-Length", parts[1])
            self.end_headers()
            self.wfile.write(b"s" * 10)
        elif path == "/stall-response":
            time.sleep(STALL_SECONDS)
        elif path == "/stall-text":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<!DOCTYPE html><html>" + b" " * 100)
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"y" * 100)
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
        elif parts[0] in ("trickle", "png-trickle") and len(parts) == 3:
            count, pause = int(parts[1]), int(parts[2]) / 1000
            start = b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR" if parts[0] == "png-trickle" else b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(start) + count))
            self.end_headers()
            self.wfile.write(start)
            for _ in range(count):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(pause)
        elif path == "/loop":
            self.redirect("/loop")
        elif path == "/endless":
            self.send_response(200)
            self.end_headers()
            while True:
                self.wfile.write(b"e" * 65536)
        elif path in ("/endless-headers", "/slow-headers"):
            self.send_response(200)
            for n in range(10**9):
                self.send_header(f"X-Filler-{n}", "f" * 64)
                self.flush_headers()
                if path == "/slow-headers":
                    time.sleep(0.1)
        elif path == "/reset-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"r" * 100)
            self.wfile.flush()
            time.sleep(0.1)
            # SO_LINGER with a zero timeout: close() sends RST, not FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        elif path == "/png-as-html":
            self.send_body(200, PNG, "text/html")
        elif parts[0] == "gzip" and len(parts) == 2:
            # Unasked for: the client must take the body as it comes.
            body = gzip.compress(PNG, mtime=0)
            self.send_response(200)
            if parts[1] == "content":
                self.send_header("Content-Encoding", "gzip")
            elif parts[1] == "transfer":
                self.send_header("Transfer-Encoding", "gzip")
            else:
                self.send_header("Transfer-Encoding", "gzip, chunked")
                half = len(body) // 2
                body = b"".join(b"%x\r\n%s\r\n" % (len(c), c) for c in (body[:half], body[half:])) + b"0\r\n\r\n"
            self.end_headers()
            self.wfile.write(body)
        elif path == "/ace-host":
            if self.path.startswith("http://xn--"):
                self.send_body(200, PNG, "image/png")
            else:
                self.send_body(404, b"not an ASCII-encoded host: " + self.path.encode())
        elif path == "/via-proxy":
            self.send_body(200, b"proxied" if self.path.startswith("http://") else b"direct")
        else:
            self.send_body(404, b"no such route")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up (timeouts, failed TLS checks) are expected.
        pass


def self_signed_context(directory):
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server = Server(("127.0.0.1", 0), Handler)
    with tempfile.TemporaryDirectory() as directory:
        if args.tls:
            context = self_signed_context(directory)
            server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
