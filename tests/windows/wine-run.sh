#!/bin/sh
# Runs a Windows program under wine; the Windows build's CMake emulator.
#
#   wine-run.sh PROGRAM.exe [ARGS...]   runs the program, with its exit code
#   wine-run.sh --prepare PREFIX        makes a wine prefix for runs to start from
#
# Wine opens a program's sockets in its server process, not in the program,
# so every run happens in private pid, network, host-name and mount
# namespaces (tests/in-netns.sh) with a wine server of its own, started there
# in a fresh scratch folder and checked before the program starts. Nothing a
# program sends leaves the namespace, and the namespace, the server and the
# scratch folder end with the run, even when the run is killed.
#
# Besides loopback the namespace has one network adapter, vw0 with
# 198.51.100.1/24 (its other end vw1 leads nowhere): Windows tells the
# machine's addresses by its adapters.
#
# A run starts from a copy-on-write view of the prepared prefix named by
# VORLIND_WINE_PREFIX, or, without one, from a new prefix (some seconds).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"

if [ "${1:-}" != --in-namespace ]; then
  [ $# -gt 0 ] || { echo "usage: $0 PROGRAM.exe [ARGS...] | --prepare PREFIX" >&2; exit 2; }
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlind-wine.XXXXXX")
  exec unshare --pid --fork --kill-child --mount-proc -- \
    "$here/../in-netns.sh" "$self" --in-namespace "$scratch" "$@"
fi
shift
scratch=$1
shift

fail() {
  echo "wine-run.sh: $*" >&2
  exit 125
}

# A namespace made for this run has nothing but loopback yet.
[ "$(ip -o link show | grep -vc ': lo:')" = 0 ] || fail "not in a private network namespace"

finish() {
  status=$?
  if [ "${WINEPREFIX:-}" = "$scratch/prefix" ]; then wineserver -k 2>/dev/null || true; fi
  cd /
  umount -l "$scratch" 2>/dev/null || true
  rmdir "$scratch" 2>/dev/null || true
  exit "$status"
}
trap finish EXIT

mount -t tmpfs -o mode=0700 tmpfs "$scratch"
mkdir "$scratch/tmp" "$scratch/upper" "$scratch/work" "$scratch/prefix"
export TMPDIR="$scratch/tmp" WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY

# Its own wine server, in this namespace and this run's scratch folder.
start_server() {
  wineserver -p
  tries=0
  until [ -n "$(find "$TMPDIR" -name socket -type s)" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "the wine server did not start"
    sleep 0.1
  done
  found=0
  for process in /proc/[0-9]*; do
    case "$(readlink "$process/exe" 2>/dev/null)" in
      */wineserver*) ;;
      *) continue ;;
    esac
    [ "$(readlink "$process/ns/net")" = "$(readlink /proc/self/ns/net)" ] ||
      fail "a wine server outside this network namespace"
    case "$(readlink "$process/cwd")" in
      "$scratch"/*) found=1 ;;
      *) fail "a wine server of another run" ;;
    esac
  done
  [ "$found" = 1 ] || fail "the wine server did not start"
}

if [ "$1" = --prepare ]; then
  target=$2
  rm -rf "$target.new"
  mkdir -p "$target.new"
  WINEPREFIX="$target.new" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
  WINEPREFIX="$target.new" wineserver -w
  rm -rf "$target"
  mv "$target.new" "$target"
  exit 0
fi

ip link add vw0 type veth peer name vw1
ip addr add 198.51.100.1/24 dev vw0
ip link set vw1 up
ip link set vw0 up

if [ -n "${VORLIND_WINE_PREFIX:-}" ] && [ -f "$VORLIND_WINE_PREFIX/system.reg" ]; then
  mount -t overlay overlay \
    -o "lowerdir=$VORLIND_WINE_PREFIX,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$WINEPREFIX"
  start_server
else
  start_server
  wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
fi

# The program's output streams as it comes and is kept, to tell a failed
# start from a failed test: a program of ours always prints something, so one
# that ends with an error and printed nothing did not start under wine (it has
# happened once in many runs, without a word). Such a run is said, with its
# status, and made once more on a new wine server. The services wine starts
# hold the program's output open until their server ends.
run_program() {
  rm -f "$scratch/out" "$scratch/err" "$scratch/out.fifo" "$scratch/err.fifo"
  mkfifo "$scratch/out.fifo" "$scratch/err.fifo"
  tee "$scratch/out" <"$scratch/out.fifo" &
  tee "$scratch/err" <"$scratch/err.fifo" >&2 &
  status=0
  wine "$@" >"$scratch/out.fifo" 2>"$scratch/err.fifo" || status=$?
  wineserver -k 2>/dev/null || true
  wait
}

run_program "$@"
if [ "$status" != 0 ] && [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ]; then
  echo "wine-run.sh: $1 ended with status $status and printed nothing; running it once more" >&2
  start_server
  run_program "$@"
fi
[ "$status" = 0 ] || echo "wine-run.sh: $1 ended with status $status" >&2
exit "$status"
