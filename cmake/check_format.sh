#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks that every C++ source of the tree is laid out as .clang-format says; names the files
# that are not (clang-format -i FILE puts one right). Usage: check_format.sh CLANG_FORMAT SRCDIR
set -eu
clang_format=$1
cd "$2"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.h'
else
    # A source tree without its history: every source below it but the build trees.
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 -n 40 "$clang_format" --dry-run --Werror
