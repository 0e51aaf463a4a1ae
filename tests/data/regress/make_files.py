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


def emf(records, frame=(0, 0, 2540, 2540), device=(1000, 1000), millimetres=(254, 254)):
    """An enhanced metafile: the 108-byte header, the records and EOF."""
    records = list(records) + [emf_record(14, struct.pack('<III', 0, 16, 20))]
    total = 108 + sum(len(r) for r in records)
    header = struct.pack('<II4i4iIIIIHHIIIiiii', 1, 108, 0, 0, 99, 99, *frame, 0x464D4520, 0x10000, total,
                         1 + len(records), 4, 0, 0, 0, 0, *device, *millimetres)
    header += struct.pack('<IIIii', 0, 0, 0, millimetres[0] * 1000, millimetres[1] * 1000)
    return header + b''.join(records)


def emf_record(kind, payload):
    return struct.pack('<II', kind, 8 + len(payload)) + payload


def emf_font(handle, height, escapement, face='Sans'):
    name = face.encode('utf-16-le').ljust(64, b'\0')
    logfont = struct.pack('<iiiiiBBBBBBBB', height, 0, escapement, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0) + name
    return emf_record(82, struct.pack('<I', handle) + logfont)


def emf_text(x, y, text):
    chars = text.encode('utf-16-le')
    fields = struct.pack('<4iIff', 0, 0, -1, -1, 1, 1.0, 1.0)
    emrtext = struct.pack('<iiIII4iI', x, y, len(text), 76, 0, 0, 0, 0, 0, 0)
    return emf_record(84, fields + emrtext + chars.ljust((len(chars) + 3) // 4 * 4, b'\0'))


def emf_parallelogram_blit(points, source):
    """EMR_PLGBLT of a 1 x 1 24-bit bitmap onto three corners, from source (x, y, cx, cy)."""
    fixed = struct.pack('<4i6i4i6fII', 0, 0, -1, -1, *[c for p in points for c in p], *source,
                        1, 0, 0, 1, 0, 0, 0, 0)
    fixed += struct.pack('<IIII', 140, 40, 180, 4) + struct.pack('<iiIIIIIIII', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)[:28]
    info = struct.pack('<IiiHHIIiiII', 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0)
    return emf_record(79, fixed + info + bytes([0, 0, 255, 0]))


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


# One DC scan and then the same AC scan 2000 times: each pass covers the whole picture.
write('jpeg-progressive-2000-scans.jpg', jpeg(1024, 1024, [0x11], [([1], 0, 0)] + [([1], 1, 63)] * 2000))
# 40000 pens, each taking the lowest free of 65535 object slots.
write('wmf-40000-objects-in-65535-slots.wmf',
      placeable_wmf((0, 0, 100, 100), [wmf_record(0x02FA, [0, 1, 0, 0, 0])] * 40000, 65535))
# Text in a font whose escapement is the most negative 32-bit value.
write('emf-font-escapement-int-min.emf',
      emf([emf_font(1, 20, -2**31), emf_record(37, struct.pack('<I', 1)), emf_text(10, 50, 'Hi')]))
# A parallelogram blit whose source rectangle starts at the most negative 32-bit x and y.
write('emf-parallelogram-blit-source-int-min.emf',
      emf([emf_parallelogram_blit(((10, 10), (60, 10), (10, 60)), (-2**31, -2**31, 1, 1))]))
# The largest picture JPEG allows, three full-size components, progressive: libjpeg would
# want 25.7 GB of coefficients beside the 12.9 GB of pixels.
write('limits/jpeg-progressive-65500-square.jpg', jpeg(65500, 65500, [0x11, 0x11, 0x11], [([1, 2, 3], 0, 0)]))
