#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SECONDS DICT [SEED_DIR...]: runs one libFuzzer target for a fixed
# budget from a fresh working corpus seeded by the given folders; any finding fails.
set -euo pipefail
fuzzer=$1; seconds=$2; dict=$3; shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
seeds=()
for dir in "$@"; do
  if [ -d "$dir" ]; then seeds+=("$dir"); else echo "seed folder missing: $dir" >&2; fi
done
args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=4096
      -print_final_stats=1 -artifact_prefix="$work/artifacts/")
[ -n "$dict" ] && args+=(-dict="$dict")
if ! "$fuzzer" "${args[@]}" "$work/corpus" "${seeds[@]}"; then
  echo "fuzzer found a failing input:" >&2
  ls -l "$work/artifacts" >&2
  # Kept beside the build for a regression file; the working corpus goes.
  mkdir -p fuzz-findings && cp "$work/artifacts"/* fuzz-findings/ 2>/dev/null || true
  echo "kept in $(pwd)/fuzz-findings" >&2
  for f in "$work/artifacts"/*; do [ -f "$f" ] && od -A x -t x1z "$f" | head -20 >&2; done
  exit 1
fi
