#!/bin/sh
# The Windows build: cross-builds vorlind.exe and its tests with mingw-w64
# into build-win/ (CMake preset "windows") and runs the tests under wine,
# each run in private network namespaces of its own; then compares the
# output of the Windows program with the Linux program's for the same runs.
# Needs root, as the other tests do. Installs mingw-w64 and wine from
# Debian's packages when they are missing; when they cannot be installed,
# it says that the Windows stage is skipped and ends successfully, except
# under CI (the variable CI set and not empty), where a stage that did not
# run fails the run.
#
# VORLIND_LINUX_BINARY names the Linux program to compare with; without it
# the program is built into build-winlinux/ (CMake preset "winlinux").
set -e
cd "$(dirname "$0")/.."

if ! scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine wine64 googletest; then
  if [ -n "${CI:-}" ]; then
    echo "Windows build and tests cannot run: cannot install mingw-w64 or wine (CI is set)" >&2
    exit 1
  fi
  echo "Windows build and tests skipped: cannot install mingw-w64 or wine"
  exit 0
fi

linux=${VORLIND_LINUX_BINARY:-}
if [ -z "$linux" ]; then
  cmake --preset winlinux >/dev/null
  cmake --build --preset winlinux -j"$(nproc)" >/dev/null
  linux=$PWD/build-winlinux/app/vorlind
fi

cmake --preset windows -DVORLIND_LINUX_BINARY="$linux" >/dev/null
cmake --build --preset windows -j"$(nproc)"
ctest --preset windows -j"$(nproc)"
