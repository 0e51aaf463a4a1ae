#!/usr/bin/env bash
# Builds the program and starts the window, with the working directory at the
# shipped glyph sheets (the program reads them from its working directory).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --app
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quorvex 2>/dev/null || {
  echo "The window is not built yet in this version; the test command (scripts/test.sh) builds and checks the core." >&2
  exit 1
}
cd assets
exec ../build/app/quorvex
