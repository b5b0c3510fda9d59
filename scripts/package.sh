#!/bin/sh
# Builds the Debian package (cuspira-desktop_<version>-<revision>_<arch>.deb) and checks
# it with Debian's validators.
#
#   scripts/package.sh              # Release build of the program alone in build-package/
#   scripts/package.sh BUILD_DIR    # the package of an already configured build tree
#                                   # (scripts/test.sh passes its own)
#
# The files are checked as the package holds them: desktop-file-validate on the desktop
# entry, appstreamcli validate --no-net on the AppStream metainfo, and lintian on the .deb
# (failing on any error or warning; the tags the package keeps on purpose are overridden
# with their reasons in packaging/lintian-overrides.in). Any finding fails the script.
# The last line printed is the path of the .deb.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"

if [ $# -ge 1 ]; then
  build=$1
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "package: $build is not a configured build tree" >&2
    exit 2
  fi
else
  build=${BUILD_DIR:-$root/build-package}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCUSPIRA_BUILD_TESTS=OFF \
      -DCUSPIRA_BUILD_E2E=OFF -DCUSPIRA_BUILD_BENCH=OFF
  fi
fi
cmake --build "$build" -j "$jobs" --target cuspira-deb
deb=$(cat "$build/packaging/deb/deb-path")

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
dpkg-deb -x "$deb" "$files"

echo "package: desktop-file-validate"
for entry in "$files"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry"
done
echo "package: appstreamcli validate --no-net"
for metainfo in "$files"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo"
done
echo "package: lintian"
lintian --fail-on error,warning --display-info "$deb"
echo "package: all checks passed"
echo "$deb"
