#!/usr/bin/env python3
"""Prints the test vectors of the chunked blob format (docs/blob-format.md), computed from the
format's description with Python's `cryptography` package, apart from the C++ code."""
import hashlib

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

KEY = bytes(range(32))
SALT = bytes(range(0x10, 0x20))
PREFIX = bytes(range(0xA0, 0xA7))
SHIFT = 16


def seal(plaintext, key=KEY, salt=SALT, prefix=PREFIX, shift=SHIFT):
    blob_key = HKDF(hashes.SHA256(), 32, salt, b"quillvex chunked blob v1").derive(key)
    gcm = AESGCM(blob_key)
    head = b"QVXSTRM" + bytes([1, shift]) + salt + prefix
    out = head + gcm.encrypt(prefix + bytes(4) + b"\x02", b"", head)
    size = 1 << shift
    chunks = [plaintext[i:i + size] for i in range(0, len(plaintext), size)] or [b""]
    for number, chunk in enumerate(chunks):
        last = number == len(chunks) - 1
        nonce = prefix + number.to_bytes(4, "big") + (b"\x01" if last else b"\x00")
        out += gcm.encrypt(nonce, chunk, None)
    return out


def plaintext(length):
    return bytes(i % 251 for i in range(length))


if __name__ == "__main__":
    for length in (0, 1, 65535, 65536, 65537, 200000):
        blob = seal(plaintext(length))
        print(f"{length:>7} {len(blob):>7} {hashlib.sha256(blob).hexdigest()} {blob[-16:].hex()}")
        if length <= 1:
            print("   ", blob.hex())
