"""What a demo back-end keeps across its restarts in a folder of its own (--keep-in): its
certificate, so a client that pinned it trusts it again, its port, and the demo account."""
import datetime
import ipaddress
import json
import os

from cryptography import x509
from cryptography.hazmat.primitives import serialization

from .accounts import User
from .tls import Certificate, make_certificate

# A kept certificate is made to outlive many restarts: renewing it is a replaced certificate.
KEPT_CERTIFICATE_DAYS = 365


def _write_private(path: str, data: bytes) -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(data)


class KeptState:
    def __init__(self, folder: str):
        self.folder = folder
        os.makedirs(folder, mode=0o700, exist_ok=True)

    def _path(self, name: str) -> str:
        return os.path.join(self.folder, name)

    def certificate(self, host: str, names: str, issuer: str) -> Certificate:
        """The kept certificate while it names the host and has a day left, else a new one kept from now on."""
        kept = self._read_certificate(host)
        if kept:
            return kept
        fresh = make_certificate(host, names, issuer, days=KEPT_CERTIFICATE_DAYS)
        _write_private(self._path("certificate.pem"), fresh.chain_pem)
        _write_private(self._path("key.pem"), fresh.key_pem)
        return fresh

    def _read_certificate(self, host: str) -> Certificate | None:
        try:
            with open(self._path("certificate.pem"), "rb") as chain, open(self._path("key.pem"), "rb") as key:
                chain_pem, key_pem = chain.read(), key.read()
            leaf = x509.load_pem_x509_certificate(chain_pem)
            serialization.load_pem_private_key(key_pem, password=None)
            addresses = leaf.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
        except (OSError, ValueError, x509.ExtensionNotFound):
            return None
        tomorrow = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1)
        # this cryptography's naive date is in UTC
        if leaf.not_valid_after.replace(tzinfo=datetime.timezone.utc) < tomorrow or ipaddress.ip_address(host) not in addresses.get_values_for_type(x509.IPAddress):
            return None
        return Certificate(leaf.public_bytes(serialization.Encoding.DER), chain_pem, key_pem)

    def _read_json(self, name: str) -> dict:
        try:
            with open(self._path(name), encoding="utf-8") as kept:
                value = json.load(kept)
            return value if isinstance(value, dict) else {}
        except (OSError, ValueError):
            return {}

    def port(self, asked: int) -> int:
        """The port asked for, else the one of the last start (0 the first time: a free one)."""
        port = self._read_json("port.json").get("port", 0)
        return asked or (port if isinstance(port, int) and 0 < port < 65536 else 0)

    def keep_port(self, port: int) -> None:
        _write_private(self._path("port.json"), json.dumps({"port": port}).encode())

    def demo_user(self, make) -> User:
        """The demo account of the last start, else `make()` kept from now on."""
        kept = self._read_json("demo-user.json")
        if all(isinstance(kept.get(k), str) and kept[k] for k in ("username", "password")) and kept.get("trader_accounts"):
            return User(kept["username"], kept["password"], list(kept["trader_accounts"]))
        user = make()
        record = {"username": user.name, "password": user.password, "trader_accounts": user.trader_accounts}
        _write_private(self._path("demo-user.json"), json.dumps(record).encode())
        return user
