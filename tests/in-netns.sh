#!/bin/sh
# Runs a command in private network, host-name and mount namespaces: only
# loopback is up, the host name is "vorlind-test", and name look-ups ask
# 127.0.0.1, where nothing answers. Nothing the command sends leaves them.
# An ordinary user gets them inside a user namespace of its own, where the
# system allows one; the unit tests list the cases of every test program
# that way, also those whose cases only root can run.
user=""
[ "$(id -u)" = 0 ] || user="--user --map-root-user"
exec unshare $user --net --uts --mount --fork -- sh -c '
  set -e
  mount --make-rprivate /
  ip link set lo up
  hostname vorlind-test
  conf=$(mktemp)
  echo "nameserver 127.0.0.1" > "$conf"
  mount --bind "$conf" /etc/resolv.conf
  rm -f "$conf"
  exec "$@"' in-netns "$@"
