#!/usr/bin/env bash
# Makes the animated GIF fixtures with ImageMagick and gifsicle (Debian 12: imagemagick,
# gifsicle): every NAME.gif has NAME.bmp beside it, the 24-bit BMP of all its frames as
# ImageMagick's -coalesce composes them, over white, stacked top to bottom. Rerun only to
# change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
frames() { convert "$1.gif" -coalesce -background white -alpha remove -append -type TrueColor BMP3:"$1.bmp"; }

# Four frames on a 12 x 10 canvas, one of each disposal: kept, cleared to the background
# (with its white pixels transparent), put back as it was; delays 5, 0, 1 and 7
# hundredths; the looping extension's 2 repetitions.
convert -size 12x10 gradient:red-yellow "$tmp/f1.gif"
convert -size 6x4 xc:blue -fill white -draw "point 1,1 point 2,1" "$tmp/f2.gif"
convert -size 5x5 xc:lime -fill black -draw "point 0,0" "$tmp/f3.gif"
convert -size 4x3 xc:magenta "$tmp/f4.gif"
gifsicle --loopcount=2 --delay 5 --disposal none "$tmp/f1.gif" \
  --delay 0 --disposal background -t '#FFFFFF' --position 2,2 "$tmp/f2.gif" \
  --delay 1 --disposal previous --position 5,3 "$tmp/f3.gif" \
  --delay 7 --disposal none --position 7,6 "$tmp/f4.gif" > disposal.gif 2>/dev/null
frames disposal

# Three interlaced frames of 9 x 7, each with a colour table of its own; delays 3, 4 and
# 250; no looping extension (played once).
convert -size 9x7 gradient:navy-orange "$tmp/i1.gif"
convert -size 9x7 gradient:white-black "$tmp/i2.gif"
convert -seed 4 -size 9x7 plasma:green-pink -colors 40 "$tmp/i3.gif"
convert -delay 3 "$tmp/i1.gif" -delay 4 "$tmp/i2.gif" -delay 250 "$tmp/i3.gif" -interlace GIF interlaced_local.gif
frames interlaced_local
