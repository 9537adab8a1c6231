#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (tests/fuzz/corpus/<target>/): a few well-formed
inputs per parser and a few at its edges. Run again after changing it; the files are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def text(b):
    return bytes([len(b)]) + b


def key_image(user_id=b'unit|holder', unit=b'PLATFORM-A', seals=3):
    img = bytearray(1024)
    img[0:6] = b'NYYN01'
    img[6:10] = u32(7)
    img[10:50] = b'0123456789abcdef0123456789abcdef01234567'
    img[50:50 + len(unit)] = unit
    img[100:100 + len(user_id)] = user_id
    img[350] = ord('Y')
    img[351] = ord('1')
    for i in range(seals):
        at = 400 + 72 * i
        img[at:at + 4] = u32(101 + i)
        img[at + 5] = ord('Y')
        name = ('seal%d' % i).encode()
        img[at + 6:at + 6 + len(name)] = name
        img[at + 40:at + 50] = b'2024-01-02'
        img[at + 50:at + 70] = b'2024-01-02 03:04:05\x00'
    return bytes(img)


def gif(w, h):
    head = b'GIF89a' + struct.pack('<HH', w, h) + b'\x80\x00\x00' + b'\x00\x00\x00\xff\xff\xff'
    image = b'\x2c' + struct.pack('<HHHH', 0, 0, w, h) + b'\x00' + b'\x02\x02\x44\x01\x00'
    return head + image + b'\x3b'


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


# The scripted driver target: setup items (tag, 16-bit length, bytes), the calls, the answers.
def item(tag, data):
    return bytes([tag]) + u16(len(data)) + data


def driver_input(setup=b'', calls=b'', answers=b''):
    return u16(len(setup)) + setup + u16(len(calls)) + calls + answers


# A client's whole flow on one session: open, count, the picture (size query, then the read) and
# the record of seal 1, the PIN of the key, the serial (size query first), the certificate (size
# query first), signing, close.
WHOLE_FLOW = (b'\x00\x00' + b'\x01\x00' + b'\x02\x00\x01\x01\x00' + b'\x02\x00\x01\x00\x00' +
              b'\x03\x00\x00' + b'\x04\x00\x01' + b'\x05\x00\x01' + u16(0) +
              b'\x06\x00' + text(b'data the client signs') + b'\x00' + u16(0) + b'\x07\x00')
SM2_ONLY = item(5, b'SM2-C\x00\x00') + item(6, b'\x02')

# Drivers that answer every call with success but write nothing, report a length of 0, or write
# one byte of what they report (answers: 0x05 success and nothing written; 0x11 success and the
# reported length given; 0x21 success and at most the given number of bytes written).
# The first four calls (finding the key) are answered honestly, so the session opens.
NOTHING_WRITTEN = b'\x00' * 4 + b'\x05' * 400
LENGTH_ZERO = b'\x00' * 4 + (b'\x11' + u32(0)) * 400
SHORT_WRITE = b'\x00' * 4 + (b'\x21' + u32(1)) * 400

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        body = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        length = bytes([0x80 | len(body)]) + body
    return bytes([tag]) + length + content


def certificate(algorithm, key_bits):
    """A certificate of the shape a key exports: the fields before the key, then the key."""
    name = tlv(0x30, tlv(0x31, tlv(0x30, tlv(0x06, b'\x55\x04\x03') + tlv(0x0c, b'seal key'))))
    validity = tlv(0x30, tlv(0x17, b'260101000000Z') + tlv(0x17, b'360101000000Z'))
    signature_alg = tlv(0x30, tlv(0x06, b'\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b') + b'\x05\x00')
    spki = tlv(0x30, algorithm + tlv(0x03, b'\x00' + key_bits))
    tbs = tlv(0x30, tlv(0xa0, tlv(0x02, b'\x02')) + tlv(0x02, b'\x01') + signature_alg + name + validity + name + spki)
    return tlv(0x30, tbs + signature_alg + tlv(0x03, b'\x00' + b'\x5a' * 64))


RSA_ALG = tlv(0x30, tlv(0x06, b'\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01') + b'\x05\x00')
SM2_ALG = tlv(0x30, tlv(0x06, b'\x2a\x86\x48\xce\x3d\x02\x01') + tlv(0x06, b'\x2a\x81\x1c\xcf\x55\x01\x82\x2d'))
RSA_KEY = tlv(0x30, tlv(0x02, b'\x00\xc3' + b'\x17' * 127) + tlv(0x02, b'\x01\x00\x01'))
SM2_POINT = b'\x04' + b'\x21' * 64

