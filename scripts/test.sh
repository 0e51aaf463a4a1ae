#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain optimised build (build/) and a
# clang build under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) that
# also runs every fuzz target for a short fixed budget; both treat warnings as errors. Then the
# tests of the threaded parts (the striped JPEG encoder, the worker pool, the batch jobs'
# scheduling, saving, the conversion on the workers and in stripes, the frame pipeline) once
# more under ThreadSanitizer (build-tsan/, those test programs only).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, with the fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_WERROR=ON \
  -DQUORVEX_SANITIZE=ON -DQUORVEX_FUZZ=ON -DQUORVEX_FUZZ_SECONDS="${QUORVEX_FUZZ_SECONDS:-20}" >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== ThreadSanitizer build of the threaded parts"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_TSAN=ON \
  -DQUORVEX_APP=OFF -DQUORVEX_BENCH=OFF >/dev/null
tsan_tests=(platform_worker_pool_test formats_jpeg_jpeg_striped_encoder_test formats_jpeg_jpeg_encoder_test
  cli_memory_gate_test cli_terminal_progress_test cli_batch_runner_test picture_io_save_picture_test
  mosaic_mosaic_plan_test mosaic_conversion_threads_test pipeline_streamed_mosaic_test
  pipeline_frame_pipeline_test pipeline_mosaic_frames_test cli_numbered_stills_test)
# The entropy walk's chunks on their own threads.
tsan_tests+=(formats_jpeg_bands_scan_entropy_test formats_jpeg_bands_refused_data_test)
# The bands of a JPEG source decoded on their own threads.
tsan_tests+=(formats_jpeg_bands_banded_jpeg_rows_test pipeline_source_rows_test)
# The encoder's workers, each with its block cache from a shared pool.
tsan_tests+=(formats_jpeg_jpeg_stripe_cache_test)
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
# No suppressions: these tests start no toolkit threads (Qt is linked, not run).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
passed=0; failed=0
for test in "${tsan_tests[@]}"; do
  echo "-- $test"
  if (cd build-tsan/tests && "./$test" --gtest_brief=1); then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "ThreadSanitizer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
