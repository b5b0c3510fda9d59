#!/bin/sh
# Adds Debian packages to the program's signed apt repository, made with reprepro and
# signed with gnupg:
#
#   scripts/publish-repo.sh --key KEY REPO_DIR PACKAGE.deb...
#   scripts/publish-repo.sh --key KEY REPO_DIR     # signs the repository again
#
# KEY names the signing key in gpg's keyring (GNUPGHOME, or ~/.gnupg): its fingerprint,
# best. REPO_DIR keeps reprepro's configuration and database (conf/, db/; keep the folder
# between releases); REPO_DIR/public/ is the repository to copy to any static HTTPS host:
#
#   public/dists/<distribution>/InRelease, Release, Release.gpg   (signed with KEY)
#   public/dists/<distribution>/main/binary-<arch>/Packages{,.gz}
#   public/pool/main/<p>/<package>/<package>_<version>_<arch>.deb
#   public/<package>-archive-keyring.gpg   the public key (binary), for users to check
#   public/<package>.sources               the package's own apt source, when it has one
#
# The distribution is the one the package was built for (its changelog's), the component
# is "main". A package replaces the earlier version of the same package in the index.
# A package that subscribes its users (built with CUSPIRA_APT_REPOSITORY_URL) must carry
# KEY in its keyring; otherwise the repository would be signed with a key its users do
# not trust, and publishing stops.
set -eu
usage() {
  echo "usage: $0 --key KEY REPO_DIR [PACKAGE.deb...]" >&2
  exit 2
}
key=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    --key=*) key=${1#--key=}; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ -n "$key" ] && [ $# -ge 1 ] || usage
mkdir -p "$1"
repo=$(cd "$1" && pwd)
shift
for deb in "$@"; do
  if [ ! -f "$deb" ]; then
    echo "publish-repo: no package $deb" >&2
    exit 2
  fi
done

# The signing key's fingerprint; the key must be there with its secret part.
fpr=$(gpg --batch --with-colons --list-secret-keys -- "$key" 2>/dev/null |
      awk -F: '$1 == "fpr" { print $10; exit }')
if [ -z "$fpr" ]; then
  echo "publish-repo: gpg has no secret key $key" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What the packages say of themselves: name, architecture, and the distribution of
# their changelog's first entry.
dists=""
archs=""
pkgs=""
for deb in "$@"; do
  pkg=$(dpkg-deb -f "$deb" Package)
  pkgs="$pkgs $pkg"
  archs="$archs $(dpkg-deb -f "$deb" Architecture)"
  rm -rf "$scratch/x"
  mkdir "$scratch/x"
  dpkg-deb -x "$deb" "$scratch/x"
  dist=$(gzip -dc "$scratch/x/usr/share/doc/$pkg/changelog.Debian.gz" |
         sed -n '1s/^[^ ]* ([^)]*) \([a-z0-9-]*\);.*$/\1/p')
  if [ -z "$dist" ]; then
    echo "publish-repo: $deb names no distribution in its changelog" >&2
    exit 1
  fi
  dists="$dists $dist"
  keyring=$scratch/x/usr/share/keyrings/$pkg-archive-keyring.gpg
  if [ -f "$keyring" ]; then
    if ! gpg --batch --with-colons --show-keys "$keyring" 2>/dev/null |
         awk -F: '$1 == "fpr" { print $10 }' | grep -qx "$fpr"; then
      echo "publish-repo: $deb subscribes its users with a key other than $fpr" >&2
      exit 1
    fi
  fi
done
# shellcheck disable=SC2086
dists=$(printf '%s\n' $dists | sort -u | tr '\n' ' ' | sed 's/ $//')
# shellcheck disable=SC2086
archs=$(printf '%s\n' $archs | sort -u | tr '\n' ' ' | sed 's/ $//')

# reprepro's configuration: one distribution per one the packages were built for, with
# every architecture seen so far.
mkdir -p "$repo/conf" "$repo/public"
touch "$repo/conf/distributions"
for dist in $dists; do
  known=$(sed -n "s/^Codename: *$dist *\$/x/p" "$repo/conf/distributions")
  if [ -z "$known" ]; then
    [ ! -s "$repo/conf/distributions" ] || echo >>"$repo/conf/distributions"
    cat >>"$repo/conf/distributions" <<CONF
Origin: $pkg
Label: $pkg
Codename: $dist
Architectures: $archs
Components: main
Description: $pkg for $dist
SignWith: $fpr
CONF
  fi
done
# Every distribution is signed with this run's key and lists the architectures seen.
sed -i -e "s/^SignWith:.*/SignWith: $fpr/" "$repo/conf/distributions"
for arch in $archs; do
  sed -i -e "/^Architectures:/{/ $arch\\( \\|\$\\)/!s/\$/ $arch/}" "$repo/conf/distributions"
done

for deb in "$@"; do
  pkg=$(dpkg-deb -f "$deb" Package)
  rm -rf "$scratch/x"
  mkdir "$scratch/x"
  dpkg-deb -x "$deb" "$scratch/x"
  dist=$(gzip -dc "$scratch/x/usr/share/doc/$pkg/changelog.Debian.gz" |
         sed -n '1s/^[^ ]* ([^)]*) \([a-z0-9-]*\);.*$/\1/p')
  reprepro --silent --basedir "$repo" --outdir "$repo/public" includedeb "$dist" "$deb"
  if [ -f "$scratch/x/etc/apt/sources.list.d/$pkg.sources" ]; then
    cp "$scratch/x/etc/apt/sources.list.d/$pkg.sources" "$repo/public/$pkg.sources"
  fi
done
dists=$(sed -n 's/^Codename: *//p' "$repo/conf/distributions" | tr '\n' ' ' | sed 's/ $//')
if [ -z "$dists" ]; then
  echo "publish-repo: $repo holds no repository yet; give it packages" >&2
  exit 1
fi
# The metadata is signed again with this run's key (also when nothing new came in), and
# the public key published beside it for each package the repository has had.
reprepro --silent --basedir "$repo" --outdir "$repo/public" export
for keyring in "$repo"/public/*-archive-keyring.gpg; do
  if [ -f "$keyring" ]; then pkgs="$pkgs $(basename "$keyring" -archive-keyring.gpg)"; fi
done
# shellcheck disable=SC2086
for pkg in $(printf '%s\n' $pkgs | sort -u); do
  gpg --batch --quiet --export -- "$fpr" >"$repo/public/$pkg-archive-keyring.gpg"
done
for dist in $dists; do
  for f in InRelease Release Release.gpg; do
    if [ ! -s "$repo/public/dists/$dist/$f" ]; then
      echo "publish-repo: reprepro wrote no $f for $dist" >&2
      exit 1
    fi
  done
done
echo "publish-repo: $repo/public ($dists; signed by $fpr)"
