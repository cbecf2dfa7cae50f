#!/usr/bin/env bash
# Cost of the hook program: the median wall time of one run of the real velkarin-node as a coding
# CLI runs it before a tool call (a hook file with 120 panel rules plus the built-in ones, a 64 KiB
# file write on standard input), against the start-up of `node -e ""` measured in the same run.
# Prints both medians (over all runs), their ratio and a PASS or FAIL line for the target, a ratio
# of at most 0.1; exits 1 when the target is missed. ROUNDS (default 6) splits the RUNS (default 60)
# into rounds that measure both commands in turn.
#
#   bench/hook_program.sh [path of velkarin-node]     (default: builds build/default/bin/velkarin-node)
#
# Uses hyperfine (which subtracts its own shell's start-up) when installed, else a timed loop.
# NODE names the script runtime of the baseline (default: node on PATH); BENCH_CPUS pins both
# commands to cores, e.g. BENCH_CPUS=4-7.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/machine.sh"
if [ $# -eq 0 ]; then
    (cd "$root" && cmake --preset default -DVELKARIN_BENCH=ON >/dev/null &&
        cmake --build --preset default --target velkarin-node >/dev/null)
fi
bin=${1:-$root/build/default/bin/velkarin-node}
node_bin=${NODE:-node}
runs=${RUNS:-60}
rounds=${ROUNDS:-6}
[ -x "$bin" ] || { echo "velkarin-node not found at $bin (build it first)" >&2; exit 1; }
command -v "$node_bin" >/dev/null || { echo "$node_bin not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The hook file as the node writes it for a turn with 120 panel rules (standard profile), and a
# Write call of a 64 KiB TypeScript file that no rule blocks, so every file rule runs to its end.
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
rules = [
    {"id": "builtin-rm-rf", "name": "Kök veya ev dizini toplu silme engeli", "event": "bash", "action": "block",
     "conditions": [{"field": "command", "operator": "regex_match", "pattern": r"rm\s+-[a-z]*r[a-z]*f\s+(?:/|~|\.\.)"}],
     "message": "Kök, ev dizini veya üst klasörlere toplu `rm -rf` komutu güvenlik nedeniyle engellendi."},
    {"id": "builtin-git-no-verify", "name": "Git doğrulama atlama (--no-verify) engeli", "event": "bash",
     "action": "block",
     "conditions": [{"field": "command", "operator": "regex_match", "pattern": r"git\s+(?:commit|push)\b[^\n]*--no-verify\b"}],
     "message": "`--no-verify` ile git kancalarını atlamak yasaktır; mevcut doğrulama hatasını çöz."},
    {"id": "builtin-secret-write", "name": "Dosya yazımında açık API anahtarı engeli", "event": "file", "action": "block",
     "conditions": [{"field": "content", "operator": "regex_match",
                     "pattern": r"(?:sk-ant-[A-Za-z0-9_-]{20,}|ghp_[A-Za-z0-9]{20,}|AKIA[A-Z0-9]{16})"}],
     "message": "Dosya içeriğinde açık API/bulut anahtarı deseni tespit edildi; sırrı çıkarıp ortam değişkeni kullan."},
]
for i in range(120):
    if i % 2:
        conditions = [{"field": "command", "operator": "regex_match", "pattern": rf"deploy\s+--target\s+prod{i}\b"}]
        event = "bash"
    else:
        conditions = [{"field": "file_path", "operator": "ends_with", "pattern": ".ts"},
                      {"field": "content", "operator": "regex_match", "pattern": rf"\bforbidden{i}\s*\([^)]*secret"}]
        event = "file"
    rules.append({"id": f"panel-{i:03d}", "name": f"Panel kuralı {i}", "event": event,
                  "action": "block" if i % 3 else "warn", "conditions": conditions,
                  "message": f"Panel kuralı {i} bu çağrıyı durdurur."})
suppression = (r"@ts-(?:ignore|expect-error|nocheck)|eslint-disable(?:-next-line|-line)?|biome-ignore|"
               r"istanbul ignore|v8 ignore|#\s*noqa|#\s*type: ignore|#\s*pylint: disable=|#\s*pragma: no cover|"
               r"//\s*nolint|#\s*!?\[\s*allow\(")
config = {"velkarinHook": "hookify", "defaultPhase": "pre", "dryRun": False, "rules": rules,
          "suppressionSrc": suppression,
          "protectedBasenames": [".env", ".npmrc", "tsconfig.json"], "protectedSegments": ["/.ssh/", "/.git/config"]}
with open(f"{work}/hookify-pre", "w") as f:
    f.write(json.dumps(config, ensure_ascii=False, separators=(",", ":")) + "\n")
line = "export function total(items: Item[]): number { return items.reduce((s, i) => s + i.price, 0); }\n"
content = (line * (65536 // len(line) + 1))[:65536]
payload = {"session_id": "bench", "hook_event_name": "PreToolUse", "tool_name": "Write",
           "tool_input": {"file_path": "/work/src/app/total.ts", "content": content}}
with open(f"{work}/payload.json", "w") as f:
    json.dump(payload, f)
PY

# The hook must accept the call: a block or an unreadable hook file would measure the wrong path.
"$bin" "$work/hookify-pre" <"$work/payload.json" || { echo "hook program refused the benchmark call" >&2; exit 1; }

hook_cmd="'$bin' '$work/hookify-pre' < '$work/payload.json'"
node_cmd="'$node_bin' -e ''"

median_ms_loop() {  # median of $runs timed runs of "$1" in milliseconds
    local times=() start end
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        $pin bash -c "$1" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(( end - start )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.3f", m/1e6}'
}

bench_machine_line
pin=$(bench_pin)
if command -v hyperfine >/dev/null; then
    # Rounds of both commands in turn, so that a change in the machine's load between the two
    # measurements moves both; the ratio is the median of the rounds' ratios.
    for round in $(seq "$rounds"); do
        $pin hyperfine --warmup 2 --runs "$(( (runs + rounds - 1) / rounds ))" --style basic \
            --export-json "$work/round$round.json" -n hook "$hook_cmd" -n node "$node_cmd" >&2
    done
    read -r hook_ms node_ms ratio < <(python3 -c '
import json, statistics, sys
hook, node, ratios = [], [], []
for path in sys.argv[1:]:
    r = {x["command"]: x["times"] for x in json.load(open(path))["results"]}
    hook += r["hook"]
    node += r["node"]
    ratios.append(statistics.median(r["hook"]) / statistics.median(r["node"]))
print("%.3f %.3f %.3f" % (statistics.median(hook) * 1000, statistics.median(node) * 1000, statistics.median(ratios)))' "$work"/round*.json)
    method="hyperfine, shell start-up subtracted, median of ${rounds} rounds' ratios"
else
    hook_ms=$(median_ms_loop "$hook_cmd")
    node_ms=$(median_ms_loop "$node_cmd")
    ratio=$(awk -v h="$hook_ms" -v n="$node_ms" 'BEGIN { printf "%.3f", h / n }')
    method="timed loop, includes bash start-up in both"
fi

echo "hook program (120 rules, 64 KiB payload): median ${hook_ms} ms"
echo "node -e \"\" start-up:                      median ${node_ms} ms"
echo "ratio: ${ratio} (target <= 0.100; ${method}, ${runs} runs)"
if awk -v r="$ratio" 'BEGIN { exit !(r <= 0.1) }'; then
    echo "PASS hook program: ${ratio} of Node.js start-up"
else
    echo "FAIL hook program: ${ratio} of Node.js start-up"
    exit 1
fi
