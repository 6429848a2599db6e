#!/bin/sh
# Builds everything and runs every test. Needs root: the tests open raw
# sockets and make network namespaces of their own.
set -e
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
