#!/usr/bin/env bash
# Builds the node and the relay benchmark (default preset) and runs it; arguments go to the
# benchmark (e.g. --mib 64 --runs 5). Prints the relay and pipe rates, their ratio, the node's
# memory under a slow panel, and one PASS or FAIL line per target; exits 1 when a target is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target velkarin-node bench_relay >/dev/null
exec "$root/build/default/bin/bench_relay" --node "$root/build/default/bin/velkarin-node" "$@"
