#!/bin/sh
# Installs everything the build, the tests, the Debian package, the RPM, the apt
# repository and their checks, and the demo need on Debian 12, without questions. Only missing packages are installed; when
# nothing is missing apt is not touched at all. Needs root (or sudo) when something must
# be installed.
set -eu

PACKAGES="
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  libgtk-4-dev libepoxy-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libgdk-pixbuf-2.0-dev
  nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils libx11-dev libxtst-dev
  openbox libglib2.0-bin
  dbus dbus-x11 at-spi2-core bubblewrap xdg-dbus-proxy xdg-utils iproute2 hunspell-en-us
  util-linux mount
  librsvg2-bin icnsutils imagemagick
  dpkg-dev desktop-file-utils appstream lintian
  reprepro gnupg python3 rpm rpmlint debootstrap
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
