#!/usr/bin/env bash
# compare_imagemagick.sh [BUILD_DIR] [ROUNDS]: times quorvex-batch against the pipeline a
# user would otherwise script with ImageMagick, and against cjpeg encoding the same
# result from a PPM, in turn on the same 12-megapixel JPEG, and prints each round, the
# ratios of the medians and the batch tool's peak resident memory.
#   quorvex-batch --final-size 4 --symbol-size 8 --quality 80 in.jpg -o out.jpg
#   cjpeg -dct float -quality 80 result.ppm > out.jpg   (the same bytes as the batch tool's)
#   convert in.jpg -filter point -resize 400% -quality 80 out.jpg
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)  # absolute: the tool runs from assets/
rounds=${2:-5}
command -v convert >/dev/null || { echo "needs ImageMagick (apt-get install imagemagick)" >&2; exit 1; }
command -v cjpeg >/dev/null || { echo "needs cjpeg (apt-get install libjpeg-turbo-progs)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian's policy caps pictures at 128 megapixels; the 192-megapixel result needs more.
mkdir -p "$work/magick"
sed -e 's/name="width" value="[^"]*"/name="width" value="64KP"/' \
    -e 's/name="height" value="[^"]*"/name="height" value="64KP"/' \
    -e 's/name="area" value="[^"]*"/name="area" value="1GP"/' \
    -e 's/name="memory" value="[^"]*"/name="memory" value="8GiB"/' \
    -e 's/name="disk" value="[^"]*"/name="disk" value="16GiB"/' \
    /etc/ImageMagick-6/policy.xml > "$work/magick/policy.xml"
export MAGICK_CONFIGURE_PATH="$work/magick"

# A photo-like 4000 x 3000 picture: smooth shapes (a fractal plasma), fine detail
# (sharpened) and sensor-like noise, saved as a camera would at quality 92.
convert -seed 7 -size 4000x3000 plasma:fractal -sharpen 0x2 -attenuate 0.6 +noise Gaussian -quality 92 "$work/in.jpg"

batch=("$build/cli/quorvex-batch" --quiet --seed 1 --final-size 4 --symbol-size 8 --quality 80)
# The result as a PPM, for cjpeg; its JPEG is byte for byte the batch tool's.
(cd "$root/assets" && "${batch[@]}" "$work/in.jpg" -o "$work/result.ppm")

quorvex=()
cjpegs=()
magick=()
peaks=()
for round in $(seq "$rounds"); do
  start=$(date +%s.%N)
  (cd "$root/assets" && /usr/bin/time -f %M -o "$work/peak" "${batch[@]}" "$work/in.jpg" -o "$work/q.jpg")
  mid=$(date +%s.%N)
  cjpeg -dct float -quality 80 "$work/result.ppm" > "$work/c.jpg"
  mid2=$(date +%s.%N)
  convert "$work/in.jpg" -filter point -resize 400% -quality 80 "$work/m.jpg"
  end=$(date +%s.%N)
  q=$(echo "$mid - $start" | bc); c=$(echo "$mid2 - $mid" | bc); m=$(echo "$end - $mid2" | bc)
  quorvex+=("$q"); cjpegs+=("$c"); magick+=("$m"); peaks+=("$(cat "$work/peak")")
  echo "round $round: quorvex-batch $q s (peak $(( $(cat "$work/peak") / 1024 )) MiB), cjpeg $c s, ImageMagick $m s"
done
cmp -s "$work/q.jpg" "$work/c.jpg" && echo "the batch tool's file is cjpeg's, byte for byte" || echo "the batch tool's file differs from cjpeg's"
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mq=$(median "${quorvex[@]}"); mc=$(median "${cjpegs[@]}"); mm=$(median "${magick[@]}"); mp=$(median "${peaks[@]}")
echo "median: quorvex-batch $mq s, cjpeg $mc s, ImageMagick $mm s"
echo "ratios: quorvex-batch / cjpeg $(echo "scale=3; $mq / $mc" | bc), quorvex-batch / ImageMagick $(echo "scale=3; $mq / $mm" | bc)"
echo "quorvex-batch peak resident memory: $((mp / 1024)) MiB (median)"
