#!/usr/bin/env bash
# The main job: builds the device node and the loopback dev panel, starts the panel, pairs a node
# with it in a temporary settings folder and runs the node with a throw-away home folder and work root. Open the printed page address to see
# the device, send it messages and watch what it answers. Ctrl-C stops both.
# `scripts/demo.sh desktop` instead starts the desktop shell (it needs an X display) with a
# throw-away settings folder and the dev panel as its default panel: pair it through its pairing
# page with the printed code, and the desktop starts the node itself.
set -euo pipefail
mode="${1:-node}"
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
targets=(velkarin-node velkarin-devpanel)
[ "$mode" = desktop ] && targets+=(velkarin-desktop)
cmake --build --preset default -j "$(nproc)" --target "${targets[@]}"

bin=build/default/bin
work=$(mktemp -d -t velkarin-demo-XXXXXX)
panel_pid=""
node_pid=""
cleanup() {
  # A desktop shell that is killed leaves its node behind: stop the node first.
  if [ "$mode" = desktop ] && [ -n "$node_pid" ] && [ -r "/proc/$node_pid/task/$node_pid/children" ]; then
    for child in $(cat "/proc/$node_pid/task/$node_pid/children"); do kill -KILL "$child" 2>/dev/null || true; done
  fi
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null && wait "$panel_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

"$bin/velkarin-devpanel" --port "${VELKARIN_DEMO_PORT:-0}" >"$work/panel.log" 2>&1 &
panel_pid=$!
for _ in $(seq 1 100); do
  ready=$(head -n 1 "$work/panel.log" 2>/dev/null || true)
  [ -n "$ready" ] && break
  sleep 0.1
done
[ -n "$ready" ] || { echo "the dev panel did not start:"; cat "$work/panel.log"; exit 1; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$ready" "$1"; }
url=$(field url)
code=$(field code)
page=$(field page)

if [ "$mode" = desktop ]; then
  [ -n "${DISPLAY:-}" ] || { echo "the desktop shell needs an X display (DISPLAY is not set)"; exit 1; }
  echo "Dev panel page: $page"
  echo "In the desktop window open \"Kodla bağla (gelişmiş)\", enter the server address $url"
  echo "and the code $code. Quit from the tray (Çıkış) or with Ctrl-C."
  XDG_CONFIG_HOME="$work/config" VELKARIN_DEFAULT_PANEL_URL="$url" "$bin/velkarin-desktop" &
  node_pid=$!
  wait "$node_pid"
  exit 0
fi

# The node gets a throw-away home folder (with one note the page's read_file template reads), so
# that device actions from the page never reach the real home folder.
export VELKARIN_NODE_CONFIG="$work/node.json"
export HOME="$work/home"
mkdir -p "$HOME"
printf 'Bu dosya demo için oluşturuldu; düğümün ev klasörü %s.\n' "$HOME" >"$HOME/notlar.txt"
"$bin/velkarin-node" pair --url "$url" --code "$code" --name "velkarin demo"
"$bin/velkarin-node" status || true
echo
echo "Dev panel page: $page"
echo "Node log follows (Ctrl-C stops the node and the panel)."
"$bin/velkarin-node" run --work-root "$work/work" &
node_pid=$!
wait "$node_pid"
