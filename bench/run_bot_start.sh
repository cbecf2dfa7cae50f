#!/usr/bin/env bash
# Builds the bot run start benchmark (default preset, benchmarks on) and runs it: a real bot run
# (proxy, browser server, relay, runner) to the bot's first log line against Playwright starting the
# same Chromium straight to a ready page. Arguments go to the benchmark (e.g. --runs 7). Prints the
# machine line, the medians, the ratio and PASS or FAIL; exits 1 when the target is missed.
# BENCH_CPUS pins the benchmark (and the processes it starts) to cores, e.g. BENCH_CPUS=6,7.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target bench_run_bot_start >/dev/null
source "$root/bench/machine.sh"
bench_machine_line
pin=$(bench_pin)
exec $pin "$root/build/default/bin/bench_run_bot_start" --baseline "$root/bench/run_bot_start_baseline.mjs" "$@"
