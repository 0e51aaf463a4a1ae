#!/usr/bin/env python3
"""Edits the boxes of a HEIF file as heif-enc writes them, for what heif-enc does not
write: gives the primary item a clean aperture (crop), a rotation and a mirror, as
essential properties in the order the format prescribes (clap, irot, imir); or makes the
canvas of a grid of one tile smaller than the tile (its description in idat and the
grid's ispe), as encoders that code in large tiles leave small pictures.

    edit_boxes.py IN OUT [--crop W H LEFT TOP] [--rotate QUARTER_TURNS] [--mirror AXIS]
                         [--canvas W H]

The meta box grows by the new properties, so the file offsets of iloc's extents behind it
are moved by as much."""
import argparse
import struct


def boxes(data, start, end):
    """(type, start, header size, end) of each box in data[start:end]."""
    out, at = [], start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack('>Q', data[at + 8:at + 16])[0], 16
        elif size == 0:
            size = end - at
        out.append((kind, at, header, at + size))
        at += size
    return out


def box(kind, body):
    return struct.pack('>I4s', len(body) + 8, kind) + body


def find(children, kind):
    return next(c for c in children if c[0] == kind)


def read_uint(data, at, size):
    return int.from_bytes(data[at:at + size], 'big'), at + size


def moved_iloc(data, start, end, delta):
    """The iloc box's bytes with every file-offset extent (construction method 0) moved."""
    body = bytearray(data[start:end])
    version = body[0]
    offset_size, length_size = body[4] >> 4, body[4] & 15
    base_size, index_size = body[5] >> 4, (body[5] & 15) if version in (1, 2) else 0
    at = 6
    count, at = read_uint(body, at, 2 if version < 2 else 4)
    for _ in range(count):
        at += 2 if version < 2 else 4  # item id
        method = 0
        if version in (1, 2):
            method, at = read_uint(body, at, 2)
            method &= 15
        at += 2  # data reference index
        base_at = at
        base, at = read_uint(body, at, base_size)
        extents, at = read_uint(body, at, 2)
        for _ in range(extents):
            at += index_size
            offset_at = at
            offset, at = read_uint(body, at, offset_size)
            at += length_size
            if method == 0 and not base_size:  # else the base offset moves, once, below
                body[offset_at:offset_at + offset_size] = (offset + delta).to_bytes(offset_size, 'big')
        if method == 0 and base_size:
            body[base_at:base_at + base_size] = (base + delta).to_bytes(base_size, 'big')
    return bytes(body)


def associations(ipma):
    """The property indices (1-based) associated with each item."""
    version, flags = ipma[0], int.from_bytes(ipma[1:4], 'big')
    width = 2 if flags & 1 else 1
    entries, at = read_uint(ipma, 4, 4)
    out = {}
    for _ in range(entries):
        item_id, at = read_uint(ipma, at, 4 if version >= 1 else 2)
        count, at = read_uint(ipma, at, 1)
        out[item_id] = [int.from_bytes(ipma[at + k * width:at + (k + 1) * width], 'big') & (0x7FFF if width == 2 else 0x7F)
                        for k in range(count)]
        at += count * width
    return out


