#!/usr/bin/env python3
"""Prints to OUT the SM2 e of a message: e = SM3(Z || M), Z = SM3(ENTL || ID || a || b || Gx || Gy
|| Px || Py), with the curve's parameters and the public key as OpenSSL shows them, and the user
ID 1234567812345678. Computed apart from the module, so that what the key signs for CKM_PJ_SM2 can
be checked against what SM2 with SM3 over the message means.

    sm2_e.py OPENSSL PUBLIC-KEY.pem MESSAGE OUT
"""
import hashlib
import re
import subprocess
import sys

USER_ID = b"1234567812345678"


def hex_fields(text):
    """The colon-separated hex blocks of `openssl ... -text`, by their label."""
    fields, label = {}, None
    for line in text.splitlines():
        head = re.match(r"^([A-Za-z][^:]*):", line)
        if head and not re.match(r"^\s", line):
            label = head.group(1).strip()
            fields[label] = ""
            rest = line[len(head.group(0)):].strip()
            if re.fullmatch(r"[0-9a-f:]+", rest):
                fields[label] += rest
        elif label is not None and re.fullmatch(r"\s+[0-9a-f:]+", line):
            fields[label] += line.strip()
    return {k: bytes.fromhex(v.replace(":", "")) for k, v in fields.items() if v}


def field(value, size=32):
    """A field element at its full size (OpenSSL shows a leading 00 for a set top bit)."""
    value = value.lstrip(b"\0")
    return b"\0" * (size - len(value)) + value


def main():
    openssl, public_key, message, out = sys.argv[1:5]
    curve = hex_fields(subprocess.run([openssl, "ecparam", "-name", "SM2", "-param_enc", "explicit", "-text",
                                       "-noout"], check=True, capture_output=True, text=True).stdout)
    key = hex_fields(subprocess.run([openssl, "pkey", "-pubin", "-in", public_key, "-text", "-noout"], check=True,
                                    capture_output=True, text=True).stdout)
    generator, point = curve["Generator (uncompressed)"], key["pub"]
    assert generator[0] == 4 and len(generator) == 65 and point[0] == 4 and len(point) == 65
    z = hashlib.new("sm3", (len(USER_ID) * 8).to_bytes(2, "big") + USER_ID + field(curve["A"]) + field(curve["B"]) +
                    generator[1:] + point[1:]).digest()
    with open(message, "rb") as f:
        e = hashlib.new("sm3", z + f.read()).digest()
    with open(out, "wb") as f:
        f.write(e)


if __name__ == "__main__":
    main()
