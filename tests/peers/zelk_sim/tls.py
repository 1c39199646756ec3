"""Server certificates made at start and on rotation, and the TLS context that serves them."""
import datetime
import hashlib
import ipaddress
import os
import ssl
import tempfile
from dataclasses import dataclass

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


@dataclass
class Certificate:
    """One server certificate: DER and PEM bytes, the PEM chain served in TLS, and its key."""
    der: bytes
    chain_pem: bytes
    key_pem: bytes

    @property
    def sha256(self) -> str:
        return hashlib.sha256(self.der).hexdigest()


def _name(common_name: str) -> x509.Name:
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _builder(subject: str, issuer: str | None, public_key, days: int) -> x509.CertificateBuilder:
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder()
            .subject_name(_name(subject))
            .issuer_name(_name(issuer or subject))
            .public_key(public_key)
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=days)))


def _san(host: str, names: str) -> x509.SubjectAlternativeName:
    """names "ip": the host's address; "dns": host names only, so a client pinning by IP sees the mismatch."""
    if names == "ip":
        return x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(host))])
    return x509.SubjectAlternativeName([x509.DNSName("localhost"), x509.DNSName("zelk-sim.test")])


def make_certificate(host: str, names: str = "ip", issuer: str = "self", days: int = 30) -> Certificate:
    """A fresh server certificate valid for `days`; issuer "ca" signs it with a throw-away test CA sent
    along in the chain."""
    key = ec.generate_private_key(ec.SECP256R1())
    ca_name = "zelk-sim test CA" if issuer == "ca" else None
    leaf = (_builder("zelk-sim", ca_name, key.public_key(), days)
            .add_extension(_san(host, names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False))
    chain = []
    if ca_name:
        ca_key = ec.generate_private_key(ec.SECP256R1())
        chain = [_builder(ca_name, None, ca_key.public_key(), days)
                 .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
                 .sign(ca_key, hashes.SHA256())]
        cert = leaf.sign(ca_key, hashes.SHA256())
    else:
        cert = leaf.sign(key, hashes.SHA256())
    chain_pem = b"".join(c.public_bytes(serialization.Encoding.PEM) for c in [cert, *chain])
    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    return Certificate(cert.public_bytes(serialization.Encoding.DER), chain_pem, key_pem)


class ServerTls:
    """The TLS context of the listener. Loading a new chain into the same context changes the
    certificate of every later handshake, so a rotation needs no restart."""

    def __init__(self, certificate: Certificate):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        self._folder = tempfile.TemporaryDirectory(prefix="zelk-sim-tls-")
        self.presented = certificate
        self.load(certificate)

    def load(self, certificate: Certificate) -> None:
        chain = os.path.join(self._folder.name, "chain.pem")
        key = os.path.join(self._folder.name, "key.pem")
        fd = os.open(key, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as out:
            out.write(certificate.key_pem)
        with open(chain, "wb") as out:
            out.write(certificate.chain_pem)
        self.context.load_cert_chain(chain, key)
        os.unlink(key)
        self.presented = certificate

    def close(self) -> None:
        self._folder.cleanup()
