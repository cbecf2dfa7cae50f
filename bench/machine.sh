# Sourced by the benchmark scripts: says where a figure was measured, and pins the benchmark to
# cores on request, so that figures from a busy machine can be told apart and repeated.
#
#   BENCH_CPUS=4-7 bench/run_relay.sh     runs the benchmark under `taskset -c 4-7`

# Prints "machine: <CPU model>, <N> cores, load average <1 min> <5 min> <15 min> at start[, pinned ...]".
bench_machine_line() {
    local model
    model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
    read -r load1 load5 load15 _ </proc/loadavg
    echo "machine: ${model:-unknown CPU}, $(nproc --all) cores, load average ${load1} ${load5} ${load15} at start${BENCH_CPUS:+, pinned to cores ${BENCH_CPUS}}"
}

# The command prefix that runs a benchmark on the cores of BENCH_CPUS (nothing when unset).
bench_pin() {
    if [ -n "${BENCH_CPUS:-}" ]; then
        command -v taskset >/dev/null || { echo "BENCH_CPUS needs taskset (util-linux)" >&2; return 1; }
        echo "taskset -c ${BENCH_CPUS}"
    fi
}
