#!/usr/bin/env bash
# Builds the node and the relay benchmark (default preset) and runs it; arguments go to the
# benchmark (e.g. --mib 64 --runs 5). Prints the relay and pipe rates, their ratio, the node's
# memory under a slow panel, and one PASS or FAIL line per target; exits 1 when a target is missed.
# BENCH_CPUS pins the benchmark (panel, node and producer) to cores, e.g. BENCH_CPUS=4-7.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target velkarin-node bench_relay >/dev/null
source "$root/bench/machine.sh"
bench_machine_line
pin=$(bench_pin)
exec $pin "$root/build/default/bin/bench_relay" --node "$root/build/default/bin/velkarin-node" "$@"
