#!/bin/sh
# Builds into build/: everything, the program and its tests, or only the
# targets named as arguments (`scripts/build.sh vorlind`: the program alone).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  set -- --target "$@"
fi
cmake --build build -j"$(nproc)" "$@"
