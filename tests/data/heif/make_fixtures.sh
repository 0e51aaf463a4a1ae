#!/usr/bin/env bash
# Makes the HEIF fixtures with libheif's heif-enc (x265 for HEIC, aom for AVIF) and
# heif-convert, and ImageMagick (Debian 12): every NAME.heic or NAME.avif has NAME.bmp
# beside it, the 24-bit BMP of the pixels libheif's own heif-convert decodes, alpha laid
# over white with exact integer rounding, (c * a + 255 * (255 - a) + 127) / 255 (the
# lossy alpha takes every value, where ImageMagick's -flatten rounds a few of them the
# other way). Rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
convert -seed 11 -size 64x48 plasma:navy-gold -depth 8 "$tmp/rgb.png"
convert "$tmp/rgb.png" -alpha set -channel A -fx "((i+j)%4)/3" +channel "$tmp/alpha.png"
convert "$tmp/rgb.png" -depth 16 "$tmp/rgb16.png"

heif() { # NAME.EXT SOURCE [heif-enc options...]
  local file=$1 source=$2; shift 2
  heif-enc "$@" "$source" -o "$file" >/dev/null
  heif-convert "$file" "$tmp/$file.png" >/dev/null
  read -r width height < <(identify -format '%w %h\n' "$tmp/$file.png")
  convert "$tmp/$file.png" -depth 8 -alpha on rgba:- | python3 -c '
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
p = sys.stdin.buffer.read()
out = bytearray()
for i in range(w * h):
    r, g, b, a = p[4 * i:4 * i + 4]
    out += bytes((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + out)' "$width" "$height" > "$tmp/$file.ppm"
  convert "$tmp/$file.ppm" -type TrueColor BMP3:"${file%.*}.bmp"
}
heif heic_q50.heic "$tmp/rgb.png" -q 50
heif heic_q90.heic "$tmp/rgb.png" -q 90
heif heic_lossless.heic "$tmp/rgb.png" -L
heif heic_alpha.heic "$tmp/alpha.png" -q 80
heif heic_10bit.heic "$tmp/rgb16.png" -q 80 -b 10
heif avif_q60.avif "$tmp/rgb.png" -q 60
heif avif_alpha.avif "$tmp/alpha.png" -q 70
# A JPEG whose Exif orientation tag says "rotate a quarter turn" (6), made HEIC: heif-enc
# keeps the tag as metadata without a rotation of the container, and libheif's own tools
# show the picture unrotated, as the reader does.
convert "$tmp/rgb.png" "$tmp/plain.jpg"
python3 - "$tmp/plain.jpg" "$tmp/rotated.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
tiff = b'MM\x00\x2a' + struct.pack('>IH', 8, 1) + struct.pack('>HHIHH', 0x0112, 3, 1, 6, 0) + struct.pack('>I', 0)
app1 = b'Exif\x00\x00' + tiff
at = 2 if data[2:4] != b'\xff\xe0' else 4 + struct.unpack('>H', data[4:6])[0]
open(sys.argv[2], 'wb').write(data[:at] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + data[at:])
PY
heif exif_orientation_6.heic "$tmp/rotated.jpg" -q 90
