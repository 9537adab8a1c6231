#!/usr/bin/env python3
"""sealkey export-seal and verify-seal on a copy of the demo's soft SKF key, checked with OpenSSL.

    electronic_seal_test.py CASE --key-dir DEMO --softkey SOFTKEY --openssl OPENSSL --work DIR
                            [--wine WINE [--native-bin BIN]]

Each case works in a fresh DIR with its own copy of the demo key's store, and makes its seal
maker (an SM2 key and certificate; an RSA one for the refusal) with the openssl command. The
structure of an exported seal is read by `openssl asn1parse`, its signature checked by
`openssl pkeyutl -verify` (SM3, distinguishing ID 1234567812345678) against the maker
certificate, and a seal written by `openssl asn1parse -genconf` (not by sealkey) is read by
verify-seal, so writer and reader are each held against OpenSSL.

With --wine, DEMO is the Windows build's demo and its sealkey.exe and SOFTKEY run under Wine (the
paths they are given with a drive letter); the checks are the same. The case same_as_native
then sets the Windows sealkey beside the native one of --native-bin (a build's bin folder): each
reads what the other wrote, both write the same bytes but the signature for the same seal, and
both say the same, word for word, of a seal and of a refused maker.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

USER_ID = "1234567812345678"
SM2_WITH_SM3 = "1.2.156.10197.1.501"
# What asn1parse shows for that OID (its short name), or the dotted form on an OpenSSL without it.
SM2_WITH_SM3_SHOWN = ("SM2-with-SM3", SM2_WITH_SM3)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def native_env(key_dir, store, work, tmp="tmp"):
    env = dict(os.environ)
    env.update({
        "SOFTKEY_STORE": store, "SOFTKEY_STORE_SKF_APP": store, "SOFTKEY_STORE_GEA": store,
        "LD_LIBRARY_PATH": os.path.join(key_dir, "bin"),
        "PJ_PROGRAM_FILES": os.path.join(key_dir, "programfiles"),
        "PJ_CRYPTO_PROVIDERS": os.path.join(key_dir, "providers"),
        "TMPDIR": os.path.join(work, tmp),
        # The key keeps local times: UTC unless a case says otherwise.
        "TZ": "UTC",
    })
    env.pop("SEALKEY_CHARSET", None)
    return env


# The variables that name folders for the program (the rest, PATH and Wine's own, stay as they are).
PATH_VARIABLES = {"SOFTKEY_STORE", "SOFTKEY_STORE_SKF_APP", "SOFTKEY_STORE_GEA", "TMP", "TEMP"}


class Program:
    """One program as a case runs it: natively, or a Windows one under Wine, which is given every
    absolute path (in its arguments and its folder variables) with the drive letter Wine maps /
    to."""

    def __init__(self, path, env, wine=None):
        self.path, self.env, self.wine = path, env, wine

    def seen(self, text):
        return "Z:" + text if self.wine and text.startswith("/") else text

    def run(self, *args, env=None, cwd=None):
        run_env = dict(self.env)
        run_env.update(env or {})
        if self.wine:
            run_env = {name: self.seen(value) if name in PATH_VARIABLES else value for name, value in run_env.items()}
        command = ([self.wine] if self.wine else []) + [self.path, *[self.seen(a) for a in args]]
        result = subprocess.run(command, capture_output=True, env=run_env, cwd=cwd)
        # A Windows program ends its lines with CR LF.
        out = result.stdout.decode(errors="replace").replace("\r\n", "\n")
        err = result.stderr.decode(errors="replace").replace("\r\n", "\n")
        return result.returncode, out, err


class Context:
    def __init__(self, options):
        self.key_dir = options.key_dir
        self.openssl = options.openssl
        self.work = options.work
        self.wine = options.wine
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "tmp"))
        shutil.copytree(os.path.join(self.key_dir, "store"), os.path.join(self.work, "store"))
        store = os.path.join(self.work, "store")
        self.env = native_env(self.key_dir, store, self.work)
        if self.wine:
            for name in ("LD_LIBRARY_PATH", "PJ_PROGRAM_FILES", "PJ_CRYPTO_PROVIDERS"):
                self.env.pop(name)
            self.env.update({"TMP": os.path.join(self.work, "tmp"), "TEMP": os.path.join(self.work, "tmp")})
        self.sealkey = Program(os.path.join(self.key_dir, "bin", "sealkey.exe" if self.wine else "sealkey"), self.env,
                               self.wine)
        self.softkey = Program(options.softkey, {**os.environ, "TZ": "UTC"}, self.wine)
        self.native_bin = options.native_bin
        # A text that is not ASCII, as the program receives it: a Windows program takes its
        # arguments in the ANSI code page, which under Wine (code page 1252 here) has no Chinese
        # characters but has accented letters.
        self.non_ascii_id = "sceau-é1" if self.wine else "印章1"
        self.key_cert = read(os.path.join(store, "DEMOKEY/apps/SEALAPP/containers/SIGNING/sign.cer"))
        self.maker_key = self.path("maker.key")
        self.maker_cert = self.path("maker.pem")
        self.make_maker("SM2", self.maker_key, self.maker_cert, "Test Seal Maker")

    def path(self, name):
        return os.path.join(self.work, name)

    def openssl_run(self, *args, expect_ok=True, stdin=None):
        result = subprocess.run([self.openssl, *args], capture_output=True, input=stdin, cwd=self.work)
        if expect_ok:
            check(result.returncode == 0,
                  f"openssl {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
        return result

    def make_maker(self, algorithm, key, cert, name):
        if algorithm == "SM2":
            self.openssl_run("genpkey", "-algorithm", "SM2", "-out", key)
            self.openssl_run("req", "-new", "-x509", "-key", key, "-sm3", "-sigopt", f"distid:{USER_ID}",
                             "-subj", f"/CN={name}", "-days", "3650", "-out", cert)
        else:
            self.openssl_run("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key)
            self.openssl_run("req", "-new", "-x509", "-key", key, "-sha256", "-subj", f"/CN={name}",
                             "-days", "3650", "-out", cert)

    def sealkey_run(self, *args, env=None):
        return self.sealkey.run(*args, env=env, cwd=self.work)

    def softkey_run(self, *args):
        rc, out, err = self.softkey.run(*args, cwd=self.work)
        check(rc == 0, f"softkey {' '.join(args)} exited {rc}: {err}")

    def status(self):
        rc, out, err = self.sealkey_run("--json", "status")
        check(rc == 0, f"status failed: {err}")
        return json.loads(out)

    def der_of_pem(self, pem_path):
        return self.openssl_run("x509", "-in", pem_path, "-outform", "DER").stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---- the structure as asn1parse shows it ---------------------------------------------------------

LINE = re.compile(r"^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+(prim|cons):\s*(\S[^:]*?)\s*(?::(.*))?$")


class Node:
    def __init__(self, offset, depth, header, length, kind, type_, value):
        self.offset, self.depth, self.header, self.length = offset, depth, header, length
        self.kind, self.type, self.value = kind, type_, value
        self.children = []

    def tlv(self, data):
        return data[self.offset:self.offset + self.header + self.length]

    def content(self, data):
        return data[self.offset + self.header:self.offset + self.header + self.length]

    def shape(self):
        return [c.type for c in self.children]


def asn1parse(context, path):
    result = context.openssl_run("asn1parse", "-inform", "DER", "-in", path)
    roots, stack = [], []
    for line in result.stdout.decode("utf-8", errors="replace").splitlines():
        match = LINE.match(line)
        check(match is not None, f"asn1parse line not understood: {line!r}")
        node = Node(int(match[1]), int(match[2]), int(match[3]), int(match[4]), match[5],
                    re.sub(r"\s*\[HEX DUMP\]$", "", match[6].strip()),
                    (match[7] or "").strip())
        while stack and stack[-1].depth >= node.depth:
            stack.pop()
        (stack[-1].children if stack else roots).append(node)
        stack.append(node)
    check(len(roots) == 1, f"{path}: {len(roots)} top-level elements, not one SEQUENCE")
    return roots[0]


def expect_shape(node, shape, what):
    check(node.shape() == shape, f"{what}: {node.shape()}, expected {shape}")


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def der_sequence(*parts):
    body = b"".join(parts)
    return b"\x30" + der_length(len(body)) + body


# ---- an exported seal, version by version --------------------------------------------------------

class Exported:
    """What a seal file holds, found through asn1parse, with the bytes its signature covers."""

    def __init__(self, context, path, version):
        self.path = path
        self.data = read(path)
        top = asn1parse(context, path)
        check(top.type == "SEQUENCE", "the seal is not a SEQUENCE")
        if version == 4:
            expect_shape(top, ["SEQUENCE", "OCTET STRING", "OBJECT", "BIT STRING"], "SESeal (version 4)")
            self.info, cert, algorithm, signature = top.children
            self.signed = self.info.tlv(self.data)
        else:
            expect_shape(top, ["SEQUENCE", "SEQUENCE"], "SESeal (version 1)")
            self.info, sign_info = top.children
            expect_shape(sign_info, ["OCTET STRING", "OBJECT", "BIT STRING"], "SES_SignInfo")
            cert, algorithm, signature = sign_info.children
            # The 2014 layout signs SEQUENCE { SES_SealInfo, cert, signatureAlgorithm }.
            self.signed = der_sequence(self.info.tlv(self.data), cert.tlv(self.data), algorithm.tlv(self.data))
        check(algorithm.value in SM2_WITH_SM3_SHOWN, f"signature algorithm {algorithm.value}, not SM2 with SM3")
        self.maker_cert = cert.content(self.data)
        bits = signature.content(self.data)
        check(bits[:1] == b"\x00", "the signature BIT STRING has unused bits")
        self.signature = bits[1:]
        expect_shape(self.info, ["SEQUENCE", "IA5STRING", "SEQUENCE", "SEQUENCE"], "SES_SealInfo")
        self.header, self.es_id, self.property, self.picture = self.info.children
        expect_shape(self.header, ["IA5STRING", "INTEGER", "IA5STRING"], "SES_Header")
        time_type = "GENERALIZEDTIME" if version == 4 else "UTCTIME"
        if version == 4:
            expect_shape(self.property, ["INTEGER", "UTF8STRING", "INTEGER", "SEQUENCE", time_type, time_type, time_type],
                         "SES_ESPropertyInfo (version 4)")
            self.type, self.name, self.list_type, self.cert_list = self.property.children[:4]
        else:
            expect_shape(self.property, ["INTEGER", "UTF8STRING", "SEQUENCE", time_type, time_type, time_type],
                         "SES_ESPropertyInfo (version 1)")
            self.type, self.name, self.cert_list = self.property.children[:3]
            self.list_type = None
        self.dates = self.property.children[-3:]
        expect_shape(self.picture, ["IA5STRING", "OCTET STRING", "INTEGER", "INTEGER"], "SES_ESPictrueInfo")

    def name_bytes(self):
        return self.name.content(self.data)

    def picture_bytes(self):
        return self.picture.children[1].content(self.data)


def verify_with_openssl(context, exported, tag, expect_valid):
    write(context.path(f"{tag}.signed"), exported.signed)
    write(context.path(f"{tag}.sig"), exported.signature)
    result = context.openssl_run("pkeyutl", "-verify", "-certin", "-inkey", context.maker_cert, "-rawin",
                                 "-digest", "sm3", "-pkeyopt", f"distid:{USER_ID}", "-in", f"{tag}.signed",
                                 "-sigfile", f"{tag}.sig", expect_ok=False)
    verified = result.returncode == 0 and b"Signature Verified Successfully" in result.stdout
    check(verified == expect_valid,
          f"{tag}: openssl pkeyutl -verify says {'valid' if verified else 'invalid'}, expected "
          f"{'valid' if expect_valid else 'invalid'}: {result.stdout!r} {result.stderr!r}")


def integer(node):
    return int(node.value, 16)


def seal_of_status(context, number):
    return next(s for s in context.status()["seals"] if s["number"] == number)


def key_time(text, utc_offset_hours, end_of_day=False):
    """A local time of the key as status --json gives it ("YYYY-MM-DD[THH:MM:SS]") as the UTC
    digits of a GeneralizedTime."""
    import datetime
    if len(text) == 10:
        text += "T23:59:59" if end_of_day else "T00:00:00"
    local = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S")
    return (local - datetime.timedelta(hours=utc_offset_hours)).strftime("%Y%m%d%H%M%S") + "Z"


def tampered_copies(context, exported, tag):
    """One changed byte each in the picture, the name and a date: (what, path) pairs."""
    copies = []
    picture = exported.picture.children[1]
    name = exported.name
    date = exported.dates[0]
    for what, at in (("picture", picture.offset + picture.header + picture.length // 2),
                     ("name", name.offset + name.header + name.length - 1),
                     # The minutes' tens digit of the creation date stays a digit.
                     ("date", date.offset + date.header + date.length - 4)):
        data = bytearray(exported.data)
        data[at] ^= 0x01
        path = context.path(f"{tag}-{what}.esl")
        write(path, bytes(data))
        copies.append((what, path))
    return copies


def exported_case(context, version, number, extra_args, env, utc_offset):
    status_seal = seal_of_status(context, number)
    serial = context.status()["serial"]
    out = context.path(f"seal-v{version}.esl")
    rc, stdout, err = context.sealkey_run("--charset", "utf8", "export-seal", str(number), "--maker-key", context.maker_key,
                                          "--maker-cert", context.maker_cert, "--version", str(version), "--out", out,
                                          *extra_args, env=env)
    check(rc == 0, f"export-seal exited {rc}: {err}")
    check(f"GB/T 38540 version 4" in stdout if version == 4 else "GM/T 0031 version 1" in stdout, stdout)
    exported = Exported(context, out, version)

    # The fields, against what the key and the maker hold.
    check(exported.header.children[0].value == "ES", "header ID")
    check(integer(exported.header.children[1]) == version, "header version")
    check(exported.header.children[2].value == "PJ_DidoRedoDave", "header Vid")
    check(exported.es_id.value == f"{serial}-{number}", f"esID {exported.es_id.value}")
    check(integer(exported.type) == 1, "type: organisation")
    check(exported.name_bytes() == status_seal["name"].encode("utf-8"), f"name {exported.name_bytes()!r}")
    if version == 4:
        check(integer(exported.list_type) == 1, "certListType")
    expect_shape(exported.cert_list, ["OCTET STRING"], "certList")
    check(exported.cert_list.children[0].content(exported.data) == context.key_cert,
          "certList holds the key's signing certificate")
    check(exported.maker_cert == context.der_of_pem(context.maker_cert), "cert is the maker certificate (DER)")
    created = key_time(status_seal["time"], utc_offset)
    if version == 1:
        created = created[2:]
    check(exported.dates[0].value == created and exported.dates[1].value == created,
          f"createDate and validStart {exported.dates[0].value}, {exported.dates[1].value}, expected {created}")
    check(exported.picture.children[0].value == "GIF", "picture type")
    picture_file = os.path.join(context.key_dir, "pictures", f"seal-{number}.gif")
    check(exported.picture_bytes() == read(picture_file), "picture data is the seal's GIF")
    rc, seals_out, err = context.sealkey_run("--json", "seals")
    listed = next(s for s in json.loads(seals_out)["seals"] if s["number"] == number)
    check(integer(exported.picture.children[2]) == round(listed["width_mm"]), "width in millimetres")
    check(integer(exported.picture.children[3]) == round(listed["height_mm"]), "height in millimetres")

    # The signature, by OpenSSL and by verify-seal; the picture back out.
    verify_with_openssl(context, exported, f"v{version}", True)
    picture_out = context.path("picture.gif")
    rc, stdout, err = context.sealkey_run("--charset", "utf8", "verify-seal", out, "--picture", picture_out)
    check(rc == 0, f"verify-seal exited {rc}: {err}")
    for pattern in (r"signature: +valid", r"today: +within the validity", rf"name: +{re.escape(status_seal['name'])}\n",
                    rf"key: +the key {serial} holds a certificate the seal is bound to", rf"version {version}\n"):
        check(re.search(pattern, stdout), f"verify-seal output lacks {pattern!r}:\n{stdout}")
    check(read(picture_out) == read(picture_file), "verify-seal --picture writes the seal's GIF")

    # One changed byte anywhere the maker signed breaks both checks.
    for what, path in tampered_copies(context, exported, f"v{version}"):
        changed = Exported(context, path, version)
        verify_with_openssl(context, changed, f"v{version}-{what}", False)
        rc, stdout, err = context.sealkey_run("verify-seal", path)
        check(rc == 10 and "does not verify" in err, f"{what} changed: verify-seal exited {rc}: {err}")
    return exported


def case_export_v4(context):
    # Seal 1 carries a last time on the key: it becomes validEnd.
    exported = exported_case(context, 4, 1, [], {}, 0)
    last = seal_of_status(context, 1)["last_time"]
    check(exported.dates[2].value == key_time(last, 0, end_of_day=True), f"validEnd {exported.dates[2].value}")


def case_export_v1(context):
    # Seal 3 has no last time: --valid-until gives the end. The key's times are local (China
    # Standard Time here), the seal's UTC.
    exported = exported_case(context, 1, 3, ["--valid-until", "2049-12-31"], {"TZ": "CST-8"}, 8)
    check(exported.dates[2].value == "491231155959Z", f"validEnd {exported.dates[2].value}")


# ---- a seal written by another encoder -----------------------------------------------------------

def genconf(context, path, sections):
    conf = context.path(os.path.basename(path) + ".conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write(sections)
    context.openssl_run("asn1parse", "-genconf", conf, "-out", path)
    return read(path)


def independent_seal(context, name, picture, tamper_name=None):
    """A version 4 seal made with asn1parse -genconf and signed with pkeyutl."""
    info = f"""asn1=SEQUENCE:info