def with_associations(ipma, item, first_index, count):
    """The ipma body with properties first_index .. first_index + count - 1 (1-based) added,
    essential, to the item's entry."""
    version, flags = ipma[0], int.from_bytes(ipma[1:4], 'big')
    wide_id, wide_index = version >= 1, bool(flags & 1)
    entries, at = read_uint(ipma, 4, 4)
    out = bytearray(ipma[:8])
    for _ in range(entries):
        item_id, at = read_uint(ipma, at, 4 if wide_id else 2)
        associations, at = read_uint(ipma, at, 1)
        width = 2 if wide_index else 1
        existing = ipma[at:at + associations * width]
        at += associations * width
        added = b''
        if item_id == item:
            for index in range(first_index, first_index + count):
                added += ((0x8000 if wide_index else 0x80) | index).to_bytes(width, 'big')
        out += item_id.to_bytes(4 if wide_id else 2, 'big')
        out += bytes([associations + len(added) // width]) + existing + added
    return bytes(out)


def with_canvas(data, width, height):
    """The file with its grid's canvas (16-bit sides, in idat) and the grid's ispe made
    width x height."""
    data = bytearray(data)
    meta = find(boxes(data, 0, len(data)), b'meta')
    children = boxes(data, meta[1] + meta[2] + 4, meta[3])
    pitm = find(children, b'pitm')
    primary = int.from_bytes(data[pitm[1] + pitm[2] + 4:pitm[1] + pitm[2] + 6], 'big')
    idat = find(children, b'idat')
    description = idat[1] + idat[2]
    assert data[description + 1] & 1 == 0, 'a grid of 16-bit sides'
    data[description + 4:description + 8] = struct.pack('>HH', width, height)
    iprp = find(children, b'iprp')
    iprp_children = boxes(data, iprp[1] + iprp[2], iprp[3])
    ipco, ipma = find(iprp_children, b'ipco'), find(iprp_children, b'ipma')
    properties = boxes(data, ipco[1] + ipco[2], ipco[3])
    own = associations(data[ipma[1] + ipma[2]:ipma[3]])[primary]
    ispe = next(p for i, p in enumerate(properties, 1) if p[0] == b'ispe' and i in own)
    data[ispe[1] + ispe[2] + 4:ispe[1] + ispe[2] + 12] = struct.pack('>II', width, height)
    return bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('source')
    parser.add_argument('target')
    parser.add_argument('--crop', nargs=4, type=int, metavar=('W', 'H', 'LEFT', 'TOP'))
    parser.add_argument('--rotate', type=int, help='quarter turns anticlockwise')
    parser.add_argument('--mirror', type=int, choices=(0, 1), help='0: about the vertical axis, 1: the horizontal')
    parser.add_argument('--canvas', nargs=2, type=int, metavar=('W', 'H'))
    args = parser.parse_args()
    data = open(args.source, 'rb').read()
    if args.canvas:
        data = with_canvas(data, *args.canvas)

    top = boxes(data, 0, len(data))
    meta = find(top, b'meta')
    children = boxes(data, meta[1] + meta[2] + 4, meta[3])
    pitm = find(children, b'pitm')
    pitm_body = data[pitm[1] + pitm[2]:pitm[3]]
    primary = int.from_bytes(pitm_body[4:6] if pitm_body[0] == 0 else pitm_body[4:8], 'big')
    iprp = find(children, b'iprp')
    iprp_children = boxes(data, iprp[1] + iprp[2], iprp[3])
    ipco, ipma = find(iprp_children, b'ipco'), find(iprp_children, b'ipma')
    # The stored size: the primary item's own ispe is the one whose crop the clap takes.
    properties = boxes(data, ipco[1] + ipco[2], ipco[3])

    added = []
    if args.crop:
        width, height, left, top_row = args.crop
        own = associations(data[ipma[1] + ipma[2]:ipma[3]])[primary]
        ispe = next(p for i, p in enumerate(properties, 1) if p[0] == b'ispe' and i in own)
        stored = struct.unpack('>II', data[ispe[1] + ispe[2] + 4:ispe[1] + ispe[2] + 12])
        full_width, full_height = stored
        # The centre of the aperture from the picture's centre, in halves of a pixel.
        added.append(box(b'clap', struct.pack('>IIIIiIiI', width, 1, height, 1, 2 * left + width - full_width, 2,
                                              2 * top_row + height - full_height, 2)))
    if args.rotate is not None:
        added.append(box(b'irot', bytes([args.rotate & 3])))
    if args.mirror is not None:
        added.append(box(b'imir', bytes([args.mirror])))

    new_ipco = box(b'ipco', data[ipco[1] + ipco[2]:ipco[3]] + b''.join(added))
    new_ipma = box(b'ipma', with_associations(data[ipma[1] + ipma[2]:ipma[3]], primary, len(properties) + 1, len(added)))
    new_iprp_body = b''
    for kind, start, header, end in iprp_children:
        new_iprp_body += new_ipco if kind == b'ipco' else new_ipma if kind == b'ipma' else data[start:end]
    new_iprp = box(b'iprp', new_iprp_body)
    delta = len(new_iprp) - (iprp[3] - iprp[1])

    new_meta_body = data[meta[1] + meta[2]:meta[1] + meta[2] + 4]
    for kind, start, header, end in children:
        if kind == b'iprp':
            new_meta_body += new_iprp
        elif kind == b'iloc':
            new_meta_body += data[start:start + header] + moved_iloc(data, start + header, end, delta)
        else:
            new_meta_body += data[start:end]
    out = data[:meta[1]] + box(b'meta', new_meta_body) + data[meta[3]:]
    open(args.target, 'wb').write(out)


if __name__ == '__main__':
    main()
