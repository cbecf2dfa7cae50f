#!/usr/bin/env bash
# Builds the bot relay's protocol benchmark (default preset) and runs it; arguments go to the
# benchmark (e.g. --calls 20000 --runs 5). Prints the machine line, the direct, relayed and
# forwarded call rates, their ratios and the relay's own time per call. A diagnostic without a
# target: the relay's target is measured with a real browser by run_bot_relay.sh.
# BENCH_CPUS pins the benchmark (client, relay and stand-in server) to cores, e.g. BENCH_CPUS=4,5.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default --target bench_relay_protocol >/dev/null
source "$root/bench/machine.sh"
bench_machine_line
pin=$(bench_pin)
exec $pin "$root/build/default/bin/bench_relay_protocol" "$@"
