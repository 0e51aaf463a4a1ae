#!/usr/bin/env bash
# streamed_large.sh [BUILD_DIR] [SIDE]: a SIDE x SIDE JPEG (10000 by default) converted at
# final size 4, symbol size 8, quality 80 (a 4 x SIDE square JPEG): prints the run's time
# and peak resident memory, then checks that its bytes are those of one libjpeg pass
# (cjpeg) over the same pixels, written by the batch tool as a PPM (streamed too) and
# compared whole on disk. Needs about 6 GB free in TMPDIR for SIDE 10000.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
side=${2:-10000}
for tool in convert cjpeg; do
  command -v "$tool" >/dev/null || { echo "needs $tool (imagemagick, libjpeg-turbo-progs)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/magick"
sed -e 's/name="width" value="[^"]*"/name="width" value="64KP"/' \
    -e 's/name="height" value="[^"]*"/name="height" value="64KP"/' \
    -e 's/name="area" value="[^"]*"/name="area" value="2GP"/' \
    -e 's/name="memory" value="[^"]*"/name="memory" value="8GiB"/' \
    -e 's/name="disk" value="[^"]*"/name="disk" value="16GiB"/' \
    /etc/ImageMagick-6/policy.xml > "$work/magick/policy.xml"
export MAGICK_CONFIGURE_PATH="$work/magick"
convert -seed 7 -size 2000x1500 plasma:fractal -attenuate 0.6 +noise Gaussian -resize "${side}x${side}!" -quality 90 "$work/in.jpg"

batch=("$build/cli/quorvex-batch" --quiet --seed 1 --final-size 4 --symbol-size 8 --quality 80)
cd "$root/assets"
for output in out.jpg out.ppm; do
  /usr/bin/time -f "%e %M" -o "$work/figures" "${batch[@]}" "$work/in.jpg" -o "$work/$output"
  read -r seconds peak < "$work/figures"
  echo "$output: $seconds s, peak resident memory $((peak / 1024)) MiB, $(stat -c %s "$work/$output") bytes"
done
cjpeg -dct float -quality 80 "$work/out.ppm" > "$work/one-pass.jpg"
rm -f "$work/out.ppm"
if cmp -s "$work/out.jpg" "$work/one-pass.jpg"; then
  echo "the JPEG is byte for byte one libjpeg pass over the same pixels"
else
  echo "the JPEG differs from one libjpeg pass over the same pixels"; exit 1
fi
