#!/usr/bin/env bash
# Builds the device node and the connection benchmarks (default preset), runs them, and ends with a
# short summary against the targets:
#   - idle resident memory of a connected velkarin-node: at most 8 MiB (shown beside an idle Node.js);
#   - ping -> pong round trips per second: at least half the rate of a minimal Beast echo pair;
#   - browser_read through the node: at most 2 ms added at the median over a direct round trip to
#     the same stand-in extension.
# Exit status: 0 when all targets are met, 1 when one is missed, 2 when a benchmark could not run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default -j"$(nproc)" --target bench_connection_memory bench_connection_roundtrip \
  bench_connection_browser_read
bin="$root/build/default/bin"
source "$root/bench/machine.sh"
bench_machine_line
pin=$(bench_pin)

declare -a summary=()
status=0
run() {
    local name="$1"
    shift
    echo
    echo "== $name"
    local log
    log="$(mktemp)"
    local rc=0
    "$@" | tee "$log" || rc=$?
    local line
    line="$(grep '^RESULT ' "$log" | tail -n 1 || true)"
    rm -f "$log"
    if [[ -z "$line" ]]; then
        summary+=("ERROR $name (exit status $rc)")
        status=2
        return
    fi
    # "RESULT memory node_kib=… FAIL" -> "FAIL  memory node_kib=…"
    local verdict="${line##* }" figures="${line#RESULT }"
    summary+=("$verdict  ${figures% *}")
    if [[ "$verdict" != PASS && $status -eq 0 ]]; then status=1; fi
}

run "idle resident memory" $pin "$bin/bench_connection_memory"
run "ping/pong round trips" $pin "$bin/bench_connection_roundtrip"
run "browser_read through the node" $pin "$bin/bench_connection_browser_read"

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$status"
