#!/usr/bin/env bash
# Makes the short clips the batch tool's moving-picture tests read, with the ffmpeg program
# (Debian 12) and ImageMagick's convert. Rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
quiet=(-v error -y -bitexact)

# 12 frames of 96 x 64 at 25 frames a second, H.264 in mp4, with half a second of a
# 440 Hz tone in AAC (48 kHz, mono), and nothing else.
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=96x64:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 0.48 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 6 -c:a aac -b:a 48k -ac 1 clip.mp4

# Variable frame rate: 8 frames shown at uneven times (0, 40, 120, 160, 320, 360, 440 and
# 480 ms), MPEG-4 part 2 in Matroska.
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 8 \
  -vf "setpts='(N*40+floor(N/2)*40+floor(N/4)*100)/1000/TB'" -fps_mode passthrough -c:v mpeg4 -q:v 3 vfr.mkv

# A phone's clip: stored 64 x 32, its top half white and its bottom half black, with a
# display matrix turning it a quarter (ffmpeg shows it 32 x 64, white on the left; this
# ffmpeg writes the matrix only when the stream is copied).
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
convert -size 64x16 xc:white -size 64x16 xc:black -append "$tmp/halves.png"
ffmpeg "${quiet[@]}" -loop 1 -framerate 10 -i "$tmp/halves.png" -frames:v 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  "$tmp/upright.mp4"
ffmpeg "${quiet[@]}" -i "$tmp/upright.mp4" -c copy -metadata:s:v:0 rotate=90 rotated.mp4

# Three frames of 20 x 12, delays 10, 20 and 30 hundredths, played 3 times (2 repetitions).
convert -size 20x12 gradient:red-blue "$tmp/a.gif"
convert -size 20x12 gradient:lime-black "$tmp/b.gif"
convert -size 20x12 xc:orange "$tmp/c.gif"
convert -loop 3 -delay 10 "$tmp/a.gif" -delay 20 "$tmp/b.gif" -delay 30 "$tmp/c.gif" anim.gif
