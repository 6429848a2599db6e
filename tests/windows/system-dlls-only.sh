#!/bin/sh
# A statically linked program imports only DLLs of Windows itself, none of
# the compiler's run-time libraries (libstdc++, libgcc, libwinpthread).
#
#   system-dlls-only.sh OBJDUMP PROGRAM.exe
set -eu
imports=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$2 imports:" $imports
[ -n "$imports" ] || exit 1
if echo "$imports" | grep -qi '^lib'; then
  echo "a run-time library is not linked in"
  exit 1
fi
