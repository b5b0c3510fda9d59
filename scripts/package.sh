#!/bin/sh
# Builds the Debian package (cuspira-desktop_<version>-<revision>_<arch>.deb) and the RPM
# (cuspira-desktop-<version>-<release>.<arch>.rpm) and checks them.
#
#   scripts/package.sh              # Release build of the program alone in build-package/
#   scripts/package.sh BUILD_DIR    # the package of an already configured build tree
#                                   # (scripts/test.sh passes its own)
#
# The files are checked as the package holds them: desktop-file-validate on the desktop
# entry, appstreamcli validate --no-net on the AppStream metainfo, and lintian on the .deb
# (failing on any error or warning; the tags the package keeps on purpose are overridden
# with their reasons in packaging/lintian-overrides). rpmlint checks the RPM (failing on
# any error; the warnings kept are documented in docs/packaging.md), and the RPM must
# install the same files as the .deb, less those only Debian reads (the lintian
# overrides, changelog.Debian.gz) and the apt subscription. Any finding fails the script.
# The last two lines printed are the paths of the .deb and the RPM.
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
cmake --build "$build" -j "$jobs" --target cuspira-deb cuspira-rpm
deb=$(cat "$build/packaging/deb/deb-path")
rpm=$(cat "$build/packaging/rpm/rpm-path")

files=$(mktemp -d)
# The throwaway key's gpg-agent ends with the folder.
trap 'GNUPGHOME="$files/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$files"' EXIT
dpkg-deb -x "$deb" "$files"

# Without an apt repository (the default) the package adds no source, keyring or
# maintainer script; with one, it adds all of them.
apt_url=$(sed -n 's/^CUSPIRA_APT_REPOSITORY_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "package: apt subscription: ${apt_url:-none}"
control=$(mktemp -d)
dpkg-deb -e "$deb" "$control"
subscribed=""
if [ -e "$files/etc/apt" ] || [ -e "$files/usr/share/keyrings" ] || [ -e "$control/preinst" ] ||
   [ -e "$control/postrm" ] || [ -e "$control/conffiles" ]; then
  subscribed=1
fi
if [ -z "$apt_url" ] && [ -n "$subscribed" ]; then
  echo "package: no apt repository is set, yet the package adds a source or scripts" >&2
  exit 1
fi
if [ -n "$apt_url" ] && ! grep -qx "URIs: $apt_url" "$files/etc/apt/sources.list.d/"*.sources; then
  echo "package: the package's apt source does not name $apt_url" >&2
  exit 1
fi
rm -rf "$control"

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

# rpmlint checks the RPM as it is published: signed (scripts/sign-rpm.sh). The release
# signs with the repository's key; here a copy is signed with a throwaway key.
echo "package: rpmlint (on a copy signed with a throwaway key)"
export GNUPGHOME="$files/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Package check <check@example.invalid>" \
  ed25519 sign never 2>/dev/null
mkdir "$files/signed"
cp "$rpm" "$files/signed/"
signed=$files/signed/$(basename "$rpm")
"$root/scripts/sign-rpm.sh" --key check@example.invalid "$signed" >/dev/null
# The key is known to a throwaway rpm database (rpmlint checks the signature against the
# database's keys; the database is found through the macros file in HOME).
mkdir -p "$files/home" "$files/rpmdb"
echo "%_dbpath $files/rpmdb" >"$files/home/.rpmmacros"
gpg --batch --armor --export check@example.invalid >"$files/check.asc"
HOME=$files/home rpm --import "$files/check.asc"
HOME=$files/home rpm -K "$signed"
HOME=$files/home rpmlint --info -c "$root/packaging/rpmlint.toml" "$signed" \
  >"$files/rpmlint.out" 2>&1 || true
sed -n '/^checks:/,$p' "$files/rpmlint.out"
if ! grep -Eq "^ *1 packages and 0 specfiles checked; 0 errors" "$files/rpmlint.out"; then
  echo "package: rpmlint found errors" >&2
  exit 1
fi
echo "package: rpm -qpl against the .deb's files"
pkg=$(dpkg-deb -f "$deb" Package)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' |
  grep -v -e '^/etc/apt/' -e '^/usr/share/keyrings/' -e "^/usr/share/lintian/" \
    -e "^/usr/share/doc/$pkg/changelog.Debian.gz\$" | LC_ALL=C sort >"$files/deb.list"
rpm -qpl "$rpm" 2>/dev/null | while read -r path; do
  # Files only: the RPM also owns its documentation folder.
  [ -d "$files$path" ] || echo "$path"
done | LC_ALL=C sort >"$files/rpm.list"
if ! diff -u "$files/deb.list" "$files/rpm.list"; then
  echo "package: the RPM and the .deb install different files" >&2
  exit 1
fi
echo "package: both packages install the same $(wc -l <"$files/rpm.list") files"
echo "package: all checks passed"
echo "$deb"
echo "$rpm"
