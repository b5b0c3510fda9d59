#!/bin/sh
# The update road of the Debian package, end to end, on a throwaway copy of this system:
#
#   tests/packaging/update-road.sh SOURCE_DIR BUILD_DIR
#
# Makes two throwaway signing keys, builds three subscribing packages of the built
# program (revisions N, N+1 and N+2 of its version, with the apt repository setting
# pointing to a repository on loopback and key A's public part) with the project's own
# packaging scripts, and publishes them with scripts/publish-repo.sh, served by a small
# HTTP server on 127.0.0.1 in a private network namespace (loopback only). apt and dpkg
# run chrooted in an overlay of this system's root (its own apt state, lists, cache and
# dpkg database; nothing reaches the real system), whose only apt source is the
# repository:
#
#   1. subscribe by hand (keyring and source from the repository's folder), install N;
#   2. publish N+1: apt-get update && apt-get upgrade installs N+1;
#   3. publish N+2, then alter InRelease after signing: apt refuses the repository,
#      N+2 is not offered and the upgrade leaves N+1;
#   4. sign the repository with key B: refused the same way;
#   5. sign it again with key A: the upgrade installs N+2;
#   6. remove: the keyring goes, the source is set aside (apt reads no source);
#      install again: the source is back as it was, without a question;
#      purge: no source, keyring or set-aside copy is left.
#
# Needs root (mount and network namespaces); exits 77 (skipped) without it.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
port=8642
url=http://127.0.0.1:$port/

