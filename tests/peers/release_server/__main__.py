"""Starts the release host on a free loopback port over a folder; its first line on standard
output says where it listens and what to trust (JSON). It ends with its standard input."""
import argparse
import json
import os
import ssl
import sys
import tempfile

from zelk_sim.tls import make_certificate

from .server import ReleaseServer
from .signing import SigningKey


def main(argv):
    parser = argparse.ArgumentParser(prog="release_server", description=__doc__)
    parser.add_argument("--root", required=True, help="the folder served as the host's root")
    options = parser.parse_args(argv)
    files = tempfile.TemporaryDirectory(prefix="release-server-")
    certificate = make_certificate("127.0.0.1", names="dns", issuer="ca")
    leaf_end = certificate.chain_pem.index(b"-----END CERTIFICATE-----") + len(b"-----END CERTIFICATE-----\n")
    ca_file = os.path.join(files.name, "ca.pem")
    with open(ca_file, "wb") as out:
        out.write(certificate.chain_pem[leaf_end:])
    chain_file = os.path.join(files.name, "chain.pem")
    key_file = os.path.join(files.name, "key.pem")
    with open(chain_file, "wb") as out:
        out.write(certificate.chain_pem)
    with open(os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as out:
        out.write(certificate.key_pem)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain_file, key_file)
    key = SigningKey.generate()
    public_key_file = os.path.join(files.name, "update.pub")
    with open(public_key_file, "w") as out:
        out.write(key.public_file)
    server = ReleaseServer(options.root, context, key)
    server.serve_in_background()
    print(json.dumps({"port": server.server_address[1], "ca_file": ca_file, "public_key": key.public_line,
                      "public_key_file": public_key_file}), flush=True)
    sys.stdin.read()
    server.shutdown()
    files.cleanup()


if __name__ == "__main__":
    main(sys.argv[1:])
