#!/usr/bin/env bash
# Builds the bot relay's protocol benchmark (default preset) and runs it pinned to two cores;
# arguments go to the benchmark (e.g. --calls 20000 --runs 5). Prints the direct and relayed call
# rates, their ratios and one PASS or FAIL line per measure; exits 1 when a target is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target bench_relay_protocol >/dev/null
exec taskset -c "${VELKARIN_BENCH_CPUS:-6,7}" "$root/build/default/bin/bench_relay_protocol" "$@"
