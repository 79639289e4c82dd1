# Sourced by the namespace round trips (SKIPPED set): a work folder, `pids` for the children
# (stopped last first at exit), and the logs of a failed run shown before the folder goes.
work=$(mktemp -d)
pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIPPED" ]; then
        for log in "$work"/*.log; do
            [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 40 "$log"; }
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
