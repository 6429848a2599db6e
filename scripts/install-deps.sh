#!/bin/sh
# Installs from Debian's packages what building and testing need, and the
# packages named as arguments, where the machine lacks them. Fails when
# they cannot be installed.
set -e
missing=""
for package in cmake make g++ libgtest-dev libgmock-dev zlib1g-dev iproute2 util-linux libcap2-bin locales "$@"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
    --no-install-recommends $missing >/dev/null
fi
