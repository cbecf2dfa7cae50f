#!/usr/bin/env bash
# The main job: builds velkarin-node and shows its status report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target velkarin-node
exec build/default/bin/velkarin-node status
