#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), then the fuzz targets for a short run each.
# Usage: scripts/test.sh [--quick]   (--quick: normal build only)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)

# Benchmarks are not tests: CI does not build them (bench/*.sh build them when run).
run_preset() {
  local preset=$1
  cmake --preset "$preset" -DVELKARIN_BENCH=OFF >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

run_preset default
ctest --preset default -j "$jobs"
[ "${1:-}" = "--quick" ] && exit 0

run_preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --preset asan -j "$jobs"

run_preset fuzz
shopt -s nullglob
for fuzzer in build/fuzz/bin/fuzz_*; do
  name=$(basename "$fuzzer")
  dirs=(build/fuzz/work/"$name")
  [ -d "fuzz/corpus/${name#fuzz_}" ] && dirs+=("fuzz/corpus/${name#fuzz_}")
  mkdir -p "${dirs[0]}"
  echo "fuzz: $name for 30 s"
  "$fuzzer" -max_total_time=30 -timeout=5 -rss_limit_mb=2048 "${dirs[@]}" 2>&1 | tail -n 3
done
echo "all tests passed"