[info]
header=SEQUENCE:header
esID=IA5STRING:INDEPENDENT-0001
property=SEQUENCE:property
picture=SEQUENCE:picture
extDatas=SEQUENCE:extensions
[header]
id=IA5STRING:ES
version=INTEGER:4
vid=IA5STRING:asn1parse
[property]
type=INTEGER:2
name=FORMAT:UTF8,UTF8String:{name}
certListType=INTEGER:1
certList=SEQUENCE:certs
createDate=GENTIME:20240102030405Z
validStart=GENTIME:20240102030405Z
validEnd=GENTIME:20991231235959Z
[certs]
cert=FORMAT:HEX,OCTETSTRING:{context.key_cert.hex()}
[picture]
type=IA5STRING:GIF
data=FORMAT:HEX,OCTETSTRING:{picture.hex()}
width=INTEGER:40
height=INTEGER:30
[extensions]
ext=SEQUENCE:ext
[ext]
id=OID:1.2.156.999.1
value=FORMAT:HEX,OCTETSTRING:0102
"""
    signed = genconf(context, context.path("independent-info.der"), info)
    write(context.path("independent.signed"), signed)
    context.openssl_run("pkeyutl", "-sign", "-inkey", context.maker_key, "-rawin", "-digest", "sm3", "-pkeyopt",
                        f"distid:{USER_ID}", "-in", "independent.signed", "-out", "independent.sig")
    signature = read(context.path("independent.sig"))
    maker = context.der_of_pem(context.maker_cert)
    if tamper_name is not None:
        info = info.replace(f"UTF8String:{name}", f"UTF8String:{tamper_name}")
    seal = info.replace("asn1=SEQUENCE:info", "asn1=SEQUENCE:seal") + f"""[seal]
