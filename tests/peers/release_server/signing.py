"""Throw-away signing keys and detached signatures in minisign's format (hashed kind):
Ed25519 over the BLAKE2b-512 hash of the file, and a global signature over the signature
and its trusted comment."""
import base64
import hashlib
import os
import time
from dataclasses import dataclass

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey


@dataclass
class SigningKey:
    key_id: bytes
    secret: Ed25519PrivateKey

    @staticmethod
    def generate() -> "SigningKey":
        return SigningKey(os.urandom(8), Ed25519PrivateKey.generate())

    @property
    def public_line(self) -> str:
        """The key's base64 line, as `minisign -P` takes it."""
        raw = self.secret.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        return base64.b64encode(b"Ed" + self.key_id + raw).decode()

    @property
    def public_file(self) -> str:
        return f"untrusted comment: minisign public key {self.key_id[::-1].hex().upper()}\n{self.public_line}\n"

    def sign(self, data: bytes, file_name: str) -> str:
        """The text of the detached signature file of `data`."""
        signature = self.secret.sign(hashlib.blake2b(data, digest_size=64).digest())
        trusted = f"timestamp:{int(time.time())}\tfile:{file_name}\thashed"
        global_signature = self.secret.sign(signature + trusted.encode())
        return ("untrusted comment: signature from release_server secret key\n"
                f"{base64.b64encode(b'ED' + self.key_id + signature).decode()}\n"
                f"trusted comment: {trusted}\n"
                f"{base64.b64encode(global_signature).decode()}\n")
