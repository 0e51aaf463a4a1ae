#!/usr/bin/env bash
# Makes the GIF fixtures with ImageMagick (Debian 12): every NAME.gif has NAME.bmp
# beside it, the 24-bit BMP of its first frame laid on its canvas over white by
# ImageMagick's own -flatten. Rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
flat() { convert "$1[0]" -background white -flatten -type TrueColor BMP3:"$2"; }
convert -seed 9 -size 59x43 plasma:teal-pink -depth 8 -dither None -colors 120 "$tmp/palette.png"
convert -seed 10 -size 59x43 plasma:black-white -depth 8 -dither None -colors 30 "$tmp/second.png"

gif() { # NAME [convert arguments...]
  local name=$1; shift
  convert "$@" "$name.gif"
  flat "$name.gif" "$name.bmp"
}
gif plain "$tmp/palette.png"
gif interlaced "$tmp/palette.png" -interlace GIF
gif two_colours "$tmp/palette.png" -colors 2
# Every pixel of the corner's colour transparent.
gif transparent "$tmp/palette.png" -transparent "$(convert "$tmp/palette.png" -format '%[pixel:p{0,0}]' info:)"
# Two frames: only the first is read.
gif animated -delay 10 "$tmp/palette.png" "$tmp/second.png" -loop 0
# A first frame of 30 x 20 at (12, 9) on the 59 x 43 canvas: the rest is white.
convert "$tmp/palette.png" -crop 30x20+12+9 "$tmp/part.gif"
convert "$tmp/part.gif" -set page 59x43+12+9 offset.gif
flat offset.gif offset.bmp
