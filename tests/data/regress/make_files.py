#!/usr/bin/env python3
"""Writes the hand-made regression files of this folder (the fuzz findings are kept as
the fuzzer wrote them). Run it from anywhere; it writes beside itself.

The JPEG files are built from the smallest pieces libjpeg accepts: a quantization table
of ones, Huffman tables of one code each (DC difference 0, AC end of block) and scans
with no entropy data, which libjpeg decodes as all-zero coefficients."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def segment(marker, payload):
    return b'\xff' + bytes([marker]) + struct.pack('>H', len(payload) + 2) + payload


def jpeg(width, height, samplings, scans, progressive=True):
    out = b'\xff\xd8' + segment(0xDB, bytes([0]) + bytes([1] * 64))
    frame = struct.pack('>BHHB', 8, height, width, len(samplings))
    for index, sampling in enumerate(samplings):
        frame += bytes([index + 1, sampling, 0])
    out += segment(0xC2 if progressive else 0xC0, frame)
    out += segment(0xC4, bytes([0x00]) + bytes([1] + [0] * 15) + bytes([0]))
    out += segment(0xC4, bytes([0x10]) + bytes([1] + [0] * 15) + bytes([0]))
    for components, start, end in scans:
        header = bytes([len(components)]) + b''.join(bytes([c, 0x00]) for c in components)
        out += segment(0xDA, header + bytes([start, end, 0]))
    return out + b'\xff\xd9'


def placeable_wmf(box, records, objects):
    """A placeable Windows metafile: the 22-byte header with its checksum, the 18-byte
    metafile header declaring `objects` slots, the records and EOF."""
    head = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, *box, 96, 0)
    checksum = 0
    for word in struct.unpack('<10H', head):
        checksum ^= word
    body = b''.join(records) + wmf_record(0, [])
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, objects, 8, 0)
    return head + struct.pack('<H', checksum) + header + body


def wmf_record(function, params):
    return struct.pack('<IH', 3 + len(params), function) + struct.pack('<%dh' % len(params), *params)


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


# One DC scan and then the same AC scan 2000 times: each pass covers the whole picture.
write('jpeg-progressive-2000-scans.jpg', jpeg(1024, 1024, [0x11], [([1], 0, 0)] + [([1], 1, 63)] * 2000))
# 40000 pens, each taking the lowest free of 65535 object slots.
write('wmf-40000-objects-in-65535-slots.wmf',
      placeable_wmf((0, 0, 100, 100), [wmf_record(0x02FA, [0, 1, 0, 0, 0])] * 40000, 65535))
# The largest picture JPEG allows, three full-size components, progressive: libjpeg would
# want 25.7 GB of coefficients beside the 12.9 GB of pixels.
write('limits/jpeg-progressive-65500-square.jpg', jpeg(65500, 65500, [0x11, 0x11, 0x11], [([1, 2, 3], 0, 0)]))
