#!/usr/bin/env bash
# Makes the TIFF fixtures with ImageMagick and libtiff's tiff2rgba (Debian 12): every
# NAME.tif has NAME.bmp beside it, the 24-bit BMP of the pixels its first page must read
# as: the source's pixels for lossless files; for JPEG-compressed and CMYK ones the
# pixels tiff2rgba gives; alpha laid over white by ImageMagick's -flatten. Debian's
# packages imagemagick, libtiff-tools and python3 make them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
flat() { convert "$1" -background white -flatten -type TrueColor BMP3:"$2"; }
convert -seed 7 -size 53x41 plasma:orange-purple -depth 8 "$tmp/rgb.png"
convert "$tmp/rgb.png" -colorspace Gray "$tmp/grey.png"
convert "$tmp/rgb.png" -dither None -colors 50 "$tmp/palette.png"
convert "$tmp/grey.png" -threshold 50% "$tmp/bilevel.png"
convert "$tmp/rgb.png" -flip "$tmp/flipped.png"
convert "$tmp/rgb.png" -alpha set -channel A -fx "((i+2*j)%5)/4" +channel "$tmp/alpha.png"

tif() { # NAME SOURCE [convert options...]
  local name=$1 source=$2; shift 2
  convert "$source" "$@" "$name.tif"
  flat "$source" "$name.bmp"
}
viaLibtiff() { # NAME SOURCE [convert options...]: reference pixels from tiff2rgba
  local name=$1 source=$2; shift 2
  convert "$source" "$@" "$name.tif"
  tiff2rgba -c none "$name.tif" "$tmp/$name.rgba.tif"
  flat "$tmp/$name.rgba.tif" "$name.bmp"
}
tif rgb8 "$tmp/rgb.png" -compress None
tif rgb8_lzw "$tmp/rgb.png" -compress LZW
tif rgb8_zip_tiled "$tmp/rgb.png" -compress Zip -define tiff:tile-geometry=16x16
tif rgb8_planar "$tmp/rgb.png" -interlace plane -compress LZW
tif rgb16 "$tmp/rgb.png" -depth 16 -compress Zip
tif grey8 "$tmp/grey.png" -compress None
tif grey16 "$tmp/grey.png" -depth 16 -compress LZW
tif palette "$tmp/palette.png" -type Palette -compress LZW
tif bilevel "$tmp/bilevel.png" -type Bilevel -compress Group4
tif rgba_unassociated "$tmp/alpha.png" -define tiff:alpha=unassociated -compress LZW
tif rgba_associated "$tmp/alpha.png" -define tiff:alpha=associated -compress LZW
# Rows stored bottom first, as the tag says: read upright, the source turned over.
convert "$tmp/flipped.png" -orient bottom-left -compress None orient_bottom_left.tif
flat "$tmp/rgb.png" orient_bottom_left.bmp
# Two pages: only the first is read.
convert "$tmp/rgb.png" "$tmp/grey.png" -compress LZW two_pages.tif
flat "$tmp/rgb.png" two_pages.bmp
viaLibtiff jpeg "$tmp/rgb.png" -compress JPEG -quality 70
viaLibtiff cmyk "$tmp/rgb.png" -colorspace CMYK -compress LZW
# Files cut short or with a strip whose data ends early, their directory first (as
# write_tiff.py lays them out): NAME.bmp has tiff2rgba's rows for the rows stored before
# the damaged strip or row of tiles, and black for the rest, which tiff2rgba fills with
# whatever its buffer held. A file cut inside its first strip has no row and is refused.
convert "$tmp/rgb.png" ppm:"$tmp/rgb.ppm"
damaged() { # NAME write_tiff.py options...
  local name=$1; shift
  local rows
  rows=$(python3 write_tiff.py "$name.tif" "$@" < "$tmp/rgb.ppm")
  tiff2rgba -c none "$name.tif" "$tmp/$name.rgba.tif" 2>/dev/null || true
  convert "$tmp/$name.rgba.tif" -background white -flatten ppm:- | python3 -c '
import sys
rows, bottom_first = int(sys.argv[1]), sys.argv[2] == "1"
magic, width, height, depth, pixels = sys.stdin.buffer.read().split(maxsplit=4)
width, height = int(width), int(height)
first = height - rows if bottom_first else 0
stride = 3 * width
kept = bytes(first * stride) + pixels[first * stride:(first + rows) * stride]
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (width, height) + kept + bytes((height - first - rows) * stride))' \
    "$rows" "$([[ " $* " == *" --bottom-first "* ]] && echo 1 || echo 0)" > "$tmp/$name.ppm"
  convert "$tmp/$name.ppm" -type TrueColor BMP3:"$name.bmp"
}
damaged cut_strips deflate strips 4 --cut-in 6
damaged cut_tiles deflate tiles 16 16 --cut-in 5
damaged short_strip deflate strips 4 --short 5
damaged cut_bottom_first none strips 4 --bottom-first --cut-in 3
python3 write_tiff.py cut_first_strip.tif deflate strips 4 --cut-in 0 < "$tmp/rgb.ppm" >/dev/null
