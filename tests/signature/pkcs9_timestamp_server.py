#!/usr/bin/env python3
"""A one-request Authenticode (PKCS#9) timestamp server for osslsigncode's -t,
on 127.0.0.1: it prints its port, reads the request (base64 DER of
SEQUENCE { OID, ContentInfo { data, [0] OCTET STRING signature } }),
countersigns the signature with `openssl cms -sign` (signed attributes:
contentType, signingTime, messageDigest of the signature) and answers with
that SignedData in base64, whose SignerInfo osslsigncode adds as the
countersignature and whose certificates it carries over.
    pkcs9_timestamp_server.py CERTIFICATE KEY"""
import base64
import http.server
import os
import subprocess
import sys
import tempfile

import damage_signed_images as der


def signature_in(request):
    """The last OCTET STRING in the request: the signature to countersign."""
    found = []

    def walk(data):
        for tag, value in der.children(data):
            if tag == 0x04:
                found.append(value)
            elif tag & 0x20:
                walk(value)

    walk(request)
    return found[-1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        request = base64.b64decode(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        with tempfile.TemporaryDirectory() as scratch:
            content = os.path.join(scratch, "signature.bin")
            with open(content, "wb") as f:
                f.write(signature_in(request))
            answer = subprocess.run(["openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap", "-md", "sha256",
                                     "-outform", "DER", "-signer", sys.argv[1], "-inkey", sys.argv[2], "-in", content],
                                    check=True, capture_output=True).stdout
        body = base64.b64encode(answer)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.timeout = 60
    print(server.server_address[1], flush=True)
    server.handle_request()


if __name__ == "__main__":
    main()
