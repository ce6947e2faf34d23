#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs VELDWIPE against the simulated control: zemsim on a pseudo-terminal with a scratch copy
# of the example file system (examples/control), and the usage text's erase command file,
# examples/DELLIST.ERA. You answer the question yourself. examples/ is never changed.
#
#   examples/demo.sh            (after a build; `make demo` builds and runs it)
#   BUILD_DIR=build-x examples/demo.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bin="$top/${BUILD_DIR:-build}/bin"
demo_name=demo
. "$here/demo-lib.sh"
demo_require veldwipe zemsim

# The code the simulated control wants before it lifts a file's write protection. The tool
# takes it from VELDWIPE_ACCESS_CODE; on a real control use the code of that control.
demo_access_code=40219

cp -R "$here/control" "$scratch/root"
chmod u-w "$scratch/root/PLC/CYCLE.SYS"  # protected on the control: the tool lifts it first

demo_start_sim --root "$scratch/root" --access-code "$demo_access_code" \
    --log "$scratch/telegrams.log" --once

echo "Simulated control on $device, with these files:"
(cd "$scratch/root" && find . -type f | sed 's|^\./||; s|/|:|' | sort | sed 's/^/    /')
echo "Running: veldwipe examples/DELLIST.ERA   (ZEM_COM1=$device)"
echo

status=0
(cd "$top" && ZEM_COM1="$device" VELDWIPE_ACCESS_CODE="$demo_access_code" \
    "$bin/veldwipe" examples/DELLIST.ERA) || status=$?

echo
echo "veldwipe ended with exit code $status. Files left on the control:"
(cd "$scratch/root" && find . -type f | sed 's|^\./||; s|/|:|' | sort | sed 's/^/    /')
echo "Telegrams that crossed the line:"
sed -n 's/^\(PC>CTL\|CTL>PC\) \([A-Z]_[A-Z][A-Z]\).*/    \1 \2/p' "$scratch/telegrams.log"
exit "$status"
