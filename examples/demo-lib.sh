# SPDX-License-Identifier: Apache-2.0
# What the demos share, sourced by them: a scratch directory that is removed at the end, and
# the simulated control (zemsim) started on a pseudo-terminal of its own and stopped at the
# end. Before sourcing, set demo_name (for messages and the scratch directory's name) and bin
# (the programs' directory).

# Ends the demo when one of the programs has not been built.
demo_require() {
    for program in "$@"; do
        if [ ! -x "$bin/$program" ]; then
            echo "$demo_name: $bin/$program is missing; build first (make build)" >&2
            exit 1
        fi
    done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/$demo_name.XXXXXX")
sim_pid=""
demo_cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap demo_cleanup EXIT
trap 'exit 1' INT TERM HUP

# Starts zemsim with the given arguments, its output beside it in the scratch directory, and
# sets `device` to its pseudo-terminal; ends the demo when it does not start.
demo_start_sim() {
    "$bin/zemsim" "$@" >"$scratch/zemsim.out" 2>"$scratch/zemsim.err" &
    sim_pid=$!
    device=""
    for _ in $(seq 50); do
        device=$(sed -n 's/^zemsim: listening on //p' "$scratch/zemsim.out")
        [ -n "$device" ] && break
        if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [ -z "$device" ]; then
        echo "$demo_name: the simulated control did not start:" >&2
        cat "$scratch/zemsim.err" >&2
        exit 1
    fi
}