corpora = {
    'key_info': [
        b'\x00\x00' + key_image(),
        b'\x05\x01' + key_image(b'\xb2\xe2\xca\xd4|x' * 20, b'\xc6\xbd\xcc\xa8' * 10, 8),
        b'\x09\x00' + b'\xff' * 1024 + text(b'h' * 60) + text(b'u' * 60) + text(b'i' * 250) + b'\xff' * 16,
        b'\xf0\x01' + key_image(seals=0),
        b'\x7f\x00' + b'Y' * 1024,
    ],
    'name_list': [
        b'\x00\x00\x00\x0c\x0c' + b'one\x00two\x00\x00\x00\x00\x00',
        b'\x00\x00\x00\x10\x04' + b'long-name-without-end',
        b'\x00\x00\x00\x08\x20' + b'a\x00b\x00c\x00\x00\x00',
        b'\x00\x00\x00\x00\x00',
        b'\x00\x00\xc0' + u32(0x00100000) + u32(0xFFFFFFFF) + b'x\x00',
        b'\xff\x00\x00\x05\x05abcd\x00',
        b'\x00\xff\x00\x05\x05abcd\x00',
    ],
    'device_info': [
        b'\x01\x00' + b'\x00' * 100 + b'SERIAL-0001' + b'\x00' * 400,
        b'\xff' * 512,
        b'short',
    ],
    'platform_rule': [
        b'\x28\x28' + b'PLATFORM-A' + b'\x00' * 30,
        b'\x28\x28' + b'\xc6\xbd\xcc\xa8' * 10,
        b'\x27\x28' + b'a' * 39 + b'\x81',
        b'\x05\x03' + b'\xb2',  # a text ending in a lone lead byte: the cut once ran past it
        b'\x00\x00',
    ],
    'seal_info_record': [
        u32(1234) + struct.pack('<dd', 3175.0, 2540.0) + text(b'seal') + b'\xf0' + b'holder|tail',
        u32(0xFFFFFFFF) + struct.pack('<dd', float('nan'), float('inf')) + text(b's' * 100) + b'\xf0' + b'\xb2\xe2' * 60,
        u32(0) + struct.pack('<dd', -2147483649.0, 2147483648.0) + text(b'') + b'\x05' + b'\xb2|',
        u32(7) + struct.pack('<dd', 1e300, -0.5) + text(b'\xb2') + b'\x40' + b'x' * 70,
    ],
    'picture_measure': [
        u32(1024) + u32(768) + u32(96) + u32(96) + gif(100, 50),
        u32(1920) + u32(1080) + u32(144) + u32(120) + gif(1, 1),
        u32(0) + u32(0) + u32(0) + u32(0) + gif(65535, 65535),
        u32(1024) + u32(768) + u32(96) + u32(96) + b'GIF89a\x10\x00',
        u32(1024) + u32(768) + u32(96) + u32(96) + b'not a picture',
    ],
    'codec_lengths': [
        b'\x00' + u32(0),
        b'\x00' + u32(5000),
        b'\x01' + u32(0xFFFFFFFF),
        b'\x03' + u32(0xFFFFFFFF) + u32(0x3FFFFFFF),
        b'\x03' + u32(0) + u32(0xFFFFFFFF),
    ],
    'subject_public_key': [
        certificate(RSA_ALG, RSA_KEY),
        certificate(SM2_ALG, SM2_POINT),
        certificate(tlv(0x30, tlv(0x06, b'\x2a\x81\x1c\xcf\x55\x01\x82\x2d')), SM2_POINT),
        certificate(RSA_ALG, tlv(0x30, tlv(0x02, b'\x00') + tlv(0x02, b'\x03'))),
        certificate(RSA_ALG, RSA_KEY)[:200],
        b'\x30\x84\xff\xff\xff\xff\x30\x80',
    ],
    'seal_dates': [
        u32(2024) + u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + b'\x14' + b'2024-1-2',
        u32(2024) + u32(12) + u32(31) + u32(23) + u32(59) + u32(59) + b'\x0a' + b'2024-12-31 23:59:59',
        u32(0x80000000) + u32(0xFFFFFFFF) + u32(0) + u32(0) + u32(0) + u32(0) + b'\x08' + b'99999-9-9',
        u32(1) + u32(1) + u32(1) + u32(1) + u32(1) + u32(1) + b'\x03' + b'1-1-',
        u32(1) + u32(1) + u32(1) + u32(1) + u32(1) + u32(1) + b'\xff' + b'2024-01-',
    ],
    'skf_driver': [
        driver_input(calls=WHOLE_FLOW),
        driver_input(setup=SM2_ONLY, calls=WHOLE_FLOW),
        # A stored picture the codec converts, and the alternative file naming.
        driver_input(setup=item(7, b'SKFFile01\x00SKFFile101\x00\x00') + item(10, b'STORED-FORM' * 20),
                     calls=WHOLE_FLOW),
        # The driver that answers the first size query of each list with more than it delivers.
        driver_input(calls=WHOLE_FLOW, answers=b'\x10' + u32(0x40) + b'\x00' * 8 + b'\x10' + u32(0x100000)),
        driver_input(calls=WHOLE_FLOW, answers=NOTHING_WRITTEN),
        driver_input(setup=SM2_ONLY, calls=WHOLE_FLOW, answers=LENGTH_ZERO),
        driver_input(setup=SM2_ONLY, calls=WHOLE_FLOW, answers=SHORT_WRITE),
        # A PIN the client types, signing with a plan capacity, and calls on handles never issued.
        driver_input(calls=b'\x00\x01' + b'\x03\x00\x01' + text(b'\x02typed-pin') + b'\x06\x00' + text(b'x') +
                     b'\x02' + u16(64) + b'\x01\x03' + b'\x04\x02\x00' + b'\x07\x00' + b'\x01\x00'),
    ],
    'file_api_driver': [
        driver_input(calls=WHOLE_FLOW),
        # A serial of 63 characters, a picture the codec converts, the size query answered short.
        driver_input(setup=item(17, b'S' * 63) + item(10, b'STORED-FORM' * 20), calls=WHOLE_FLOW),
        driver_input(calls=b'\x00\x00' + b'\x03\x00\x03\x10' + b'\x04\x00\x01' + b'\x07\x00',
                     answers=b'\x00' * 2 + b'\x0c'),
        driver_input(calls=WHOLE_FLOW, answers=NOTHING_WRITTEN),
        driver_input(calls=WHOLE_FLOW, answers=LENGTH_ZERO),
        driver_input(calls=WHOLE_FLOW, answers=SHORT_WRITE),
    ],
}

for target, inputs in corpora.items():
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for i, data in enumerate(inputs):
        with open(os.path.join(folder, 'seed-%02d' % i), 'wb') as f:
            f.write(data)
