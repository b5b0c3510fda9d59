#!/bin/sh
# The unit tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer with
# the main-thread contracts checked: builds the unit-test programs that need no display,
# session bus or JavaScript engine (target cuspira_unit_tests; tests/CMakeLists.txt) in
# the Clang tree the fuzz targets use (build-fuzz/, see scripts/configure-clang-tree.sh;
# its libraries are already built when scripts/fuzz.sh ran first) and runs each program
# once, whole, as listed in <build>/unit-test-programs.txt. Any sanitizer report, broken
# thread contract or failing test fails the script, which then shows the end of that
# program's output; every program's output is kept in <build>/sanitize-logs/.
#
#   scripts/sanitize-tests.sh                          # build-fuzz/
#   FUZZ_BUILD_DIR=out-fuzz scripts/sanitize-tests.sh  # another build folder
#   GTEST_FILTER='Wpt*' scripts/sanitize-tests.sh      # some tests only
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"
"$root/scripts/configure-clang-tree.sh" "$build"
cmake --build "$build" -j "$jobs" --target cuspira_unit_tests

# Leaks are findings too; undefined behaviour already aborts (the tree is built with
# -fno-sanitize-recover=all) and prints its stack.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export ASAN_OPTIONS UBSAN_OPTIONS

logs=$build/sanitize-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=""
while IFS= read -r program; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  start=$(date +%s)
  # From its own folder, as ctest runs it.
  if (cd "$(dirname "$program")" && "$program") >"$logs/$name.log" 2>&1; then
    tests=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\.$/\1/p' "$logs/$name.log" | tail -n 1)
    echo "sanitize: $name: passed, ${tests:-?} tests ($(($(date +%s) - start)) s)"
  else
    tail -n 80 "$logs/$name.log"
    echo "sanitize: $name: FAILED (whole output in $logs/$name.log)"
    failed="$failed $name"
  fi
done <"$build/unit-test-programs.txt"

if [ -n "$failed" ]; then
  echo "sanitize: failures in:$failed"
  exit 1
fi
echo "sanitize: every unit-test program passed under the sanitizers"
