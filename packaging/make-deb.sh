#!/bin/sh
# Builds the Debian package from a built tree, the way Debian's helpers would:
#
#   packaging/make-deb.sh <build dir> <generated files dir> <out dir>
#
# 1. installs the tree's install rules under <out>/work/debian/<package>/ (prefix /usr);
# 2. adds the copyright file, changelog.Debian.gz and the lintian overrides (the tags
#    kept on purpose, with their reasons), compresses the manual pages, strips the
#    programs and the web-process module and sets the usual permissions; when the build
#    names an apt repository (<generated>/apt/), adds its keyring, its deb822 source (a
#    conffile) and the maintainer scripts that turn the source off on removal and delete
#    it on purge;
# 3. computes Depends with dpkg-shlibdeps (the shared libraries of the program and the
#    module) and
#    dpkg-query (the package of the launcher that opens outside links);
# 4. writes DEBIAN/control with dpkg-gencontrol (name and version from the generated
#    changelog, Installed-Size from the files) and DEBIAN/md5sums;
# 5. builds <out>/<package>_<version>_<arch>.deb with root as owner of every file, and
#    writes its path to <out>/deb-path.
#
# Called by the build (target cuspira-deb); scripts/package.sh builds that target.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <build dir> <generated files dir> <out dir>" >&2
  exit 2
fi
build=$1
gen=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$out/work
rm -rf "$work"
mkdir -p "$work/debian"
cp "$gen/debian/control" "$gen/debian/changelog" "$work/debian/"
cd "$work"

pkg=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
root=debian/$pkg
# File times in the package are clamped to the release's date.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -S Timestamp)
export SOURCE_DATE_EPOCH

umask 022
DESTDIR="$work/$root" cmake --install "$build" --prefix /usr >/dev/null

doc=$root/usr/share/doc/$pkg
mkdir -p "$doc"
cp "$gen/debian/copyright" "$doc/copyright"
gzip -9n -c debian/changelog >"$doc/changelog.Debian.gz"
mkdir -p "$root/usr/share/lintian/overrides"
cp "$here/lintian-overrides" "$root/usr/share/lintian/overrides/$pkg"
mkdir -p "$root/DEBIAN"
if [ -d "$gen/apt" ]; then
  mkdir -p "$root/usr/share/keyrings" "$root/etc/apt/sources.list.d"
  cp "$gen/apt/$pkg-archive-keyring.gpg" "$root/usr/share/keyrings/"
  cp "$gen/apt/$pkg.sources" "$root/etc/apt/sources.list.d/"
  echo "/etc/apt/sources.list.d/$pkg.sources" >"$root/DEBIAN/conffiles"
  cp "$gen/apt/preinst" "$gen/apt/postrm" "$root/DEBIAN/"
  { echo; cat "$here/lintian-overrides-apt"; } >>"$root/usr/share/lintian/overrides/$pkg"
fi
if [ -d "$root/usr/share/man" ]; then
  find "$root/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
fi
for program in "$root"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note "$program"
done
# The module the engine loads into its web processes.
modules=$(find "$root/usr/lib" -name '*.so' -type f)
for module in $modules; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
done
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*
for script in preinst postrm; do
  if [ -f "$root/DEBIAN/$script" ]; then chmod 0755 "$root/DEBIAN/$script"; fi
done

# Depends: the shared libraries' packages, and the launcher's package.
# shellcheck disable=SC2086
dpkg-shlibdeps "$root"/usr/bin/* $modules
launcher=$(cat "$gen/debian/launcher")
launcher_pkg=$(dpkg-query -S "$launcher" 2>/dev/null | sed -n 's/^\([^:, ]*\)\(:[^:]*\)\?: .*$/\1/p' |
               head -n 1) || true
if [ -z "$launcher_pkg" ]; then
  echo "make-deb: no installed package holds the launcher $launcher" >&2
  exit 1
fi
echo "launcher:Depends=$launcher_pkg" >>debian/substvars

dpkg-gencontrol -p"$pkg" -P"$root"
(cd "$root" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\0' |
  LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

rm -f "$out"/*.deb
deb=$out/${pkg}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb" >"$out/deb-path"
echo "make-deb: $deb"
