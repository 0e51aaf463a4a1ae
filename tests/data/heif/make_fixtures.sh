#!/usr/bin/env bash
# Makes the HEIF fixtures with libheif's heif-enc (x265 for HEIC, aom for AVIF) and
# heif-convert, and ImageMagick (Debian 12): every NAME.heic or NAME.avif has NAME.bmp
# beside it, the 24-bit BMP of the pixels libheif's own heif-convert decodes, alpha laid
# over white with exact integer rounding, (c * a + 255 * (255 - a) + 127) / 255 (the
# lossy alpha takes every value, where ImageMagick's -flatten rounds a few of them the
# other way); the large odd sizes keep a digest instead (digests.tsv). Debian's packages
# libheif-examples, imagemagick and python3 make them. Rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
convert -seed 11 -size 64x48 plasma:navy-gold -depth 8 "$tmp/rgb.png"
convert "$tmp/rgb.png" -alpha set -channel A -fx "((i+j)%4)/3" +channel "$tmp/alpha.png"
convert "$tmp/rgb.png" -depth 16 "$tmp/rgb16.png"

# heif-convert's pixels of NAME.EXT, alpha over white, as a 24-bit PPM in $tmp/NAME.EXT.ppm.
convertedPixels() { # NAME.EXT
  local file=$1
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
}
reference() { # NAME.EXT: NAME.bmp of heif-convert's pixels
  convertedPixels "$1"
  convert "$tmp/$1.ppm" -type TrueColor BMP3:"${1%.*}.bmp"
}
heif() { # NAME.EXT SOURCE [heif-enc options...]
  local file=$1 source=$2; shift 2
  heif-enc "$@" "$source" -o "$file" >/dev/null
  reference "$file"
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

# Sides that are not a multiple of the codec's blocks (HEVC codes 1001 x 700 as 1008 x 704
# and heif-enc stores it as a grid of one tile cut to the picture), and the same in AV1.
convert -seed 5 -size 84x62 plasma:teal-salmon -depth 8 "$tmp/84x62.png"
convert -seed 5 -size 33x17 plasma:teal-salmon -depth 8 "$tmp/33x17.png"
convert -seed 5 -size 1001x700 plasma:teal-salmon -depth 8 "$tmp/1001x700.png"
for size in 84x62 33x17; do
  heif "heic_$size.heic" "$tmp/$size.png" -q 60
  heif "avif_$size.avif" "$tmp/$size.png" -q 60
done
# The large ones keep a digest of heif-convert's pixels instead of a BMP: 64-bit FNV-1a
# over the rows of red, green, blue bytes, with the sides.
printf 'file\twidth\theight\tfnv1a64\n' > digests.tsv
for file in heic_1001x700.heic avif_1001x700.avif; do
  heif-enc -q 30 "$tmp/1001x700.png" -o "$file" >/dev/null
  convertedPixels "$file"
  python3 - "$file" "$tmp/$file.ppm" >> digests.tsv <<'PY'
import sys
data = open(sys.argv[2], 'rb').read()
magic, width, height, depth, pixels = data.split(maxsplit=4)
digest = 0xcbf29ce484222325
for byte in pixels:
    digest = ((digest ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print('%s\t%s\t%s\t%016x' % (sys.argv[1], width.decode(), height.decode(), digest))
PY
done
# Crops, quarter turns and mirrors, which heif-enc does not write: added to the boxes of
# its files (edit_boxes.py), on an AV1 picture and on HEVC's grid of one tile.
transformed() { # NAME.EXT FROM.EXT [edit_boxes.py options...]
  local file=$1 from=$2; shift 2
  python3 edit_boxes.py "$from" "$file" "$@"
  reference "$file"
}
for ext in heic avif; do
  transformed "${ext}_crop.$ext" "${ext}_84x62.$ext" --crop 37 30 20 9
  transformed "${ext}_crop_turn_mirror.$ext" "${ext}_84x62.$ext" --crop 37 30 20 9 --rotate 1 --mirror 0
  transformed "${ext}_turn3_mirror1.$ext" "${ext}_84x62.$ext" --rotate 3 --mirror 1
  # A crop reaching past the right edge: libheif keeps the part inside the picture.
  transformed "${ext}_crop_past_edge.$ext" "${ext}_84x62.$ext" --crop 37 30 68 9
done
# A grid of one 200 x 64 tile holding a canvas of 60 x 30: the tile overhangs the canvas
# by more than a coding block, and is decoded whole.
convert -seed 5 -size 200x40 plasma:teal-salmon -depth 8 "$tmp/200x40.png"
heif-enc -q 60 "$tmp/200x40.png" -o "$tmp/200x40.heic" >/dev/null
transformed grid_large_tile.heic "$tmp/200x40.heic" --canvas 60 30
