#!/usr/bin/env bash
# Builds the egress proxy's download benchmark (default preset, benchmarks on) and runs it;
# arguments go to the benchmark (e.g. --mib 64 --runs 5). Prints the direct, plain and CONNECT
# rates, their ratios, the peak memory growth and one PASS or FAIL line per target; exits 1 when a
# target is missed.
# The run has three busy parties (origin, proxy, client), each on a thread of its own, so it is
# pinned to three cores (BENCH_CPUS, default 5-7): on two, the proxied downloads would measure how
# the scheduler shares two cores among three threads rather than what the proxy costs. In use, the
# origin is another machine and costs this one nothing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target bench_proxy_download >/dev/null
export BENCH_CPUS=${BENCH_CPUS:-5-7}
source "$root/bench/machine.sh"
bench_machine_line
pin=$(bench_pin)
exec $pin "$root/build/default/bin/bench_proxy_download" "$@"
