#!/usr/bin/env bash
# Builds the program and starts the window, with the working directory at the shipped
# glyph sheets in assets/ (the program reads its four sheets from its working directory).
# Arguments go to the program: ./scripts/start.sh photo.jpg opens photo.jpg at start.
set -euo pipefail
started_in="$PWD"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --app
# Configured once; later builds re-run CMake by themselves when a CMakeLists.txt changes.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_APP=ON >/dev/null
fi
cmake --build build -j "$(nproc)" --target quorvex
# A file named relative to where the script was started is found from there.
arguments=()
for argument in "$@"; do
  if [[ "$argument" != /* ]] && [ -e "$started_in/$argument" ]; then
    arguments+=("$started_in/$argument")
  else
    arguments+=("$argument")
  fi
done
cd assets
exec ../build/app/quorvex "${arguments[@]}"
