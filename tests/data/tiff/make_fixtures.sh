#!/usr/bin/env bash
# Makes the TIFF fixtures with ImageMagick and libtiff's tiff2rgba (Debian 12): every
# NAME.tif has NAME.bmp beside it, the 24-bit BMP of the pixels its first page must read
# as: the source's pixels for lossless files; for JPEG-compressed and CMYK ones the
# pixels tiff2rgba gives; alpha laid over white by ImageMagick's -flatten.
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
