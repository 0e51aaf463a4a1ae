#!/usr/bin/env bash
# start_time.sh OLD_BUILD NEW_BUILD [ROUNDS] [RUNS]: the batch tool's start, side by side for
# two build trees (say main's and a branch's): `--help`, a tiny JPEG converted to JPEG, and a
# small HEIF file converted to JPEG (which loads the HEIF module where it is one). In each
# round each build runs RUNS times in a row, the two in turn; prints each round's time a run
# and, at the end, the medians and their ratio (new / old) for each job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
rounds=${3:-5}
runs=${4:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
# Milliseconds a run of the build's program with these arguments, over RUNS runs.
timed() {
  local build=$1
  shift
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$build/cli/quorvex-batch" "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000 / $runs" | bc
}

jobs=("help" "tiny jpeg" "heif")
args_help=(--help)
args_tiny_jpeg=(--quiet --sheets "$root/assets" --seed 1 "$root/tests/data/jpeg/testorig.jpg" -o "$work/tiny.jpg")
args_heif=(--quiet --sheets "$root/assets" --seed 1 "$root/tests/data/heif/heic_q90.heic" -o "$work/heif.jpg")
# Both builds must do the job, or the figures compare a failure with a conversion.
for build in "$old" "$new"; do
  "$build/cli/quorvex-batch" "${args_tiny_jpeg[@]}"
  "$build/cli/quorvex-batch" "${args_heif[@]}"
done

for job in "${jobs[@]}"; do
  name=${job// /_}
  declare -n args="args_$name"
  olds=()
  news=()
  for round in $(seq "$rounds"); do
    o=$(timed "$old" "${args[@]}")
    n=$(timed "$new" "${args[@]}")
    olds+=("$o")
    news+=("$n")
    echo "$job, round $round: old $o ms, new $n ms a run"
  done
  mo=$(median "${olds[@]}")
  mn=$(median "${news[@]}")
  echo "$job: median old $mo ms, new $mn ms a run; new / old = $(echo "scale=3; $mn / $mo" | bc)"
  unset -n args
done
