#!/usr/bin/env bash
# fuzz-campaign.sh [-s SECONDS] [-b BUILD_DIR] [-c CORPUS_ROOT] [TARGET...]
#
# Runs fuzz targets of the sanitizer tree for a long budget, all of them at the same
# time (one process each), every target growing its own corpus folder that outlives
# the run (CORPUS_ROOT/<target>), so the next campaign starts where this one stopped.
# With no TARGET every fuzz/<name>_fuzz.cpp of the checkout is run.
#
# A target that finds a failing input has it saved in CORPUS_ROOT/<target>-findings/
# and is started again on its corpus for the rest of its budget, so one finding does not
# end the campaign. At the end each target's executions, coverage (edges, features)
# and findings are printed from libFuzzer's own figures; the exit code is 1 when any
# target found something.
#
# Defaults: 1800 s per target, build-asan/ (configure it as scripts/test.sh does),
# /work/fuzz-corpus. Each target's full output is in CORPUS_ROOT/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=1800
build="$root/build-asan"
corpusRoot=/work/fuzz-corpus
while getopts "s:b:c:" option; do
  case $option in
    s) seconds=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    c) corpusRoot=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
testdata="$root/../shared/testdata"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/${name}_fuzz" ]; then
    echo "not built: $build/fuzz/${name}_fuzz" >&2
    exit 2
  fi
done
mkdir -p "$corpusRoot"

# One target for its whole budget; restarts after a finding with the time that is left.
runTarget() {
  local name=$1 corpus="$corpusRoot/$1" findings="$corpusRoot/$1-findings" log="$corpusRoot/$1.log"
  mkdir -p "$corpus" "$findings"
  local seeds=() line
  if [ -f "$root/fuzz/$name.seeds" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -z "$line" ] && continue
      line=${line/#@testdata\//$testdata/}
      [[ $line = /* ]] || line="$root/$line"
      [ -d "$line" ] && seeds+=("$line")
    done <"$root/fuzz/$name.seeds"
  fi
  local args=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$findings/")
  [ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
  : >"$log"
  local end=$((SECONDS + seconds)) left runs=0
  while left=$((end - SECONDS)); [ "$left" -gt 5 ] && [ $((runs += 1)) -le 50 ]; do
    echo "=== run of $left s at $(date -u +%H:%M:%S)" >>"$log"
    # A finding ends the run; at most 50 runs, so an input that fails again at once
    # cannot make the loop spin.
    if "$build/fuzz/${name}_fuzz" "${args[@]}" -max_total_time="$left" "$corpus" "${seeds[@]}" >>"$log" 2>&1; then
      break
    fi
  done
}

echo "fuzzing ${targets[*]} for $seconds s each, corpus in $corpusRoot"
pids=()
for name in "${targets[@]}"; do
  runTarget "$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
printf '%-10s %14s %8s %8s %8s %9s\n' target executions edges features corpus findings
for name in "${targets[@]}"; do
  log="$corpusRoot/$name.log"
  executions=$(awk '/^stat::number_of_executed_units/ {sum += $2} END {print sum + 0}' "$log")
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  edges=$(echo "$coverage" | awk '{print $2}')
  features=$(echo "$coverage" | awk '{print $4}')
  units=$(find "$corpusRoot/$name" -type f | wc -l)
  found=$(grep -c 'Test unit written to' "$log" || true)
  [ "$found" -gt 0 ] && status=1
  printf '%-10s %14s %8s %8s %8s %9s\n' "$name" "$executions" "${edges:--}" "${features:--}" "$units" "$found"
done
exit $status
