#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), then the fuzz targets for a short run each.
# Usage: scripts/test.sh [--quick]   (--quick: normal build only)
#
# Output stays short while things pass: one line per step, and ctest's summary. A step that fails
# prints its whole log (also kept in build/logs/).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
logs=build/logs
mkdir -p "$logs"

# step <name> <command...>: runs the command with its output in build/logs/<name>.log.
step() {
  local name=$1
  shift
  local log="$logs/$name.log" start=$SECONDS
  if "$@" >"$log" 2>&1; then
    echo "$name: ok ($((SECONDS - start)) s)"
  else
    local status=$?
    echo "$name: FAILED (exit $status); its log ($log):"
    cat "$log"
    exit "$status"
  fi
}

# tests <preset> [environment...]: ctest with its closing summary shown.
tests() {
  local preset=$1
  shift
  local log="$logs/ctest-$preset.log" start=$SECONDS
  if env "$@" ctest --preset "$preset" -j "$jobs" >"$log" 2>&1; then
    echo "ctest-$preset: ok ($((SECONDS - start)) s)"
    grep -E 'tests passed|tests failed|Total Test time' "$log"
  else
    local status=$?
    echo "ctest-$preset: FAILED (exit $status); its log without the passed tests ($log):"
    grep -vE '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)' "$log"
    exit "$status"
  fi
}

# Benchmarks are not tests: CI does not build them (bench/*.sh build them when run). The test
# builds compile each target's sources in batches (a unity build): the heavy headers' templates are
# then instantiated once per batch instead of once per file, which more than halves a clean build.
build() {
  local preset=$1
  step "configure-$preset" cmake --preset "$preset" -DVELKARIN_BENCH=OFF -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
  step "build-$preset" cmake --build --preset "$preset" -j "$jobs"
}

step deps bash scripts/deps.sh

build default
tests default
[ "${1:-}" = "--quick" ] && exit 0

build asan
tests asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

build fuzz
shopt -s nullglob
for fuzzer in build/fuzz/bin/fuzz_*; do
  name=$(basename "$fuzzer")
  dirs=(build/fuzz/work/"$name")
  [ -d "fuzz/corpus/${name#fuzz_}" ] && dirs+=("fuzz/corpus/${name#fuzz_}")
  mkdir -p "${dirs[0]}"
  step "$name" "$fuzzer" -max_total_time=15 -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 "${dirs[@]}"
  grep -E '^Done [0-9]+ runs' "$logs/$name.log" | sed "s/^/  /"
done
echo "all tests passed"
