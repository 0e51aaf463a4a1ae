#!/usr/bin/env bash
# Makes the PNG fixtures with ImageMagick (Debian 12's 6.9.11): every file NAME.png has
# NAME.bmp beside it, a 24-bit BMP of the pixels it must read as (alpha laid over white
# by ImageMagick's own -flatten). Kept in the repository; rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
bmp() { convert "$1" -background white -flatten -type TrueColor BMP3:"$2"; }
convert -seed 3 -size 61x47 plasma:red-green -depth 8 "$tmp/rgb.png"
convert "$tmp/rgb.png" -colorspace Gray -depth 8 "$tmp/grey.png"
convert "$tmp/rgb.png" -dither None -colors 200 "$tmp/palette.png"
convert "$tmp/grey.png" -depth 4 "$tmp/grey4.png"
convert "$tmp/grey.png" -threshold 50% "$tmp/grey1.png"
convert "$tmp/rgb.png" -alpha set -channel A -fx "((i+2*j)%6)/5" +channel "$tmp/alpha.png"
convert "$tmp/grey.png" -alpha set -channel A -fx "((2*i+j)%6)/5" +channel "$tmp/grey_alpha.png"

png() { # NAME SOURCE COLOR-TYPE BIT-DEPTH [EXTRA...]
  local name=$1 source=$2 type=$3 depth=$4; shift 4
  convert "$source" -define png:color-type="$type" -define png:bit-depth="$depth" "$@" "$name.png"
  bmp "$source" "$name.bmp"
}
png rgb8 "$tmp/rgb.png" 2 8
png rgb16 "$tmp/rgb.png" 2 16
png rgb8_interlaced "$tmp/rgb.png" 2 8 -interlace PNG
png grey8 "$tmp/grey.png" 0 8
png grey16 "$tmp/grey.png" 0 16
png grey4 "$tmp/grey4.png" 0 4
png grey1 "$tmp/grey1.png" 0 1
png palette8 "$tmp/palette.png" 3 8
png rgba8 "$tmp/alpha.png" 6 8
png rgba16 "$tmp/alpha.png" 6 16
png rgba8_interlaced "$tmp/alpha.png" 6 8 -interlace PNG
png grey_alpha8 "$tmp/grey_alpha.png" 4 8
# A palette with a transparent entry (tRNS): the corner pixels are clear.
convert "$tmp/palette.png" -alpha set -fill none -draw "color 0,0 point" -draw "color 60,46 point" "$tmp/palette_trns.png"
convert "$tmp/palette_trns.png" PNG8:palette_trns.png
bmp "$tmp/palette_trns.png" palette_trns.bmp
