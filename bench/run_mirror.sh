#!/usr/bin/env bash
# Builds the node and the mirror benchmark (default preset) and runs it; arguments go to the
# benchmark (e.g. --notes 20000 --rounds 3). Prints the listing against sha256sum, the worst ping
# during the listings, mirror_write_bin against base64 -d and the node's peak memory, with one
# PASS or FAIL line per target; exits 1 when a target is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target velkarin-node bench_connection_mirror >/dev/null
exec "$root/build/default/bin/bench_connection_mirror" --node "$root/build/default/bin/velkarin-node" "$@"
