#!/bin/sh
# Builds the fuzz targets (fuzz/) in a Clang tree of their own, with every library
# instrumented for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, then for
# each target:
#   1. runs every committed seed (fuzz/corpus/<target>/) and the generated deep-nesting
#      reproducers once, whole: a plain regression run;
#   2. fuzzes for FUZZ_SECONDS from the committed seeds with its dictionary (the
#      megabyte reproducers stay out: mutating them would slow every run to a crawl).
# Fails when any run finds something (crash, sanitizer report, leak, time-out, memory
# limit); the input that did it is kept in <build>/fuzz-artifacts/. New corpus entries go
# to a temporary folder: nothing is written into the repository.
#
#   scripts/fuzz.sh                                # every target, 60 s each
#   FUZZ_SECONDS=3600 FUZZ_JOBS=2 scripts/fuzz.sh  # a longer run, two processes a target
#   FUZZ_TARGETS="bridge_message_fuzzer" scripts/fuzz.sh
#   FUZZ_BUILD_DIR=out-fuzz scripts/fuzz.sh        # another build folder (default build-fuzz/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
fuzz_jobs=${FUZZ_JOBS:-1}
jobs=${JOBS:-$(nproc)}
targets=${FUZZ_TARGETS:-"url_fuzzer bridge_message_fuzzer bridge_scheme_fuzzer bridge_router_fuzzer deep_link_fuzzer"}

"$root/scripts/install-deps.sh"

# The Clang tree is shared with the sanitizer pass of the unit tests (scripts/sanitize-tests.sh).
"$root/scripts/configure-clang-tree.sh" "$build"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

# Text of `count` copies of `char`, without a newline.
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }

# The deep-nesting reproducers: a million nested arrays, as a message over the message
# transport, as an event payload over the scheme transport with the key, and both through
# the whole bridge. Generated here rather than kept as 1 MB files.
deep=1000000
key_field='"__CASEMENT_INVOKE_KEY__"'
app_key=0123456789abcdefghij
headers="Content-Type: application/json
Casement-Callback: 1
Casement-Error: 2
Casement-Invoke-Key: $app_key
Origin: https://app.cuspira.com"
nested() { repeat '[' $deep; repeat ']' $deep; }
message() { # key
  printf '{"cmd":"plugin:event|emit","callback":1,"error":2,"options":{},"payload":{"event":"x","payload":'
  nested
  printf '},%s:"%s"}' "$key_field" "$1"
}
scheme_emit() {
  printf 'POST\nipc://localhost/plugin%%3Aevent%%7Cemit\n%s\n\n{"event":"x","payload":' "$headers"
  nested
  printf '}'
}
for t in $targets; do mkdir -p "$work/seeds/$t" "$work/corpus/$t"; done
seed() { mkdir -p "$work/seeds/$1" && cat >"$work/seeds/$1/$2"; }
case " $targets " in *" bridge_message_fuzzer "*)
  message k | seed bridge_message_fuzzer deep-message
  repeat '[' $deep | seed bridge_message_fuzzer deep-unclosed ;;
esac
case " $targets " in *" bridge_scheme_fuzzer "*)
  scheme_emit | seed bridge_scheme_fuzzer deep-emit ;;
esac
case " $targets " in *" bridge_router_fuzzer "*)
  { printf 'message\n'; message $app_key; } | seed bridge_router_fuzzer deep-message
  scheme_emit | seed bridge_router_fuzzer deep-emit ;;
esac
case " $targets " in *" deep_link_fuzzer "*)
  nested | seed deep_link_fuzzer deep-payload ;;
esac

# Longest input the fuzzer may make: where JSON is read, room for nesting far past the
# depth limit (the fuzzer lengthens its inputs step by step up to this).
max_len() {
  case $1 in
    url_fuzzer) echo 4096 ;;
    *) echo 2200000 ;;
  esac
}
dict() {
  case $1 in
    url_fuzzer) echo "$root/fuzz/url.dict" ;;
    *) echo "$root/fuzz/bridge.dict" ;;
  esac
}

failed=""
for t in $targets; do
  bin=$build/fuzz/$t
  common="-rss_limit_mb=2048 -timeout=60 -artifact_prefix=$artifacts/$t-"
  echo "fuzz: $t: regression run over the seeds"
  # shellcheck disable=SC2086
  if ! "$bin" $common "$root/fuzz/corpus/$t"/* $(find "$work/seeds/$t" -type f) \
    >"$work/$t-regression.log" 2>&1; then
    tail -n 60 "$work/$t-regression.log"
    failed="$failed $t"
    continue
  fi
  echo "fuzz: $t: fuzzing for ${seconds}s"
  parallel=""
  if [ "$fuzz_jobs" -gt 1 ]; then parallel="-jobs=$fuzz_jobs -workers=$fuzz_jobs"; fi
  # shellcheck disable=SC2086
  if ! (cd "$work" && "$bin" $common $parallel -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -dict="$(dict "$t")" -print_final_stats=1 \
    "$work/corpus/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1); then
    tail -n 80 "$work/$t.log"
    for log in "$work"/fuzz-*.log; do [ -f "$log" ] && tail -n 40 "$log"; done
    failed="$failed $t"
    continue
  fi
  runs=$(grep -h '^stat::number_of_executed_units' "$work/$t.log" "$work"/fuzz-*.log 2>/dev/null |
    awk '{n += $2} END {print n + 0}')
  echo "fuzz: $t: $runs executions, no findings"
  rm -f "$work"/fuzz-*.log
done

if [ -n "$failed" ]; then
  echo "fuzz: findings in:$failed (inputs in $artifacts)"
  exit 1
fi
echo "fuzz: every target ran without findings"
