#!/bin/sh
# Installs the Debian packages the project needs, only when some are missing;
# where nothing is missing it touches no package manager.
#   tools/deps.sh run    building and running the programs (the main job)
#   tools/deps.sh test   that, and what the tests, fuzzers and benchmarks need
set -eu
WHAT=${1:-test}
RUN="cmake make g++ pkg-config libtirpc-dev rpcsvc-proto qt6-base-dev qt6-svg-dev libqcustomplot-dev fonts-dejavu-core \
fonts-dejavu-extra libreoffice-dev libxlsxwriter-dev"
TEST="libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pyvisa python3-pyvisa-py lxi-tools tmux locales clang \
fusefat dosfstools"
case $WHAT in
    run) PACKAGES=$RUN ;;
    test) PACKAGES="$RUN $TEST" ;;
    *) echo "use: tools/deps.sh run|test" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=""
for p in $PACKAGES; do
    installed "$p" || missing="$missing $p"
done
# The office: the headless one, or a desktop office (the two conflict).
installed libreoffice-calc || installed libreoffice-calc-nogui || missing="$missing libreoffice-calc-nogui"
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "tools/deps.sh: installing$missing (missing for: $WHAT)"
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