eSealInfo=SEQUENCE:info
cert=FORMAT:HEX,OCTETSTRING:{maker.hex()}
signAlgID=OID:{SM2_WITH_SM3}
signedValue=FORMAT:HEX,BITSTRING:{signature.hex()}
"""
    path = context.path("independent.esl")
    genconf(context, path, seal)
    return path


def case_independent_v4(context):
    picture = read(os.path.join(context.key_dir, "pictures", "seal-2.gif"))
    path = independent_seal(context, "独立编码的印章", picture)
    picture_out = context.path("independent.gif")
    rc, stdout, err = context.sealkey_run("--json", "verify-seal", path, "--picture", picture_out)
    check(rc == 0, f"verify-seal exited {rc}: {err}\n{stdout}")
    fields = json.loads(stdout)
    expected = {"version": 4, "vid": "asn1parse", "es_id": "INDEPENDENT-0001", "type": 2, "name": "独立编码的印章",
                "cert_list_type": 1, "create_date": "2024-01-02T03:04:05Z", "valid_start": "2024-01-02T03:04:05Z",
                "valid_end": "2099-12-31T23:59:59Z", "picture_type": "GIF", "picture_bytes": len(picture),
                "width_mm": 40, "height_mm": 30, "maker": "CN=Test Seal Maker", "sign_algorithm": SM2_WITH_SM3,
                "signature_valid": True, "valid_today": True, "key_present": True, "key_bound": True}
    for field, value in expected.items():
        check(fields.get(field) == value, f"verify-seal --json {field}: {fields.get(field)!r}, expected {value!r}")
    check(len(fields["cert_list"]) == 1, "one certificate in certList")
    check(read(picture_out) == picture, "the picture written is the one encoded")

    # The same seal with its name changed after signing.
    path = independent_seal(context, "独立编码的印章", picture, tamper_name="独立编码的印革")
    rc, stdout, err = context.sealkey_run("--json", "verify-seal", path)
    check(rc == 10 and json.loads(stdout)["signature_valid"] is False, f"tampered: exited {rc}: {err}")


# ---- the maker's key in its other PEM forms -------------------------------------------------------

def case_sec1_maker(context):
    # The same SM2 key as SEC1 ECPrivateKey, under both labels OpenSSL writes it with (SM2 for a
    # key of the SM2 type, EC for one on the curve typed as EC), signs a seal that OpenSSL checks.
    sec1 = context.openssl_run("ec", "-in", context.maker_key).stdout.decode()
    check("-----BEGIN SM2 PRIVATE KEY-----" in sec1 or "-----BEGIN EC PRIVATE KEY-----" in sec1, sec1)
    for label in ("SM2", "EC"):
        key = context.path(f"maker-{label}.key")
        with open(key, "w") as f:
            f.write(re.sub(r"-----(BEGIN|END) (SM2|EC) PRIVATE KEY-----", rf"-----\1 {label} PRIVATE KEY-----", sec1))
        out = context.path(f"sec1-{label}.esl")
        rc, _, err = context.sealkey_run("export-seal", "1", "--maker-key", key, "--maker-cert", context.maker_cert,
                                         "--out", out)
        check(rc == 0, f"{label} PRIVATE KEY: export-seal exited {rc}: {err}")
        verify_with_openssl(context, Exported(context, out, 4), f"sec1-{label}", True)


# ---- seals the reader refuses ----------------------------------------------------------------------

def case_read_refusals(context):
    # One seal of each version, then copies each broken in one way, each refused with its reason.
    seals = {}
    for version, number in ((4, 1), (1, 3)):
        out = context.path(f"good-v{version}.esl")
        rc, _, err = context.sealkey_run("export-seal", str(number), "--maker-key", context.maker_key, "--maker-cert",
                                         context.maker_cert, "--version", str(version), "--valid-until", "2040-01-01",
                                         "--out", out)
        check(rc == 0, f"v{version} export-seal exited {rc}: {err}")
        seals[version] = Exported(context, out, version)

    def changed(version, node, at, value):
        data = bytearray(seals[version].data)
        data[node.offset + at:node.offset + at + len(value)] = value
        return bytes(data)

    v4, v1 = seals[4], seals[1]
    not_a_seal = r"it is not an electronic seal of GB/T 38540 \(version 4\) or GM/T 0031 \(version 1\) in DER"
    version_at = v4.header.children[1].header  # the one content byte of the header's version
    cases = [
        ("a byte after the seal", v4.data + b"\x00", not_a_seal),
        ("a version 1 seal with a byte after it", v1.data + b"\x00", not_a_seal),
        ("esID as a UTF8String", changed(4, v4.es_id, 0, b"\x0C"), not_a_seal),
        ("a UTCTime in version 4", changed(4, v4.dates[0], 0, b"\x17"), not_a_seal),
        ("the header's ID ET", changed(4, v4.header.children[0], v4.header.children[0].header, b"ET"),
         r"its header's ID is not \"ES\""),
        ("version 5 in the layout of 4", changed(4, v4.header.children[1], version_at, b"\x05"),
         r"its header says version 5 in the layout of version 4 \(GB/T 38540\)"),
        ("version 4 in the layout of 1", changed(1, v1.header.children[1], version_at, b"\x04"),
         r"its header says version 4 in the layout of version 1 \(GM/T 0031\)"),
        # validEnd 20400101235959Z with the month 13.
        ("the month 13", changed(4, v4.dates[2], v4.dates[2].header + 4, b"13"), r"a date of it is not a valid time"),
    ]
    for what, data, reason in cases:
        path = context.path("broken.esl")
        write(path, data)
        rc, _, err = context.sealkey_run("verify-seal", path)
        check(rc == 10 and re.search(r"broken\.esl does not verify: " + reason + r"\n", err),
              f"{what}: verify-seal exited {rc}: {err}")


# ---- what verify-seal says about time and keys ---------------------------------------------------

def case_expired(context):
    out = context.path("expired.esl")
    rc, _, err = context.sealkey_run("export-seal", "2", "--maker-key", context.maker_key, "--maker-cert",
                                     context.maker_cert, "--valid-until", "2025-01-01", "--out", out)
    check(rc == 0, f"export-seal exited {rc}: {err}")
    rc, stdout, err = context.sealkey_run("--json", "verify-seal", out)
    fields = json.loads(stdout)
    check(rc == 10 and "not valid today" in err, f"verify-seal exited {rc}: {err}")
    check(fields["signature_valid"] is True and fields["valid_today"] is False, stdout)


def case_other_key(context):
    out = context.path("seal.esl")
    rc, _, err = context.sealkey_run("export-seal", "1", "--maker-key", context.maker_key, "--maker-cert",
                                     context.maker_cert, "--out", out)
    check(rc == 0, f"export-seal exited {rc}: {err}")
    # No key at all, then a key without that certificate: the seal itself still verifies.
    empty = context.path("empty-store")
    os.makedirs(empty)
    rc, stdout, err = context.sealkey_run("--json", "verify-seal", out, env={"SOFTKEY_STORE": empty,
                                                                           "SOFTKEY_STORE_SKF_APP": empty})
    fields = json.loads(stdout)
    check(rc == 0 and fields["key_present"] is False and fields["key_bound"] is None, f"no key: {rc} {stdout} {err}")
    context.softkey_run("--store", context.path("store"), "remove-device", "DEMOKEY")
    context.softkey_run("--store", context.path("store"), "create-device", "OTHER", "--serial", "OTHER0001",
                        "--app", "SEALAPP", "--user-pin-file", os.path.join(context.key_dir, "pin.txt"))
    context.softkey_run("--store", context.path("store"), "add-container", "OTHER", "SEALAPP", "SIGNING",
                        "--type", "sm2")
    rc, stdout, err = context.sealkey_run("verify-seal", out)
    check(rc == 0 and re.search(r"key: +the key OTHER0001 holds none of the seal's certificates", stdout),
          f"other key: {rc} {stdout} {err}")


# ---- refusals: nothing is written -----------------------------------------------------------------

def refusal(context, args, code, message):
    out = context.path("refused.esl")
    rc, stdout, err = context.sealkey_run("export-seal", *args, "--out", out)
    check(rc == code, f"exited {rc}, expected {code}: {err}")
    check(re.search(message, err), f"stderr lacks {message!r}: {err}")
    check(len(err.strip().splitlines()) == 1, f"more than one error line: {err}")
    check(not os.path.exists(out), "a refused export wrote its file")


def rsa_maker(context):
    context.make_maker("RSA", context.path("rsa.key"), context.path("rsa.pem"), "RSA Maker")


def other_sm2_key(context):
    context.make_maker("SM2", context.path("other.key"), context.path("other.pem"), "Other Maker")


def hostile_names(context):
    # A key information file whose seal 1 is named with a control byte and a byte no GBK text has.
    fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "hostile-keyinfo.bin")
    context.softkey_run("--store", context.path("store"), "put-file", "DEMOKEY", "SEALAPP", "VNFILE01",
                        "--from", fixture, "--replace")


REFUSALS = {
    "refuse_rsa_maker": (lambda c: ["1", "--maker-key", c.path("rsa.key"), "--maker-cert", c.path("rsa.pem")], 2,
                         r"the maker key is an RSA key: an electronic seal is signed with SM2 only", rsa_maker),
    "refuse_rsa_maker_cert": (lambda c: ["1", "--maker-key", c.maker_key, "--maker-cert", c.path("rsa.pem")], 2,
                              r"the maker certificate's key is not an SM2 key", rsa_maker),
    "refuse_mismatched_maker": (lambda c: ["1", "--maker-key", c.path("other.key"), "--maker-cert", c.maker_cert], 2,
                                r"the maker key is not the private key of the maker certificate", other_sm2_key),
    "refuse_empty_slot": (lambda c: ["5", "--maker-key", c.maker_key, "--maker-cert", c.maker_cert], 6,
                          r"there is no seal 5 on the key", None),
    "refuse_name_without_utf8": (lambda c: ["1", "--maker-key", c.maker_key, "--maker-cert", c.maker_cert], 8,
                                 r"the name of seal 1 \(N\\x07\\xFF[^)]*\) has no UTF-8 form", hostile_names),
    "refuse_v1_date_beyond_utctime": (lambda c: ["3", "--maker-key", c.maker_key, "--maker-cert", c.maker_cert,
                                                 "--version", "1", "--valid-until", "2050-01-01"], 2,
                                      r"outside 1950 to 2049, which version 1 \(UTCTime\) cannot write", None),
    "refuse_no_end": (lambda c: ["3", "--maker-key", c.maker_key, "--maker-cert", c.maker_cert], 2,
                      r"seal 3 has no last time on the key; give --valid-until", None),
    "refuse_non_ascii_id": (lambda c: ["1", "--maker-key", c.maker_key, "--maker-cert", c.maker_cert, "--id", c.non_ascii_id], 2,
                            r"the esID is not IA5 \(ASCII\) text", None),
}

# ---- the Windows build beside the native one -----------------------------------------------------

SKIPPED = 77


def case_same_as_native(context):
    # The native programs, with a demo folder of their own (the product library and the drivers
    # beside sealkey), on the same copy of the key's store, their temporary files apart from the
    # Windows programs'.
    demo = context.path("native-demo")
    os.makedirs(context.path("native-tmp"))
    result = subprocess.run([os.path.join(context.native_bin, "sealkey"), "demo", "--dir", demo], capture_output=True,
                            env=native_env(context.native_bin, context.path("native-store"), context.work, "native-tmp"))
    check(result.returncode == 0, f"the native demo failed: {result.stderr.decode(errors='replace')}")
    native = Program(os.path.join(demo, "bin", "sealkey"),
                     native_env(demo, context.path("store"), context.work, "native-tmp"))

    def both(*args):
        return context.sealkey_run(*args), native.run(*args, cwd=context.work)

    # The printed sizes are the product's, measured from the picture on each platform, and a Wine
    # prefix whose picture decoding fails (as the test prefix may) measures 0 x 0. Where the two
    # builds' own listings differ, the native seal is held to the Windows build's sizes, so the
    # comparison is still of every other byte.
    def listed_sizes(output):
        return {s["number"]: (round(s["width_mm"]), round(s["height_mm"])) for s in json.loads(output)["seals"]}

    (rc, out, err), (native_rc, native_out, native_err) = both("--json", "seals")
    check(rc == 0 and native_rc == 0, f"seals exited {rc} (Windows), {native_rc} (native): {err} {native_err}")
    sizes, native_sizes = listed_sizes(out), listed_sizes(native_out)

    for version, number, until in ((4, 1, "2040-06-30"), (1, 3, "2049-12-31")):
        paths = {side: context.path(f"{side}-v{version}.esl") for side in ("windows", "native")}
        args = ["--charset", "utf8", "export-seal", str(number), "--maker-key", context.maker_key, "--maker-cert",
                context.maker_cert, "--version", str(version), "--valid-until", until]
        (rc, out, err), (native_rc, native_out, native_err) = (context.sealkey_run(*args, "--out", paths["windows"]),
                                                               native.run(*args, "--out", paths["native"], cwd=context.work))
        check(rc == 0 and native_rc == 0, f"v{version} export-seal exited {rc} (Windows), {native_rc} (native): "
                                          f"{err} {native_err}")
        windows, native_seal = (Exported(context, paths[side], version) for side in ("windows", "native"))
        expected_signed = native_seal.signed
        if sizes[number] != native_sizes[number]:
            print(f"note: seal {number} measures {sizes[number]} mm under Wine, {native_sizes[number]} mm natively")
            native_out = native_out.replace("%d x %d mm" % native_sizes[number], "%d x %d mm" % sizes[number])
            # The same DER with the Windows build's sizes: INTEGERs of the same length in place.
            # Version 1 signs the information inside a SEQUENCE of its own: past that header.
            first = native_seal.signed[1]
            base = (2 + (first & 0x7F) if first & 0x80 else 2) if version == 1 else 0
            patched = bytearray(expected_signed)
            for node, value in zip(native_seal.picture.children[2:], sizes[number]):
                body = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big")
                check(len(body) == node.length, f"seal {number}: sizes {sizes[number]} change the DER's lengths")
                at = base + node.offset - native_seal.info.offset + node.header
                patched[at:at + node.length] = body
            expected_signed = bytes(patched)
        # The first line names the file and its size (the signature's DER varies by a byte or two).
        check(out.splitlines()[1:] == native_out.splitlines()[1:], f"v{version} export-seal says\n{out}\nnatively\n{native_out}")
        check(windows.signed == expected_signed, f"v{version}: the signed part differs from the native build's")
        check(windows.maker_cert == native_seal.maker_cert, f"v{version}: the maker certificate differs")
        verify_with_openssl(context, windows, f"same-v{version}", True)
        # Each reads what the other wrote, and both say the same of it, word for word.
        for path in paths.values():
            for output in ([], ["--json"]):
                (rc, out, err), (native_rc, native_out, native_err) = both("--charset", "utf8", *output, "verify-seal", path)
                check(rc == 0 and native_rc == 0, f"verify-seal {path} exited {rc} (Windows), {native_rc} (native): "
                                                  f"{err} {native_err}")
                check(out == native_out, f"verify-seal {output} {path} says\n{out}\nnatively\n{native_out}")
        # One changed byte: both refuse it with the same words.
        for what, path in tampered_copies(context, windows, f"same-v{version}"):
            (rc, out, err), (native_rc, native_out, native_err) = both("--charset", "utf8", "verify-seal", path)
            err = err.replace(context.sealkey.seen(path), path)  # the message names the file
            check(rc == 10 and native_rc == 10 and err == native_err and out == native_out,
                  f"{what} changed: {rc} {err!r}\n{out}\nnatively {native_rc} {native_err!r}\n{native_out}")

    # The refused makers, word for word.
    rsa_maker(context)
    other_sm2_key(context)
    for key, cert in (("rsa.key", "rsa.pem"), (context.maker_key, "rsa.pem"), ("other.key", context.maker_cert)):
        args = ("export-seal", "1", "--maker-key", context.path(key), "--maker-cert", context.path(cert), "--out",
                context.path("refused.esl"))
        (rc, out, err), (native_rc, native_out, native_err) = both(*args)
        check(rc == 2 and native_rc == 2 and err == native_err, f"{key}, {cert}: {rc} {err!r}, natively {native_rc} {native_err!r}")


CASES = {
    "export_v4": case_export_v4,
    "export_v1": case_export_v1,
    "independent_v4": case_independent_v4,
    "sec1_maker": case_sec1_maker,
    "read_refusals": case_read_refusals,
    "expired": case_expired,
    "other_key": case_other_key,
    "same_as_native": case_same_as_native,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(list(CASES) + list(REFUSALS)))
    parser.add_argument("--key-dir", required=True)
    parser.add_argument("--softkey", required=True)
    parser.add_argument("--openssl", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine", help="run the Windows build's sealkey.exe and SOFTKEY with this emulator")
    parser.add_argument("--native-bin", help="the native build's bin folder, for same_as_native")
    options = parser.parse_args()
    context = Context(options)
    if options.case == "same_as_native" and not (options.wine and options.native_bin and
                                                 os.path.exists(os.path.join(options.native_bin, "sealkey"))):
        print(f"skipped: no native build ({options.native_bin}/sealkey is missing; build the native preset first)")
        return SKIPPED
    try:
        if options.case in CASES:
            CASES[options.case](context)
        else:
            args, code, message, prepare = REFUSALS[options.case]
            if prepare:
                prepare(context)
            refusal(context, args(context), code, message)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"{options.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
