#!/bin/sh
# The whole check: installs what is missing, configures a clean Release build directory
# (what packagers and users build) whose project code turns warnings into errors
# (CUSPIRA_WERROR), builds everything, builds the packages by their own targets and
# validates them (scripts/package.sh), makes a short run of every fuzz target
# (scripts/fuzz.sh, FUZZ_SECONDS each, 60 by default, in build-fuzz/), runs the unit tests
# under AddressSanitizer and UndefinedBehaviorSanitizer with the main-thread contracts
# checked in that same Clang tree (scripts/sanitize-tests.sh), then runs every test.
# With CUSPIRA_CLEAN_INSTALL_CHECK=1 it also installs the .deb on a fresh minimal Debian 12
# (scripts/check-clean-install.sh; downloads from Debian's mirror, some 8 minutes).
#
#   scripts/test.sh                 # build-test/
#   BUILD_DIR=out scripts/test.sh   # another directory
#   CUSPIRA_SANITIZE=address,undefined scripts/test.sh   # with sanitizers
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"

rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCUSPIRA_WERROR=ON \
  -DCUSPIRA_SANITIZE="${CUSPIRA_SANITIZE:-}"
cmake --build "$build" -j "$jobs"
"$root/scripts/package.sh" "$build"
if [ "${CUSPIRA_CLEAN_INSTALL_CHECK:-}" = 1 ]; then
  "$root/scripts/check-clean-install.sh" "$(cat "$build/packaging/deb/deb-path")"
fi
# The fuzz targets' short run and the sanitizer pass come before the tests, so that the
# tests' summary is the last thing the check prints. The sanitizer pass follows the fuzz
# run, whose build of the Clang tree's libraries it reuses.
"$root/scripts/fuzz.sh"
"$root/scripts/sanitize-tests.sh"
cd "$build"
ctest --output-on-failure -j "$jobs"
