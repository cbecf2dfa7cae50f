#!/usr/bin/env bash
# Builds the node and the terminal benchmark (default preset) and runs it; arguments go to the
# benchmark (e.g. --mib 64 --runs 1 --keys 1000 --slow-seconds 10). Prints a shell's 256 MiB flood
# reaching the panel as term_out against reading it from a raw pseudo-terminal, the median keystroke
# echo through the node against a raw pseudo-terminal pair, and the node's peak memory while a slow
# panel holds back a flooding shell, with one PASS or FAIL line per target; exits 1 when a target
# is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target velkarin-node bench_connection_terminal >/dev/null
exec "$root/build/default/bin/bench_connection_terminal" --node "$root/build/default/bin/velkarin-node" "$@"
