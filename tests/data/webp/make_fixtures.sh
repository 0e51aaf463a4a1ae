#!/usr/bin/env bash
# Makes the WebP fixtures with libwebp's cwebp and dwebp and ImageMagick (Debian 12):
# every NAME.webp has NAME.bmp beside it, the 24-bit BMP of the pixels it must read as:
# for lossless files the source's pixels, for lossy ones the pixels dwebp decodes;
# alpha laid over white by ImageMagick's -flatten. Rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
flat() { convert "$1" -background white -flatten -type TrueColor BMP3:"$2"; }
convert -seed 5 -size 67x45 plasma:blue-yellow -depth 8 "$tmp/rgb.png"
convert "$tmp/rgb.png" -alpha set -channel A -fx "((i+3*j)%7)/6" +channel "$tmp/alpha.png"

lossless() { # NAME SOURCE [cwebp options...]
  local name=$1 source=$2; shift 2
  cwebp -quiet -lossless "$@" "$source" -o "$name.webp"
  flat "$source" "$name.bmp"
}
lossy() { # NAME SOURCE [cwebp options...]
  local name=$1 source=$2; shift 2
  cwebp -quiet "$@" "$source" -o "$name.webp"
  dwebp -quiet "$name.webp" -pam -o "$tmp/$name.pam"
  flat "$tmp/$name.pam" "$name.bmp"
}
lossless lossless "$tmp/rgb.png" -z 9
lossless lossless_alpha "$tmp/alpha.png" -exact
lossy lossy_q50 "$tmp/rgb.png" -q 50
lossy lossy_q95 "$tmp/rgb.png" -q 95 -m 6 -sharp_yuv
lossy lossy_alpha "$tmp/alpha.png" -q 75 -alpha_q 100
lossy lossy_alpha_lossy "$tmp/alpha.png" -q 80 -alpha_q 30 -alpha_filter best
