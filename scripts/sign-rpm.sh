#!/bin/sh
# Signs RPM packages in place with an OpenPGP key, as rpm and dnf/zypper check them:
#
#   scripts/sign-rpm.sh --key KEY PACKAGE.rpm...
#
# KEY names the signing key in gpg's keyring (GNUPGHOME, or ~/.gnupg), best by its
# fingerprint; the release signs with the apt repository's key, whose public part
# (public/<package>-archive-keyring.gpg, or gpg --armor --export KEY) users import with
# rpm --import.
set -eu
if [ $# -lt 3 ] || [ "$1" != --key ]; then
  echo "usage: $0 --key KEY PACKAGE.rpm..." >&2
  exit 2
fi
key=$2
shift 2
if ! gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1; then
  echo "sign-rpm: gpg has no secret key $key" >&2
  exit 1
fi
rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $key" "$@" >/dev/null 2>&1 ||
  { echo "sign-rpm: rpmsign failed" >&2; exit 1; }
for rpm in "$@"; do
  if ! rpm -qp --qf '%{RSAHEADER:pgpsig}%{DSAHEADER:pgpsig}' "$rpm" 2>/dev/null | grep -q 'Key ID'; then
    echo "sign-rpm: $rpm carries no signature" >&2
    exit 1
  fi
  echo "sign-rpm: $rpm"
done
