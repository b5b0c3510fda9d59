#!/bin/sh
# Builds the RPM from the files of the Debian package, so that both hold the same
# program, desktop entry, metainfo, icons, manual page and copyright:
#
#   packaging/make-rpm.sh <deb out dir> <generated files dir> <out dir>
#
# Takes the .deb's staged tree (<deb out>/work/debian/<package>/, made by make-deb.sh)
# less what only Debian reads (DEBIAN/, the lintian overrides, changelog.Debian.gz) and
# the apt subscription (/etc/apt, /usr/share/keyrings), lists its files for the recipe's
# %files, runs rpmbuild with the generated recipe (<generated>/rpm/package.recipe), and
# writes <out>/<package>-<version>-<release>.<arch>.rpm and its path to <out>/rpm-path.
#
# Called by the build (target cuspira-rpm); scripts/package.sh builds that target.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 <deb out dir> <generated files dir> <out dir>" >&2
  exit 2
fi
deb_out=$1
gen=$2
out=$3

pkg=$(cd "$deb_out/work" && dpkg-parsechangelog -S Source)
SOURCE_DATE_EPOCH=$(cd "$deb_out/work" && dpkg-parsechangelog -S Timestamp)
export SOURCE_DATE_EPOCH

rm -rf "$out"
mkdir -p "$out/top" "$out/staged"
umask 022
cp -a "$deb_out/work/debian/$pkg/." "$out/staged/"
rm -rf "$out/staged/DEBIAN" "$out/staged/etc/apt" "$out/staged/usr/share/keyrings" \
  "$out/staged/usr/share/lintian" "$out/staged/usr/share/doc/$pkg/changelog.Debian.gz"
find "$out/staged" -depth -type d -empty -delete

# The files, each by its quoted path (the recipe's %files); the copyright as documentation.
(cd "$out/staged" && find . -type f -printf '/%P\n' | LC_ALL=C sort) |
  sed -e 's/^\(.*\/share\/doc\/.*\)$/%doc "\1"/' -e 't' -e 's/^\(.*\)$/"\1"/' >"$out/files"
# The package's own folders (those no other package owns: below share/doc).
echo "%dir \"/usr/share/doc/$pkg\"" >>"$out/files"

rpmbuild -bb --quiet \
  --define "_topdir $out/top" \
  --define "staged $out/staged" \
  --define "filelist $out/files" \
  --define "_build_id_links none" \
  --define "use_source_date_epoch_as_buildtime 1" \
  --define "clamp_mtime_to_source_date_epoch 1" \
  --define "_buildhost localhost" \
  "$gen/rpm/package.recipe"

rpm=$(find "$out/top/RPMS" -name '*.rpm' | head -n 1)
if [ -z "$rpm" ]; then
  echo "make-rpm: rpmbuild wrote no package" >&2
  exit 1
fi
mv "$rpm" "$out/"
rpm=$out/$(basename "$rpm")
echo "$rpm" >"$out/rpm-path"
echo "make-rpm: $rpm"
