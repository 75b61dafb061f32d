#!/bin/sh
# Installs the Debian packages the project needs, only when some are missing.
set -eu
PACKAGES="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libtirpc-dev rpcsvc-proto qt6-base-dev fonts-dejavu-core fonts-dejavu-extra \
libreoffice-calc-nogui libreoffice-dev python3 python3-pyvisa-py lxi-tools"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing:$missing"
$SUDO apt-get update
# libreoffice-calc-nogui and a desktop libreoffice-calc conflict; keep a desktop office where there is one.
if dpkg-query -W -f='${Status}' libreoffice-calc 2>/dev/null | grep -q "install ok installed"; then
    missing=$(echo "$missing" | sed 's/libreoffice-calc-nogui//')
fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
