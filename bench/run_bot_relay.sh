#!/usr/bin/env bash
# Builds the real bot relay benchmark (default preset, benchmarks on) and runs it: a Node.js bot with
# the bot runtime's playwright-core doing 2000 page.evaluate round trips against headless Chromium,
# straight to the browser server and through the node's relay, alternating runs. Arguments go to the
# benchmark (e.g. --round-trips 2000 --runs 5). Prints the machine line, the messages per second of
# each, their ratio and one PASS or FAIL line; exits 1 when the target is missed.
# BENCH_CPUS pins the benchmark (relay, bot and browser) to cores, e.g. BENCH_CPUS=4,5.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target bench_bot_relay >/dev/null
source "$root/bench/machine.sh"
bench_machine_line
pin=$(bench_pin)
exec $pin "$root/build/default/bin/bench_bot_relay" "$@"
