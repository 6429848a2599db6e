#!/bin/sh
# Builds into build/ (CMake preset "default"): everything, the program and its
# tests, or only the targets named as arguments (`scripts/build.sh vorlind`:
# the program alone).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
if [ $# -gt 0 ]; then
  set -- --target "$@"
fi
cmake --build --preset default -j"$(nproc)" "$@"
