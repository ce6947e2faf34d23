#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every fuzz target of a build for a bounded time, on a scratch copy of its corpus.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-20}
# A fixed seed by default, so that the bounded run of `make test` explores the same inputs each
# time and a clean tree stays clean; 0 asks libFuzzer for a random one (the long runs).
seed=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
targets=("$build"/bin/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 0
fi
# Inputs that crash or hang a target are kept in the build directory, not the working tree.
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work=$(mktemp -d)
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/"; fi
  echo "fuzz: $name for ${seconds}s"
  "$target" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" 2>&1 | tail -n 5
  rm -rf "$work"
done
