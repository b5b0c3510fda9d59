#!/bin/sh
# Configures the Clang tree that scripts/fuzz.sh and scripts/sanitize-tests.sh share
# (the folder given, build-fuzz/ by default): every library instrumented for libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, with the main-thread contracts checked
# (CUSPIRA_BUILD_FUZZ), the fuzz targets and the unit tests; no end-to-end build and no
# benchmarks. Each script then builds only the targets it runs, so the libraries are
# compiled once for both.
#
#   scripts/configure-clang-tree.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCUSPIRA_BUILD_FUZZ=ON -DCUSPIRA_BUILD_TESTS=ON -DCUSPIRA_BUILD_E2E=OFF \
  -DCUSPIRA_BUILD_BENCH=OFF
