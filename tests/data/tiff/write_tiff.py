#!/usr/bin/env python3
"""Writes an 8-bit RGB TIFF with its directory first, as cameras and scanners lay them out
(ImageMagick and libtiff put it behind the pixels, so a cut there takes the directory
too), and damages it as asked.

    write_tiff.py OUT {none|deflate} {strips ROWS|tiles WIDTH HEIGHT} [--bottom-first]
                  [--cut-in UNIT | --short UNIT] < PICTURE.ppm

--cut-in UNIT cuts the file in the middle of that strip or tile's bytes; --short UNIT
ends that unit's compressed data half way, its byte count saying so (the decoder then
runs out of data). Prints the number of stored rows before the damaged unit's row of
units: the rows a reader can have."""
import argparse
import struct
import sys
import zlib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('target')
    parser.add_argument('compression', choices=('none', 'deflate'))
    parser.add_argument('layout', choices=('strips', 'tiles'))
    parser.add_argument('sides', type=int, nargs='+')
    parser.add_argument('--bottom-first', action='store_true')
    damage = parser.add_mutually_exclusive_group()
    damage.add_argument('--cut-in', type=int)
    damage.add_argument('--short', type=int)
    args = parser.parse_args()

    _, width, height, _, pixels = sys.stdin.buffer.read().split(maxsplit=4)
    width, height = int(width), int(height)
    stride = width * 3
    stored = [pixels[y * stride:(y + 1) * stride] for y in range(height)]
    if args.bottom_first:
        stored.reverse()

    units = []
    if args.layout == 'strips':
        (rows,) = args.sides
        for y in range(0, height, rows):
            units.append(b''.join(stored[y:y + rows]))
        across = 1
    else:
        tile_width, rows = args.sides
        across = (width + tile_width - 1) // tile_width
        for y in range(0, height, rows):
            for x in range(0, width, tile_width):
                tile = b''
                for row in range(y, y + rows):
                    line = stored[row][x * 3:(x + tile_width) * 3] if row < height else b''
                    tile += line + bytes(tile_width * 3 - len(line))
                units.append(tile)
    if args.compression == 'deflate':
        units = [zlib.compress(unit, 9) for unit in units]
    damaged = args.cut_in if args.cut_in is not None else args.short
    if args.short is not None:
        units[args.short] = units[args.short][:len(units[args.short]) // 2]

    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [8, 8, 8]),
               (259, 3, [8 if args.compression == 'deflate' else 1]), (262, 3, [2]),
               (274, 3, [4 if args.bottom_first else 1]), (277, 3, [3]), (284, 3, [1])]
    if args.layout == 'strips':
        entries += [(273, 4, None), (278, 4, [rows]), (279, 4, [len(unit) for unit in units])]
    else:
        entries += [(322, 4, [tile_width]), (323, 4, [rows]), (324, 4, None), (325, 4, [len(unit) for unit in units])]
    entries.sort(key=lambda entry: entry[0])

    # Header, directory, the values that do not fit in an entry, then the units.
    directory_size = 2 + 12 * len(entries) + 4
    extra_at = 8 + directory_size
    sizes = {3: 2, 4: 4}
    extra_length = sum(sizes[kind] * (len(values) if values else len(units)) for _, kind, values in entries
                       if (len(values) if values else len(units)) * sizes[kind] > 4)
    offsets, at = [], extra_at + extra_length
    for unit in units:
        offsets.append(at)
        at += len(unit)
    directory, extra = struct.pack('<H', len(entries)), b''
    for tag, kind, values in entries:
        values = values if values is not None else offsets
        packed = struct.pack('<%d%s' % (len(values), 'H' if kind == 3 else 'I'), *values)
        if len(packed) <= 4:
            directory += struct.pack('<HHI', tag, kind, len(values)) + packed + bytes(4 - len(packed))
        else:
            directory += struct.pack('<HHII', tag, kind, len(values), extra_at + len(extra))
            extra += packed
    directory += struct.pack('<I', 0)
    data = b'II*\x00' + struct.pack('<I', 8) + directory + extra + b''.join(units)
    if args.cut_in is not None:
        data = data[:offsets[args.cut_in] + len(units[args.cut_in]) // 2]
    open(args.target, 'wb').write(data)
    print(min(height, damaged // across * rows) if damaged is not None else height)


if __name__ == '__main__':
    main()
