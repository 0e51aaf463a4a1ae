#!/usr/bin/env python3
"""Writes the corrupt BMP files of this folder, each named for its defect.

The expected outcome of each file is in expected.tsv, which the reader's test reads.
Run from anywhere: python3 tests/data/bmp/make_files.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def info_header(width, height, bit_count, compression=0, colors_used=0, planes=1, size=40):
    header = struct.pack('<IiiHHIIiiII', size, width, height, planes, bit_count, compression, 0, 2835, 2835,
                         colors_used, 0)
    return header + bytes(max(0, size - 40))


def bmp(info, extra=b'', pixels=b'', data_offset=None):
    if data_offset is None:
        data_offset = 14 + len(info) + len(extra)
    body = info + extra + pixels
    return b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, data_offset) + body


def palette(count):
    return b''.join(bytes((i, i, i, 0)) for i in range(count))


def rgb24(width, height, **kw):
    row = bytes(width * 3) + bytes(-width * 3 % 4)
    return bmp(info_header(width, height, 24, **kw), pixels=row * abs(height))


def rle8(width, height, stream):
    return bmp(info_header(width, height, 8, compression=1, colors_used=4), palette(4), bytes(stream))


def rle4(width, height, stream):
    return bmp(info_header(width, height, 4, compression=2, colors_used=4), palette(4), bytes(stream))


def bitfields16(masks, mask_bytes=12):
    extra = struct.pack('<III', *masks)[:mask_bytes]
    return bmp(info_header(2, 2, 16, compression=3), extra, bytes(8) if mask_bytes == 12 else b'')


good = rgb24(2, 2)
files = {
    'truncated-file-header.bmp': good[:13],
    'truncated-header-size.bmp': good[:17],
    'truncated-info-header.bmp': good[:53],
    'not-bm.bmp': b'MB' + good[2:],
    'zero-planes.bmp': bmp(info_header(2, 2, 24, planes=0), pixels=bytes(16)),
    'two-planes.bmp': bmp(info_header(2, 2, 24, planes=2), pixels=bytes(16)),
    'bit-count-2.bmp': bmp(info_header(2, 2, 2, colors_used=4), palette(4), bytes(8)),
    'bit-count-64.bmp': bmp(info_header(2, 2, 64), pixels=bytes(32)),
    'compression-jpeg.bmp': bmp(info_header(2, 2, 24, compression=4), pixels=bytes(16)),
    'compression-unknown.bmp': bmp(info_header(2, 2, 24, compression=0x7FFFFFFF), pixels=bytes(16)),
    'rle8-with-4-bits.bmp': bmp(info_header(2, 2, 4, compression=1, colors_used=4), palette(4), bytes([0, 1])),
    'rle4-with-8-bits.bmp': bmp(info_header(2, 2, 8, compression=2, colors_used=4), palette(4), bytes([0, 1])),
    'bitfields-24-bits.bmp': bmp(info_header(2, 2, 24, compression=3), struct.pack('<III', 0xFF0000, 0xFF00, 0xFF),
                                 bytes(16)),
    'bitfields-os2-header.bmp': bmp(info_header(2, 2, 16, compression=3, size=64), pixels=bytes(8)),
    'header-size-11.bmp': good[:14] + struct.pack('<I', 11) + good[18:],
    'header-size-39.bmp': good[:14] + struct.pack('<I', 39) + good[18:],
    'huge-header-size.bmp': good[:14] + struct.pack('<I', 0xFFFFFFF0) + good[18:],
    'zero-width.bmp': rgb24(0, 2),
    'zero-height.bmp': rgb24(2, 0),
    'negative-width.bmp': bmp(info_header(-2, 2, 24), pixels=bytes(16)),
    'height-int-min.bmp': bmp(info_header(2, -0x80000000, 24), pixels=bytes(16)),
    'huge-width.bmp': bmp(info_header(0x7FFFFFFF, 1000, 24), pixels=bytes(100)),
    'huge-width-and-height.bmp': bmp(info_header(0x7FFFFFFF, 0x7FFFFFFF, 32), pixels=bytes(100)),
    'truncated-masks.bmp': bitfields16((0xF800, 0x07E0, 0x001F), mask_bytes=8),
    'mask-beyond-16-bits.bmp': bitfields16((0x1F000, 0x07E0, 0x001F)),
    'noncontiguous-mask.bmp': bitfields16((0xF801, 0x07E0, 0x001E)),
    'truncated-colour-table.bmp': bmp(info_header(2, 2, 8, colors_used=256), palette(100)),
    'huge-colour-count.bmp': bmp(info_header(2, 2, 8, colors_used=0xFFFFFFFF), palette(256), bytes(8)),
    'os2-truncated-colour-table.bmp': b'BM' + struct.pack('<IHHI', 0, 0, 0, 26 + 768)
                                      + struct.pack('<IHHHH', 12, 2, 2, 1, 8) + bytes(3 * 100),
    'offset-inside-header.bmp': bmp(info_header(2, 2, 24), pixels=bytes(16), data_offset=53),
    'rle-top-down.bmp': rle8(2, -2, [2, 1, 0, 1]),
    'rle8-run-past-row-end.bmp': rle8(4, 2, [5, 1, 0, 1]),
    'rle4-run-past-row-end.bmp': rle4(5, 2, [6, 0x12, 0, 1]),
    'rle8-absolute-past-row-end.bmp': rle8(4, 2, [0, 5, 1, 2, 3, 1, 2, 0, 0, 1]),
    'rle-delta-past-right-edge.bmp': rle8(4, 2, [0, 2, 5, 0, 0, 1]),
    'rle-delta-past-top.bmp': rle8(4, 2, [0, 2, 0, 3, 0, 1]),
    'rle-run-past-top.bmp': rle8(4, 2, [0, 0, 0, 0, 1, 1, 0, 1]),
    'empty.bmp': b'',
    'short-pixel-data.bmp': rgb24(3, 3)[:54 + 13],
    'pixel-offset-past-end.bmp': bmp(info_header(2, 2, 24), pixels=bytes(16), data_offset=1000),
    'rle-without-end-of-bitmap.bmp': rle8(4, 2, [2, 1]),
}

for name, data in files.items():
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(data)
