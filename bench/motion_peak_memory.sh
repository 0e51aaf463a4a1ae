#!/usr/bin/env bash
# motion_peak_memory.sh [BUILD_DIR] [SECONDS...]: peak resident memory of quorvex-batch
# converting 1080p clips (testsrc2, made here and removed at the end) at final size 2 to
# H.264 (preset ultrafast), one clip a length; the peaks should stay under 600 MB and
# not grow with the length. Prints each length's peak and the ratio of the longest's to
# the shortest's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
if [ $# -gt 0 ]; then lengths=("$@"); else lengths=(30 120); fi
command -v ffmpeg >/dev/null || { echo "needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peaks=()
for seconds in "${lengths[@]}"; do
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -t "$seconds" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$work/clip.mp4"
  (cd "$root/assets" && /usr/bin/time -v "$build/cli/quorvex-batch" --quiet --final-size 2 --video-codec libx264 \
    --preset ultrafast "$work/clip.mp4" -o "$work/out.mp4") 2> "$work/time.txt"
  kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  peaks+=("$kb")
  echo "$seconds s of 1080p at final size 2: peak $((kb / 1024)) MB"
  rm -f "$work/clip.mp4" "$work/out.mp4"
done
echo "longest / shortest peak = $(echo "scale=3; ${peaks[-1]} / ${peaks[0]}" | bc)"
