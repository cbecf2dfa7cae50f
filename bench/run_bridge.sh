#!/usr/bin/env bash
# Builds and runs the desktop bridge benchmarks (default preset):
#   - /health: requests per second against a minimal Asio server in the same run (at least 1/2),
#     200 concurrent connections answered, memory flat;
#   - /screenshot of a 1920 × 1080 Xvfb screen: whole request at most 1.5 × the capture step alone.
# Exit status: 0 when every target is met, 1 when one is missed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default -DVELKARIN_BENCH=ON >/dev/null
cmake --build --preset default -j"$(nproc)" --target bench_bridge bench_bridge_screenshot
bin="$root/build/default/bin"

status=0
"$bin/bench_bridge" || status=1

# A private Xvfb: it picks a free display and writes its number when it is ready.
number_file="$(mktemp)"
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$number_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 300); do
    [[ -s "$number_file" ]] && break
    sleep 0.1
done
DISPLAY=":$(tr -d '[:space:]' <"$number_file")" "$bin/bench_bridge_screenshot" || status=1
exit "$status"
