#!/bin/sh
# The clean-system install check: installs the Debian package on a minimal Debian 12
# root that has none of the build's packages, with apt resolving every dependency from
# Debian's archive alone, then checks that every shared library the program and the
# web engine's helper programs need is found, and that the program starts (--help).
#
#   scripts/check-clean-install.sh [PACKAGE.deb]   # default: the .deb of build-package/
#
# Makes the root with debootstrap (variant minbase, suite bookworm) from the Debian
# mirror this system's apt uses, in a temporary folder, and removes it afterwards.
# Downloads some 150 MB, so scripts/test.sh runs it only when CUSPIRA_CLEAN_INSTALL_CHECK=1.
# Needs root. DEBOOTSTRAP_CACHE names a folder that keeps the downloaded packages
# between runs.
set -eu
root_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
  deb=$1
else
  deb=$(cat "${BUILD_DIR:-$root_dir/build-package}/packaging/deb/deb-path")
fi
[ -f "$deb" ] || { echo "clean-install: no package $deb" >&2; exit 2; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
if [ "$(id -u)" -ne 0 ]; then
  echo "clean-install: needs root" >&2
  exit 2
fi
suite=bookworm

# The Debian mirror and security mirror of this system's apt sources.
uris=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | sort -u)
mirror=$(echo "$uris" | awk -v s="$suite" '$2 == s { print $1; exit }')
security=$(echo "$uris" | awk -v s="$suite-security" '$2 == s { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}
echo "clean-install: $(basename "$deb") on a minimal Debian $suite from $mirror"

target=$(mktemp -d /var/tmp/clean-install.XXXXXX)
chmod 0755 "$target"  # the root of the new system: apt downloads as _apt
cleanup() {
  for m in dev/pts dev proc; do umount "$target/$m" 2>/dev/null || true; done
  # Never through a mount that is still there (/dev is the system's own).
  if grep -q " $target/" /proc/mounts; then
    echo "clean-install: $target still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$target"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

started=$(date +%s)
cache_args=""
if [ -n "${DEBOOTSTRAP_CACHE:-}" ]; then
  mkdir -p "$DEBOOTSTRAP_CACHE"
  cache_args="--cache-dir=$(cd "$DEBOOTSTRAP_CACHE" && pwd)"
fi
# shellcheck disable=SC2086
debootstrap --variant=minbase $cache_args "$suite" "$target" "$mirror" >"$target.log" 2>&1 ||
  { tail -n 20 "$target.log" >&2; rm -f "$target.log"; exit 1; }
rm -f "$target.log"
echo "clean-install: debootstrap done in $(($(date +%s) - started)) s"

{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  if [ -n "$security" ]; then echo "deb $security $suite-security main"; fi
} >"$target/etc/apt/sources.list"
mount -t proc proc "$target/proc"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

echo "clean-install: packages before: $(in_root dpkg-query -W -f='.\n' | wc -l)"
cp "$deb" "$target/tmp/"
in_root apt-get -q update >/dev/null
# Depends alone (no Recommends), as the smallest system the package may land on.
in_root apt-get -q -y --no-install-recommends install "/tmp/$(basename "$deb")" \
  >"$target/tmp/install.log" 2>&1 || { tail -n 30 "$target/tmp/install.log" >&2; exit 1; }
pkg=$(dpkg-deb -f "$deb" Package)
echo "clean-install: installed $(in_root dpkg-query -W -f='${Package} ${Version}' "$pkg");" \
  "packages after: $(in_root dpkg-query -W -f='.\n' | wc -l)"
echo "clean-install: Depends: $(dpkg-deb -f "$deb" Depends)"
sources=$(in_root sh -c "sed -n 's/^URIs: //p' /etc/apt/sources.list.d/$pkg.sources 2>/dev/null" || true)
echo "clean-install: the package's apt source: ${sources:-none}"

# Every ELF file of the package and of the web engine's helpers, through ldd.
files=$(dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | grep -v '/$')
helpers=$(in_root sh -c 'ls -d /usr/lib/*/webkitgtk-6.0/* 2>/dev/null' || true)
checked=0
missing=0
for f in $files $helpers; do
  [ -f "$target$f" ] || continue
  head -c 4 "$target$f" | grep -q 'ELF' || continue
  checked=$((checked + 1))
  out=$(in_root ldd "$f" 2>&1) || true
  if echo "$out" | grep -q "not found"; then
    echo "clean-install: $f: $(echo "$out" | grep 'not found' | tr -s ' \t\n' ' ')" >&2
    missing=$((missing + 1))
  else
    echo "clean-install: ldd $f: $(echo "$out" | grep -c '=>') libraries, none missing"
  fi
done
[ "$checked" -gt 0 ] || { echo "clean-install: no program found to check" >&2; exit 1; }
[ "$missing" -eq 0 ] || { echo "clean-install: FAILED: $missing programs miss libraries" >&2; exit 1; }
# The package's programs start (no display: the option parser answers and exits).
for f in $files; do
  case "$f" in
    /usr/bin/*)
      in_root "$f" --help >"$target/tmp/help.out" 2>&1 ||
        { cat "$target/tmp/help.out" >&2; echo "clean-install: FAILED: $f --help" >&2; exit 1; }
      echo "clean-install: $f --help: $(head -n 1 "$target/tmp/help.out")"
      ;;
  esac
done
echo "clean-install: passed in $(($(date +%s) - started)) s"
