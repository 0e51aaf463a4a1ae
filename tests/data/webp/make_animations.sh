#!/usr/bin/env bash
# Makes the animated WebP fixtures with ImageMagick, cwebp and webpmux (Debian 12:
# imagemagick, webp): every NAME.webp has NAME.bmp beside it, the 24-bit BMP of all its
# frames as composed, over white, stacked top to bottom (by ImageMagick's -coalesce, or
# by the format's rules where it errs).
# Frames are lossless, and every pixel opaque or transparent, so no rounding of a blend
# can differ. Rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
frames() { convert "$1.webp" -coalesce -background white -alpha remove -append -type TrueColor BMP3:"$1.bmp"; }
stack() { # NAME FRAME.png... : the frames over white, stacked, as NAME.bmp
  local name=$1; shift
  convert "$@" -background white -alpha remove -append -type TrueColor BMP3:"$name.bmp"
}
lossless() { cwebp -quiet -lossless -exact "$1" -o "$2"; }

# Four frames on a 12 x 10 canvas: a full one; one at (2, 2) with transparent pixels,
# blended, then disposed to the background; one at (6, 4) with transparent pixels not
# blended (they clear what is below); one at (8, 6) lasting 5 ms. Three plays.
convert -size 12x10 gradient:red-yellow -depth 8 "$tmp/w1.png"
convert -size 6x4 xc:blue -alpha set -fill none -draw "color 1,1 point color 2,1 point" "$tmp/w2.png"
convert -size 6x6 xc:lime -alpha set -fill none -draw "color 0,0 point color 5,5 point" "$tmp/w3.png"
convert -size 4x4 xc:magenta "$tmp/w4.png"
for i in 1 2 3 4; do lossless "$tmp/w$i.png" "$tmp/w$i.webp"; done
webpmux -frame "$tmp/w1.webp" +50+0+0+0+b -frame "$tmp/w2.webp" +40+2+2+1+b -frame "$tmp/w3.webp" +30+6+4+0-b \
  -frame "$tmp/w4.webp" +5+8+6+0+b -loop 3 -bgcolor 255,255,255,255 -o blend_dispose.webp
# ImageMagick's -coalesce blends a frame that says not to, so the frames are composed
# here by the format's rules, one ImageMagick operation each.
cp "$tmp/w1.png" "$tmp/c1.png"
convert "$tmp/c1.png" "$tmp/w2.png" -geometry +2+2 -compose Over -composite "$tmp/c2.png"
convert "$tmp/c2.png" -alpha set -region 6x4+2+2 -channel A -evaluate set 0 +channel +region \
  "$tmp/w3.png" -geometry +6+4 -compose Copy -composite "$tmp/c3.png"
convert "$tmp/c3.png" "$tmp/w4.png" -geometry +8+6 -compose Over -composite "$tmp/c4.png"
stack blend_dispose "$tmp/c1.png" "$tmp/c2.png" "$tmp/c3.png" "$tmp/c4.png"

# Two frames of a single colour each, once for ever.
convert -size 5x3 xc:teal "$tmp/s1.png"
convert -size 5x3 xc:gold "$tmp/s2.png"
lossless "$tmp/s1.png" "$tmp/s1.webp"
lossless "$tmp/s2.png" "$tmp/s2.webp"
webpmux -frame "$tmp/s1.webp" +120 -frame "$tmp/s2.webp" +80 -loop 0 -o two_frames.webp
frames two_frames

# An animation of one frame (two_frames.webp without its second; webpmux writes a
# single frame as a still): a still to whoever asks whether it moves.
python3 - two_frames.webp one_frame.webp <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
chunks, at = [], 12
while at + 8 <= len(data):
    size = struct.unpack('<I', data[at + 4:at + 8])[0]
    chunks.append(data[at:at + 8 + size + (size & 1)])
    at += 8 + size + (size & 1)
frames = [i for i, c in enumerate(chunks) if c[:4] == b'ANMF']
body = b'WEBP' + b''.join(c for i, c in enumerate(chunks) if i != frames[1])
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
frames one_frame
