"""A throw-away certificate authority and a server certificate for 127.0.0.1, made with openssl.

make_certificates(STATE) writes STATE/ca.pem (the CA that clients trust), STATE/leaf.pem and
STATE/leaf.key (the server's certificate and key); server_context(STATE) is the TLS context of a
server that presents them.
"""
import os
import ssl
import subprocess


def make_certificates(state):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=state,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=velkora test CA")
    run("req", *ec, "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(state, "leaf.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext")


def server_context(state):
    make_certificates(state)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(state, "leaf.pem"), os.path.join(state, "leaf.key"))
    return ctx
