#!/usr/bin/env bash
# compare-outputs.sh OLD_BATCH NEW_BATCH [TESTDATA]: converts every picture of the shared test
# files with two builds of quorvex-batch at several settings into lossless .ppm files and
# reports every output that differs, by name. For changes that must not move a pixel.
# Environment for the new build only: NEW_ENV (e.g. "QUORVEX_FORCE_SCALAR=1"); for both:
# OUTPUT (ppm by default; jpg, png or bmp compare the files of that writer byte for byte).
set -uo pipefail
old=$1; new=$2
ext=${OUTPUT:-ppm}
root="$(cd "$(dirname "$0")/.." && pwd)"
data=${3:-$root/../shared/testdata}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
settings=("--symbol-size 4 --brightness 1 --final-size 1" "--symbol-size 8 --brightness 2 --final-size 2"
          "--symbol-size 16 --brightness 4 --final-size 4" "--symbol-size 4 --brightness 4 --final-size 2")
# Some metafiles are drawn on a reference device of many megapixels: at final size 4 their
# results take most of the machine's memory, so metafiles skip that setting.
metafile_settings=("${settings[0]}" "${settings[1]}" "${settings[3]}")
# One comparison at a time on this machine, whoever starts it.
exec 9>/tmp/quorvex-compare-outputs.lock
flock 9
compared=0; differ=0; failed_alike=0
while IFS= read -r -d '' file; do
  chosen=("${settings[@]}")
  case "${file,,}" in *.emf|*.wmf) chosen=("${metafile_settings[@]}") ;; esac
  for s in "${chosen[@]}"; do
    # shellcheck disable=SC2086
    "$old" --quiet --seed 7 --sheets "$root/assets" $s "$file" -o "$work/old.$ext" >"$work/old.txt" 2>&1; a=$?
    # shellcheck disable=SC2086
    env ${NEW_ENV:-} "$new" --quiet --seed 7 --sheets "$root/assets" $s "$file" -o "$work/new.$ext" >"$work/new.txt" 2>&1; b=$?
    compared=$((compared + 1))
    if [ $a -ne $b ] || ! cmp -s "$work/old.txt" "$work/new.txt"; then
      echo "DIFFERENT outcome: $file [$s]: $a vs $b"; differ=$((differ + 1))
    elif [ $a -eq 0 ] && ! cmp -s "$work/old.$ext" "$work/new.$ext"; then
      echo "DIFFERENT pixels: $file [$s]"; differ=$((differ + 1))
    elif [ $a -ne 0 ]; then
      failed_alike=$((failed_alike + 1))
    fi
    rm -f "$work/old.$ext" "$work/new.$ext"
  done
done < <(find "$data" -type f \( -iname '*.bmp' -o -iname '*.ico' -o -iname '*.emf' -o -iname '*.wmf' -o -iname '*.jpg' -o -iname '*.jpeg' \) -print0 | sort -z)
echo "$compared runs compared, $differ differ, $failed_alike failed alike with the same message"
[ $differ -eq 0 ]
