#!/bin/sh
# Installs what building and testing need and the machine may lack.
set -e
missing=""
for package in cmake make g++ libgtest-dev libgmock-dev iproute2 util-linux libcap2-bin; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
fi
