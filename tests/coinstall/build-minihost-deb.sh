#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the minimal host library as a package of its own, libi1, that puts
# libi.so.1 into the system library folder as a real host's package would,
# and the check program linked with it (against the built file, so the
# package need not be installed yet).
# usage: build-minihost-deb.sh OUTDIR    (writes OUTDIR/libi1_*.deb and OUTDIR/coinstall_check)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:?usage: build-minihost-deb.sh OUTDIR}" && cd "$1" && pwd)
host_headers=$here/../../host
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
cc=${CC:-cc}
flags=(-std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I"$here" -I"$host_headers")

root=$out/libi1
rm -rf "$root"
mkdir -p "$root/DEBIAN" "$root/usr/lib/$multiarch" "$root/usr/share/doc/libi1"
"$cc" "${flags[@]}" -shared -fPIC -Wl,-soname,libi.so.1 -Wl,-z,now \
  "$here/minihost.c" -o "$root/usr/lib/$multiarch/libi.so.1"
"$cc" "${flags[@]}" "$here/coinstall_check.c" "$root/usr/lib/$multiarch/libi.so.1" \
  -ldl -o "$out/coinstall_check"
cat >"$root/DEBIAN/control" <<CONTROL
Package: libi1
Version: 1.0
Architecture: $arch
Maintainer: libtesmor co-installation check <nobody@example.org>
Section: libs
Priority: optional
Description: minimal script host library libi.so.1 (test only)
 Stands for a real host's own library in libtesmor's co-installation check.
CONTROL
echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
echo "Made for libtesmor's co-installation check; MIT licence." >"$root/usr/share/doc/libi1/copyright"
chmod 644 "$root/usr/lib/$multiarch/libi.so.1"
dpkg-deb --root-owner-group --build "$root" "$out/libi1_1.0_$arch.deb" >/dev/null
echo "$out/libi1_1.0_$arch.deb"
