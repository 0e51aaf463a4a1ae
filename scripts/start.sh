#!/usr/bin/env bash
# Builds the program and starts the window, with the working directory at the shipped
# glyph sheets in assets/ (the program reads its four sheets from its working directory).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --app
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_APP=ON >/dev/null
cmake --build build -j "$(nproc)" --target quorvex
cd assets
exec ../build/app/quorvex
