#!/usr/bin/env bash
# Installs what the build, the tests and the demo server need, from Debian 12's packages.
set -euo pipefail
pacchetti=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libssh-dev
    openssh-server openssh-client dos2unix
    xvfb xauth x11-apps imagemagick fonts-dejavu-core fonts-dejavu-extra
    util-linux iproute2 python3 openssl
    g++-mingw-w64-x86-64 clang libclang-rt-14-dev
)
mancanti=()
for p in "${pacchetti[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || mancanti+=("$p")
done
if ((${#mancanti[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${mancanti[@]}"
fi
