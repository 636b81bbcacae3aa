# Sourced by the host tests: stopping a host they started through `timeout`,
# which leads its own process group, so that nothing it spawned outlives the
# test.

alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null; }

# TERM first; then KILL to the whole group, threads and helpers with it.
stop_group() {
    local pid=$1 i
    [[ -n $pid ]] || return 0
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < 30; i++)); do
            alive "$pid" || break
            sleep 0.1
        done
    fi
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
