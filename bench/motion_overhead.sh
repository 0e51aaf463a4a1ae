#!/usr/bin/env bash
# motion_overhead.sh [BUILD_DIR] [ROUNDS] [SECONDS]: a 1080p H.264 clip (testsrc2) converted by
# quorvex-batch at final size 1, symbol size 8, to H.264 (libx264, preset medium, crf 20),
# against libx264 encoding the same mosaic frames with the same settings from a raw file,
# alternately in one run; prints each round and the ratio of the medians (at most 1.15 is
# the goal). Then the same conversion with preset ultrafast against the clip's own length
# (at least 5 x real time is the goal).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-3}
seconds=${3:-20}
command -v ffmpeg >/dev/null || { echo "needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
batch() { (cd "$root/assets" && "$build/cli/quorvex-batch" --quiet --seed 1 --no-audio "$@"); }

ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -t "$seconds" -c:v libx264 -preset veryfast -crf 18 \
  -pix_fmt yuv420p "$work/clip.mp4"
# The mosaic frames, exactly, as raw RGB: what the reference encoder is given.
batch --final-size 1 --symbol-size 8 --video-codec ffv1 "$work/clip.mp4" -o "$work/mosaic.mkv"
ffmpeg -v error -i "$work/mosaic.mkv" -f rawvideo -pix_fmt rgb24 "$work/mosaic.rgb"

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ours=()
reference=()
for round in $(seq "$rounds"); do
  start=$(date +%s.%N)
  batch --final-size 1 --symbol-size 8 --video-codec libx264 --preset medium --crf 20 "$work/clip.mp4" -o "$work/q.mp4"
  mid=$(date +%s.%N)
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 1920x1080 -r 25 -i "$work/mosaic.rgb" \
    -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$work/r.mp4"
  end=$(date +%s.%N)
  q=$(echo "$mid - $start" | bc); r=$(echo "$end - $mid" | bc)
  ours+=("$q"); reference+=("$r")
  echo "round $round: quorvex-batch $q s, libx264 from raw $r s"
done
echo "overhead: quorvex-batch / libx264 from raw = $(echo "scale=3; $(median "${ours[@]}") / $(median "${reference[@]}")" | bc)"

fast=()
for round in $(seq "$rounds"); do
  start=$(date +%s.%N)
  batch --final-size 1 --symbol-size 8 --video-codec libx264 --preset ultrafast "$work/clip.mp4" -o "$work/u.mp4"
  end=$(date +%s.%N)
  fast+=("$(echo "$end - $start" | bc)")
done
took=$(median "${fast[@]}")
echo "ultrafast: $seconds s of video in $took s = $(echo "scale=2; $seconds / $took" | bc) x real time, $(echo "scale=1; $seconds * 25 / $took" | bc) fps"
