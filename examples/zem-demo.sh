#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs zem against the simulated control: zemsim on a pseudo-terminal with a scratch copy of
# the example file system (examples/control) and a screen of colour bands, then zem's ls, get,
# put, dump and backup, each shown with its command line. examples/ is never changed.
#
#   examples/zem-demo.sh            (after a build: make build)
#   BUILD_DIR=build-x examples/zem-demo.sh
#   ZEM_BIN=/path/to/bin examples/zem-demo.sh   (the programs' directory itself)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bin="${ZEM_BIN:-$top/${BUILD_DIR:-build}/bin}"
demo_name=zem-demo
. "$here/demo-lib.sh"
demo_require zem zemsim

cp -R "$here/control" "$scratch/root"
chmod u-w "$scratch/root/PLC/CYCLE.SYS"  # write-protected on the control

# The control's screen: 640 x 490 pixels, a grey value a colour number (0 to 31), here sixteen
# bands of 30 rows in the colours 0 to 15 and the rest in colour 7.
{
    printf 'P5\n640 490\n31\n'
    for colour in $(seq 0 15); do
        head -c $((640 * 30)) /dev/zero | tr '\0' "\\$(printf '%03o' "$colour")"
    done
    head -c $((640 * 10)) /dev/zero | tr '\0' '\007'
} >"$scratch/root/screen.pnm"

demo_start_sim --root "$scratch/root" --drive 'PLC:\' --log "$scratch/telegrams.log"

mkdir "$scratch/pc"
cd "$scratch/pc"
printf 'N10 G01 X10 Y20\nN20 G00 Z5\nN30 M30\n' >PART1.H
export ZEM_COM1="$device"

status=0
run() {
    echo "\$ $*"
    "$@" || { status=$?; echo "(exit code $status)"; }
    echo
}

echo "Simulated control on $device (ZEM_COM1), its current directory PLC:\\"
echo
run "$bin/zem" ls 'PLC:\'
run "$bin/zem" ls --json 'NC:\'
run "$bin/zem" get 'PLC:\CYCLE.SYS'
run "$bin/zem" put --text PART1.H 'NC:\'
run "$bin/zem" ls 'NC:\'
run "$bin/zem" dump screen.png
run "$bin/zem" backup --drive NC backup
echo "Files on the PC now:"
find . -type f | sed 's|^\./||' | sort | sed 's/^/    /'
echo "The backup's manifest:"
sed 's/^/    /' backup/MANIFEST.tsv
exit "$status"
