#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds a program against it twice, once through
# find_package and once through pkg-config, then runs both; also checks that the programs and
# the manual page and the bash completion were installed.
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/veldwipe"
test -f "$prefix/share/man/man1/veldwipe.1"
"$prefix/bin/veldwipe" --version
test -x "$prefix/bin/zem"
test -f "$prefix/share/man/man1/zem.1"
"$prefix/bin/zem" --version
test -f "$prefix/share/bash-completion/completions/zem"
cmake -S "$here" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$prefix/consumer" > /dev/null
"$prefix/consumer/zem_consumer"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" c++ -std=c++20 -o "$prefix/consumer-pc" \
  "$here/consumer.cpp" $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs zem)
"$prefix/consumer-pc"
echo "install: programs, manual pages, find_package and pkg-config all work"