if [ "${CUSPIRA_UPDATE_ROAD_INSIDE:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net true 2>/dev/null; then
    echo "update-road: skipped: needs root with mount and network namespaces"
    exit 77
  fi
  exec unshare --mount --net --fork -- env CUSPIRA_UPDATE_ROAD_INSIDE=1 sh "$0" "$@"
fi

# ---- Inside private mount and network namespaces -------------------------------------
started=$(date +%s)
step() { echo "update-road: [$(($(date +%s) - started)) s] $*"; }
fail() {
  echo "update-road: FAILED: $*" >&2
  exit 1
}
ip link set lo up
mount --make-rprivate /

work=$(mktemp -d /tmp/update-road.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  GNUPGHOME="$work/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true
  # Never through a mount that is still there (the copy's /dev is the system's own).
  if umount -R "$work/mnt" 2>/dev/null || ! grep -q " $work/" /proc/mounts; then
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The throwaway system: the root seen through an overlay whose changes live in memory.
mkdir -p "$work/mnt"
mount -t tmpfs -o size=4g tmpfs "$work/mnt"
mkdir -p "$work/mnt/upper" "$work/mnt/work" "$work/mnt/root"
sys=$work/mnt/root
if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$work/mnt/upper,workdir=$work/mnt/work" \
  "$sys"; then
  echo "update-road: skipped: no overlay file system over / here"
  exit 77
fi
mount -t proc proc "$sys/proc"
mount --rbind /dev "$sys/dev"
mount -t tmpfs tmpfs "$sys/tmp"
mount -t tmpfs tmpfs "$sys/run"
in_sys() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
rm -f "$sys/etc/apt/sources.list"
rm -rf "$sys/etc/apt/sources.list.d" "$sys/var/lib/apt/lists"
mkdir -p "$sys/etc/apt/sources.list.d" "$sys/var/lib/apt/lists/partial"
# The system's apt settings may name proxies or mirrors; the copy uses none of them, nor
# the hooks that refresh software centres' caches after each apt run, nor man-db's
# rebuild of its index on every installation (slow, and no part of the road).
rm -f "$sys"/etc/apt/apt.conf.d/*proxy* "$sys"/etc/apt/apt.conf.d/*packagekit* \
  "$sys"/etc/apt/apt.conf.d/*appstream* \
  "$sys/var/lib/man-db/auto-update"

pkg_state() { in_sys dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$1" 2>/dev/null || true; }
values=$build/packaging/production/values.cmake
pkg=$(sed -n 's/^set(PKG_PACKAGE "\(.*\)")$/\1/p' "$values")
version=$(sed -n 's/^set(PKG_VERSION "\(.*\)")$/\1/p' "$values")
revision=$(sed -n 's/^set(PKG_REVISION "\(.*\)")$/\1/p' "$values")
[ -n "$pkg" ] && [ -n "$version" ] && [ -n "$revision" ] || fail "no package values in $values"
case "$(pkg_state "$pkg")" in
  ii*) in_sys dpkg --purge "$pkg" >/dev/null ;;
esac
source_file=/etc/apt/sources.list.d/$pkg.sources
keyring=/usr/share/keyrings/$pkg-archive-keyring.gpg

# ---- Keys and packages ---------------------------------------------------------------
GNUPGHOME=$work/gnupg
export GNUPGHOME
mkdir -m 700 "$GNUPGHOME"
for who in a b; do
  gpg --batch --quiet --passphrase '' --quick-gen-key "Update road key $who <$who@example.invalid>" \
    ed25519 sign never 2>/dev/null
done
fpr_of() {
  gpg --batch --with-colons --list-secret-keys "$1@example.invalid" 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }'
}
key_a=$(fpr_of a)
key_b=$(fpr_of b)
gpg --batch --armor --export "$key_a" >"$work/a.asc"

# Revision r of the built program, subscribing to the loopback repository, made as the
# build makes its .deb (Generate.cmake, make-deb.sh); prints the .deb's path.
make_package() {
  r=$1
  mkdir -p "$work/gen-$r" "$work/deb-$r"
  sed "s/^set(PKG_REVISION .*/set(PKG_REVISION \"$r\")/" "$values" >"$work/gen-$r/values.cmake"
  cmake -DVALUES="$work/gen-$r/values.cmake" -DEXEC=cuspira-desktop -DSOURCE_ROOT="$src" \
    -DOUT="$work/gen-$r" -DAPT_URL="$url" -DAPT_KEY="$work/a.asc" \
    -P "$src/packaging/Generate.cmake" >/dev/null
  "$src/packaging/make-deb.sh" "$build" "$work/gen-$r" "$work/deb-$r" >/dev/null
  cat "$work/deb-$r/deb-path"
}
r1=$revision
r2=$((revision + 1))
r3=$((revision + 2))
step "building $pkg $version-$r1, -$r2 and -$r3 subscribing to $url"
deb1=$(make_package "$r1")
deb2=$(make_package "$r2")
deb3=$(make_package "$r3")
v1=$version-$r1
v2=$version-$r2
v3=$version-$r3

# ---- The repository, on loopback ----------------------------------------------------
repo=$work/repo
publish() { "$src/scripts/publish-repo.sh" --key "$key_a" "$repo" "$@" >/dev/null; }
publish "$deb1"
python3 -m http.server --bind 127.0.0.1 --directory "$repo/public" "$port" \
  >"$work/server.log" 2>&1 &
server_pid=$!
tries=0
until python3 -c "import urllib.request; urllib.request.urlopen('$url')" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || fail "the repository server did not start: $(cat "$work/server.log")"
  sleep 0.1
done
dist=$(ls "$repo/public/dists")

# apt-get update in the copy; every warning is an error. Its output goes to $work/update.
update() { in_sys apt-get -q --error-on=any update >"$work/update" 2>&1; }
candidate() { in_sys apt-cache policy "$pkg" | sed -n 's/^ *Candidate: //p'; }

# ---- 1. Subscribe, install N ----------------------------------------------------------
step "1. subscribing by hand and installing $v1 from the repository"
cp "$repo/public/$pkg-archive-keyring.gpg" "$sys$keyring"
cp "$repo/public/$pkg.sources" "$sys$source_file"
update || fail "apt-get update: $(cat "$work/update")"
in_sys apt-get -q -y install "$pkg" >"$work/install" 2>&1 || fail "install: $(cat "$work/install")"
[ "$(pkg_state "$pkg")" = "ii $v1" ] || fail "installed: $(pkg_state "$pkg"), expected $v1"
in_sys dpkg-query -W -f='${Conffiles}\n' "$pkg" | grep -q " $source_file " ||
  fail "$source_file is not a conffile of $pkg"
grep -q "^Signed-By: $keyring\$" "$sys$source_file" || fail "the source names no Signed-By keyring"
cmp -s "$sys$keyring" "$repo/public/$pkg-archive-keyring.gpg" || fail "the keyring differs"

# ---- 2. N+1 by apt-get upgrade --------------------------------------------------------
step "2. publishing $v2: apt-get update && apt-get upgrade"
publish "$deb2"
update || fail "apt-get update: $(cat "$work/update")"
in_sys apt-get -q -y upgrade >"$work/upgrade" 2>&1 || fail "upgrade: $(cat "$work/upgrade")"
[ "$(pkg_state "$pkg")" = "ii $v2" ] || fail "after the upgrade: $(pkg_state "$pkg"), expected $v2"

# ---- 3. Metadata altered after signing ---------------------------------------------
step "3. publishing $v3, then altering InRelease after signing: refused"
publish "$deb3"
good=$work/good-dists
cp -a "$repo/public/dists/$dist" "$good"
# One more space in the signed text: the content is the same to a reader, not to gpgv.
sed -i '0,/^Label: /s/^Label: /Label:  /' "$repo/public/dists/$dist/InRelease"
cmp -s "$good/InRelease" "$repo/public/dists/$dist/InRelease" && fail "InRelease was not altered"
if update; then fail "apt-get update accepted an altered InRelease: $(cat "$work/update")"; fi
grep -q "BADSIG\|signature" "$work/update" || fail "no signature error: $(cat "$work/update")"
step "   apt: $(grep -m 1 "BADSIG\|signature" "$work/update")"
[ "$(candidate)" = "$v2" ] || fail "after the altered InRelease the candidate is $(candidate)"
in_sys apt-get -q -y upgrade >"$work/upgrade" 2>&1 || true
[ "$(pkg_state "$pkg")" = "ii $v2" ] || fail "altered metadata brought $(pkg_state "$pkg")"

# ---- 4. Signed with another key ------------------------------------------------------
step "4. the same metadata signed with another key: refused"
rm -rf "${repo:?}/public/dists/$dist"
cp -a "$good" "$repo/public/dists/$dist"
rm "$repo/public/dists/$dist/InRelease" "$repo/public/dists/$dist/Release.gpg"
gpg --batch --quiet --local-user "$key_b" --clearsign \
  --output "$repo/public/dists/$dist/InRelease" "$repo/public/dists/$dist/Release"
gpg --batch --quiet --local-user "$key_b" --armor --detach-sign \
  --output "$repo/public/dists/$dist/Release.gpg" "$repo/public/dists/$dist/Release"
if update; then fail "apt-get update accepted another key's signature: $(cat "$work/update")"; fi
grep -q "NO_PUBKEY\|not signed\|signature" "$work/update" ||
  fail "no signature error: $(cat "$work/update")"
step "   apt: $(grep -m 1 "NO_PUBKEY\|not signed\|signature" "$work/update")"
[ "$(candidate)" = "$v2" ] || fail "after the foreign signature the candidate is $(candidate)"
in_sys apt-get -q -y upgrade >"$work/upgrade" 2>&1 || true
[ "$(pkg_state "$pkg")" = "ii $v2" ] || fail "foreign-signed metadata brought $(pkg_state "$pkg")"

# ---- 5. Signed again with the right key ---------------------------------------------
step "5. signed again with the repository's key: the upgrade installs $v3"
publish
update || fail "apt-get update: $(cat "$work/update")"
[ "$(candidate)" = "$v3" ] || fail "candidate $(candidate), expected $v3"
in_sys apt-get -q -y upgrade >"$work/upgrade" 2>&1 || fail "upgrade: $(cat "$work/upgrade")"
[ "$(pkg_state "$pkg")" = "ii $v3" ] || fail "after the upgrade: $(pkg_state "$pkg"), expected $v3"

# ---- 6. Removal, installing again, purge ----------------------------------------------
step "6. remove, install again, purge: no stale source"
in_sys apt-get -q -y remove "$pkg" >"$work/remove" 2>&1 || fail "remove: $(cat "$work/remove")"
[ ! -e "$sys$keyring" ] || fail "the keyring stayed after the removal"
[ ! -e "$sys$source_file" ] || fail "the source stayed on after the removal"
[ -f "$sys$source_file.dpkg-remove" ] || fail "the removal did not set the source aside"
update || fail "apt-get update after the removal: $(cat "$work/update")"
grep -q "127.0.0.1" "$work/update" && fail "apt still reads the repository: $(cat "$work/update")"
cp "$deb3" "$sys/tmp/"
in_sys apt-get -q -y install "/tmp/$(basename "$deb3")" >"$work/install" 2>&1 ||
  fail "install again: $(cat "$work/install")"
grep -q "Configuration file" "$work/install" && fail "dpkg asked about the source: $(cat "$work/install")"
[ -f "$sys$source_file" ] && [ ! -e "$sys$source_file.dpkg-remove" ] ||
  fail "installing again did not put the source back"
cmp -s "$sys$source_file" "$repo/public/$pkg.sources" || fail "the source came back changed"
update || fail "apt-get update after installing again: $(cat "$work/update")"
in_sys apt-get -q -y purge "$pkg" >"$work/purge" 2>&1 || fail "purge: $(cat "$work/purge")"
for f in "$source_file" "$source_file.dpkg-remove" "$keyring"; do
  [ ! -e "$sys$f" ] || fail "$f is left after the purge"
done
[ -z "$(pkg_state "$pkg" | grep -v '^un')" ] || fail "after the purge: $(pkg_state "$pkg")"
# Also from the removed state straight to the purge.
in_sys apt-get -q -y install "/tmp/$(basename "$deb3")" >/dev/null 2>&1 || fail "install for purge"
in_sys apt-get -q -y remove "$pkg" >/dev/null 2>&1 || fail "remove before purge"
in_sys dpkg --purge "$pkg" >/dev/null 2>&1 || fail "purge after removal"
for f in "$source_file" "$source_file.dpkg-remove" "$keyring"; do
  [ ! -e "$sys$f" ] || fail "$f is left after removing, then purging"
done
step "all steps passed"
