#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs a build into a scratch prefix and checks what a user gets: the programs with their
# version and manual pages, the bash completion, the licence, only the public headers (each one compiles on its own
# against the install), the archives the README names and no others, and a program built
# against the library and its PNG writer twice, through find_package and through pkg-config.
#
#   tests/install/check.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" > /dev/null
# lib/ or, for a build configured for /usr, Debian's lib/<triplet>/.
libdir=$(dirname "$(find "$prefix" -name zem.pc -path '*/pkgconfig/*')")/..
[ -f "$libdir/pkgconfig/zem.pc" ] || fail "no pkg-config file zem.pc installed"
version=$(sed -n 's/^#define ZEM_VERSION "\(.*\)"$/\1/p' "$prefix/include/zem/zem_version.h")
[ -n "$version" ] || fail "include/zem/zem_version.h holds no version"

for program in veldwipe zem zemsim; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
  [ -f "$prefix/share/man/man1/$program.1.gz" ] || fail "the manual page $program.1.gz is missing"
  shown=$("$prefix/bin/$program" --version)
  [ "$shown" = "$program $version - ZEM serial tools" ] || fail "$program --version: $shown"
done
cmp -s "$top/LICENSE" "$prefix/share/doc/zem/LICENSE" || fail "share/doc/zem/LICENSE is missing"

# Headers: none of the tree's private ones, and each installed one complete in itself.
for private in link/internal.h local/internal.h platform/fake_keyboard.h \
               platform/serial_memory.h platform/virtual_clock.h serial/com.h \
               serial/port_table.h; do
  [ ! -e "$prefix/include/zem/$private" ] || fail "the private header $private is installed"
done
headers=$(cd "$prefix/include/zem" && find . -name '*.h' | sed 's|^\./||' | sort)
[ -n "$headers" ] || fail "no headers installed"
for header in $headers; do
  echo "#include \"$header\"" |
    c++ -std=c++20 -fsyntax-only -I"$prefix/include/zem" -x c++ - ||
    fail "the installed header $header does not compile on its own"
done

# The README's list of installed archives is the install's.
installed=$(cd "$libdir" && ls -1 libzem_*.a | sort)
named=$(grep -o 'libzem_[a-z0-9_]*\.a' "$top/README.md" | sort -u)
[ "$installed" = "$named" ] ||
  fail "the README names the archives $(echo $named), the install has $(echo $installed)"

# The systemd unit of zem serve, its ExecStart pointing into the prefix.
unit=$(find "$prefix" -name 'zem-serve@.service')
[ -n "$unit" ] || fail "the unit zem-serve@.service is missing"
grep -q "^ExecStart=$prefix/bin/zem --machine %i serve\$" "$unit" ||
  fail "the unit's ExecStart does not run $prefix/bin/zem"

# The shell completion of zem, where bash-completion looks.
[ -f "$prefix/share/bash-completion/completions/zem" ] || fail "the bash completion of zem is missing"
cmake -S "$here" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$prefix/consumer" > /dev/null
"$prefix/consumer/zem_consumer"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion zem-png)" = "$version" ] || fail "pkg-config zem-png: no version"
c++ -std=c++20 -o "$prefix/consumer-pc" "$here/consumer.cpp" \
  $(pkg-config --cflags --libs zem-png)
"$prefix/consumer-pc"
echo "install: programs $version, manual pages, public headers, archives as the README says," \
  "find_package and pkg-config with the PNG writer all work"
