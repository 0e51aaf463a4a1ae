#!/usr/bin/env python3
"""Writes the small corrupt icons of this folder, each named for its defect, and the table
expected.tsv of what opening and drawing each must report. Run it here after adding a case."""
import struct
import zlib


def dib(width, height, bits=24, colors_used=0, header_size=40, header_height=None, compression=0,
        palette=None, trim=0):
    if palette is None:
        palette = [(0, 0, 0), (255, 255, 255)] if bits == 1 else []
    header = struct.pack('<IiiHHIIiiII', header_size, width, 2 * height if header_height is None else header_height,
                         1, bits, compression, 0, 0, 0, colors_used or len(palette), 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    stride = (width * bits + 31) // 32 * 4
    mask_stride = (width + 31) // 32 * 4
    rows = bytes(range(256)) * ((stride * height) // 256 + 1)
    body = header + table + rows[:stride * height] + b'\x0f' * (mask_stride * height)
    return body[:len(body) - trim] if trim else body


def png(width, height, claim=None):
    raw = b''.join(b'\x00' + bytes([40, 80, 120, 255]) * width for _ in range(height))
    w, h = claim or (width, height)
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')


def icon(images, type_=1, count=None, entry_size=None, entry_offset=None, sides=None):
    out = struct.pack('<HHH', 0, type_, len(images) if count is None else count)
    offset = 6 + 16 * len(images)
    for i, image in enumerate(images):
        w, h = sides[i] if sides else (16, 16)
        size = len(image) if entry_size is None else entry_size
        at = offset if entry_offset is None else entry_offset
        out += struct.pack('<BBBBHHII', w & 0xFF, h & 0xFF, 0, 0, 1, 32, size, at)
        offset += len(image)
    return out + b''.join(images)


OPEN_FAILS = 'open'
DRAW_FAILS = 'draw'
STREAM = 'Stream read error'
NOT_VALID = 'Icon image is not valid'

cases = [
    ('empty-file.ico', b'', OPEN_FAILS, STREAM),
    ('header-cut-at-5-bytes.ico', icon([dib(16, 16)])[:5], OPEN_FAILS, STREAM),
    ('type-2-cursor.ico', icon([dib(16, 16)], type_=2), OPEN_FAILS, NOT_VALID),
    ('no-images.ico', icon([]), OPEN_FAILS, NOT_VALID),
    ('count-past-the-end.ico', icon([b''], count=40), OPEN_FAILS, STREAM),
    ('offset-past-the-end.ico', icon([dib(16, 16)], entry_offset=100000), DRAW_FAILS, NOT_VALID),
    ('size-past-the-end.ico', icon([dib(16, 16)], entry_size=100000), DRAW_FAILS, NOT_VALID),
    ('offset-plus-size-wraps.ico', icon([dib(16, 16)], entry_offset=0xFFFFFFF0, entry_size=0x40), DRAW_FAILS, NOT_VALID),
    ('header-size-12.ico', icon([dib(16, 16, header_size=12)]), DRAW_FAILS, NOT_VALID),
    ('header-size-past-the-image.ico', icon([dib(16, 16, header_size=5000)]), DRAW_FAILS, NOT_VALID),
    ('zero-width.ico', icon([dib(0, 16)]), DRAW_FAILS, NOT_VALID),
    ('top-down-rows.ico', icon([dib(16, 16, header_height=-32)]), DRAW_FAILS, NOT_VALID),
    ('16-bits-a-pixel.ico', icon([dib(16, 16, bits=16)]), DRAW_FAILS, NOT_VALID),
    ('rle8-compression.ico', icon([dib(16, 16, bits=8, compression=1, palette=[(1, 2, 3)] * 256)]), DRAW_FAILS, NOT_VALID),
    ('palette-larger-than-depth.ico', icon([dib(16, 16, bits=1, colors_used=3)]), DRAW_FAILS, NOT_VALID),
    ('palette-past-the-image.ico', icon([dib(16, 16, colors_used=0x40000000)]), DRAW_FAILS, NOT_VALID),
    ('mask-cut-short.ico', icon([dib(16, 16, trim=1)]), DRAW_FAILS, NOT_VALID),
    ('65535-square-claim.ico', icon([dib(65535, 65535, bits=1)[:176]]), DRAW_FAILS, NOT_VALID),
    ('png-other-size-than-entry.ico', icon([png(8, 8)]), DRAW_FAILS, NOT_VALID),
    ('png-claims-100000-square.ico', icon([png(1, 1, claim=(100000, 100000))], sides=[(0, 0)]), DRAW_FAILS, NOT_VALID),
    ('png-data-cut-short.ico', icon([png(16, 16)[:-30]]), DRAW_FAILS, NOT_VALID),
    ('type-0-directory.ico', icon([dib(16, 16)], type_=0), 'none', ''),
]

with open('expected.tsv', 'w') as table:
    table.write('# file\tfailing step (open, draw or none)\tmessage\n')
    for name, data, step, message in cases:
        with open(name, 'wb') as f:
            f.write(data)
        table.write(f'{name}\t{step}\t{message}\n')
