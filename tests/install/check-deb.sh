#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package of a build directory with CPack and checks it as a user would get
# it: its file list (dpkg-deb -c) holds the programs, manual pages, library, headers, package
# config, pkg-config files and licence; its declared dependencies name libpng; unpacked into a
# scratch directory (dpkg-deb -x), its programs run. Where Debian's lintian is installed it
# checks the package too: its errors fail the check, its warnings are shown.
#
#   tests/install/check-deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "deb: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(find "$scratch/out" -maxdepth 1 -name 'zem_*.deb')
[ -f "$deb" ] || fail "cpack made no zem_*.deb"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$scratch/files"
for path in /usr/bin/veldwipe /usr/bin/zem /usr/bin/zemsim \
            /usr/share/man/man1/veldwipe.1.gz /usr/share/man/man1/zem.1.gz \
            /usr/share/man/man1/zemsim.1.gz /usr/share/doc/zem/copyright \
            /usr/share/doc/zem/LICENSE /usr/include/zem/remote/access.h \
            /usr/include/zem/png/img_png.h /usr/include/zem/zem_version.h; do
  grep -qx "$path" "$scratch/files" || fail "the package lacks $path"
done
for pattern in '/usr/lib/.*libzem_remote\.a' '/usr/lib/.*libzem_png\.a' \
               '/usr/lib/.*cmake/zem/zemConfig\.cmake' '/usr/lib/.*pkgconfig/zem\.pc' \
               '/usr/lib/.*pkgconfig/zem-png\.pc'; do
  grep -qx "$pattern" "$scratch/files" || fail "the package lacks $pattern"
done
if grep -q '/internal\.h$' "$scratch/files"; then fail "the package holds internal headers"; fi
dpkg-deb -f "$deb" Depends | grep -q 'libpng' || fail "the package does not depend on libpng"

dpkg-deb -x "$deb" "$scratch/root"
version=$(dpkg-deb -f "$deb" Version)
for program in veldwipe zem zemsim; do
  shown=$("$scratch/root/usr/bin/$program" --version)
  [ "$shown" = "$program $version - ZEM serial tools" ] || fail "$program --version: $shown"
done

if command -v lintian > /dev/null; then
  # lintian warns that it runs as root; that is no finding about the package.
  lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' |
    tee "$scratch/lintian" || true
  if grep -q '^E: ' "$scratch/lintian"; then fail "lintian finds errors in the package"; fi
  echo "deb: lintian: $(grep -c "^[EWI]: " "$scratch/lintian" || true) findings, none an error"
else
  echo "deb: lintian is not installed; the package was not checked by it"
fi
echo "deb: $(basename "$deb"): $(wc -l < "$scratch/files") entries, the unpacked programs run"
