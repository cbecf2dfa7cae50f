#!/usr/bin/env bash
# Builds the egress proxy's download benchmark (default preset, benchmarks on) and runs it pinned to
# cores 6-7; arguments go to the benchmark (e.g. --mib 64 --runs 5). Prints the direct, plain and
# CONNECT rates, their ratios, the peak memory growth and one PASS or FAIL line per target; exits 1
# when a target is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target bench_proxy_download >/dev/null
exec taskset -c 6,7 "$root/build/default/bin/bench_proxy_download" "$@"
