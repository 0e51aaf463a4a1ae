#!/usr/bin/env bash
# valgrind-readers.sh [BUILD_DIR]: runs the test programs of the readers of outside bytes
# (BMP, icon, JPEG, metafile, the glyph sheets, the kept regression inputs) under
# valgrind's memcheck in the plain build (default build/, configured and built here as
# scripts/test.sh does). Any invalid read or write, use of uninitialised memory or
# definite leak fails the program; the exit code is 1 when any program failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"
command -v valgrind >/dev/null || bash scripts/install-deps.sh

programs=(
  formats_bmp_bmp_reader_test formats_ico_icon_reader_test formats_ico_icon_draw_test
  tiles_tile_table_builder_test tiles_tile_set_builder_test
  picture_io_t_jpeg_image_test picture_io_t_icon_test picture_io_open_picture_test
  picture_io_regression_test picture_io_t_metafile_test
  formats_metafile_metafile_open_test formats_metafile_metafile_files_test formats_metafile_metafile_play_test
)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${programs[@]}"

export QT_QPA_PLATFORM=offscreen
failed=()
logs="$build/valgrind"
mkdir -p "$logs"
for program in "${programs[@]}"; do
  rm -f "$logs/$program".*
  echo "== $program"
  # The tests run in their own build folder, as ctest runs them; a log per process, since
  # the regression test runs each input in a child of its own.
  if (cd "$build/tests" && valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        --suppressions="$root/scripts/valgrind-readers.supp" \
        --track-origins=yes --log-file="$logs/$program.%p.log" "./$program" --gtest_brief=1 >"$logs/$program.out" 2>&1); then
    cat "$logs/$program".*.log | grep -h 'ERROR SUMMARY' | sort | uniq -c
    tail -1 "$logs/$program.out"
  else
    failed+=("$program")
    grep -L 'ERROR SUMMARY: 0 errors' "$logs/$program".*.log | head -3 | xargs -r tail -40 || true
    tail -20 "$logs/$program.out" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under memcheck: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#programs[@]} programs clean under memcheck"
