#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes the screenshot of zem tui for the manual page and the README: zemsim with a scratch copy
# of the example file system (examples/control), zem tui in a tmux server of its own at 80 x 25,
# a file marked, the screen captured with its colours and drawn as SVG (and as PNG where
# rsvg-convert is installed).
#
#   docs/screenshots/zem-tui.sh          (after a build: make build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin="${ZEM_BIN:-$top/${BUILD_DIR:-build}/bin}"
demo_name=zem-tui-shot
. "$top/examples/demo-lib.sh"
demo_require zem zemsim
command -v tmux >/dev/null || { echo "$demo_name: tmux is needed" >&2; exit 1; }

cp -R "$top/examples/control" "$scratch/root"
chmod u-w "$scratch/root/PLC/CYCLE.SYS"  # write-protected on the control
mkdir "$scratch/root/PLC/OLD"
demo_start_sim --root "$scratch/root" --drive 'PLC:\'

pc="$scratch/job-4711"
mkdir -p "$pc/fixtures"
printf 'N10 G01 X10 Y20\nN20 G00 Z5\nN30 M30\n' >"$pc/PART1.H"
printf 'N10 G00 X0 Y0\nN20 M30\n' >"$pc/PART2.H"
head -c 5120 /dev/zero >"$pc/TOOLS.TAB"
touch -d '2026-03-05 14:07' "$pc"/* "$scratch/root"/*/*

socket="zem-tui-shot-$$"
tmux_() { tmux -L "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; demo_cleanup' EXIT
printf 'set -g status off\n' >"$scratch/tmux.conf"
tmux_ -f "$scratch/tmux.conf" new-session -d -s shot -x 80 -y 25 \
    "cd '$pc' && TZ=UTC0 '$bin/zem' --device '$device' tui"

wait_for() {
    for _ in $(seq 100); do
        tmux_ capture-pane -p -t shot | grep -qF "$1" && return 0
        sleep 0.1
    done
    echo "$demo_name: the screen did not show \"$1\"" >&2
    exit 1
}
wait_for "MAIN.PLC"
tmux_ send-keys -t shot Down Down Insert Up
wait_for "1 marked"
sleep 0.3
tmux_ capture-pane -p -e -N -t shot >"$scratch/capture"
tmux_ send-keys -t shot F10 y

/usr/bin/python3 "$here/capture_to_svg.py" 80 25 "$scratch/capture" "$here/zem-tui.svg"
echo "$demo_name: wrote $here/zem-tui.svg"
if command -v rsvg-convert >/dev/null; then
    rsvg-convert "$here/zem-tui.svg" -o "$here/zem-tui.png"
    echo "$demo_name: wrote $here/zem-tui.png"
fi
