#!/usr/bin/env bash
# compare_imagemagick.sh [BUILD_DIR] [ROUNDS]: times quorvex-batch against the pipeline a
# user would otherwise script with ImageMagick, alternately on the same 12-megapixel
# JPEG, and prints each round and the ratio of the medians.
#   quorvex-batch --final-size 4 --symbol-size 8 --quality 80 in.jpg -o out.jpg
#   convert in.jpg -filter point -resize 400% -quality 80 out.jpg
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)  # absolute: the tool runs from assets/
rounds=${2:-5}
command -v convert >/dev/null || { echo "needs ImageMagick (apt-get install imagemagick)" >&2; exit 1; }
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

quorvex=()
magick=()
for round in $(seq "$rounds"); do
  start=$(date +%s.%N)
  (cd "$root/assets" && "$build/cli/quorvex-batch" --quiet --final-size 4 --symbol-size 8 --quality 80 "$work/in.jpg" -o "$work/q.jpg")
  mid=$(date +%s.%N)
  convert "$work/in.jpg" -filter point -resize 400% -quality 80 "$work/m.jpg"
  end=$(date +%s.%N)
  q=$(echo "$mid - $start" | bc); m=$(echo "$end - $mid" | bc)
  quorvex+=("$q"); magick+=("$m")
  echo "round $round: quorvex-batch $q s, ImageMagick $m s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mq=$(median "${quorvex[@]}"); mm=$(median "${magick[@]}")
echo "median: quorvex-batch $mq s, ImageMagick $mm s, ratio $(echo "scale=3; $mq / $mm" | bc)"
