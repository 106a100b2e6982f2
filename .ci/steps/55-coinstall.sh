#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Co-installation check: a minimal host library with the SONAME libi.so.1
# (tests/coinstall), packaged as libi1 and installed first into the system
# library folder as a real host's package would be; then all of our packages
# beside it. No file may clash, the minimal host's program must load our
# module against the minimal host, and our tesmor-run and consumer programs
# must keep working with the stand-in. Purges everything it installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
export DEBIAN_FRONTEND=noninteractive
installed=0
cleanup() {
  [[ $installed -eq 0 ]] || purge_packages libi1 "${our_packages[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../lib/checks.sh
source .ci/lib/checks.sh
# shellcheck source=../lib/packages.sh
source .ci/lib/packages.sh
owner_is() { # FILE PACKAGE
  local owner
  owner=$(dpkg -S "$1")
  echo "$owner"
  [[ "${owner%%:*}" == "$2" ]]
}

for p in $(packages_present libi1 "${our_packages[@]}"); do
  echo "coinstall: $p is installed already; purge it first" >&2
  exit 1
done
if ! can_install_packages; then
  echo "coinstall: skipped, installing packages needs root or sudo"
  exit 0
fi

check "our packages build" env BUILD_DIR="$work/package-build" scripts/package "$work/debs"
check "the minimal host's package and program build" \
  tests/coinstall/build-minihost-deb.sh "$work/minihost"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
system_libi=/usr/lib/$multiarch/libi.so.1

installed=1
check "the minimal host installs first" \
  $as_root apt-get install -y -qq --no-install-recommends "$work"/minihost/libi1_*.deb
check "all our packages install beside it" \
  $as_root apt-get install -y -qq --no-install-recommends "$work"/debs/*.deb
check "the system's libi.so.1 is still the minimal host's" owner_is "$system_libi" libi1
check "the stand-in's libi.so.1 is ours, in its private folder" \
  owner_is "/usr/lib/$multiarch/tesmor/libi.so.1" libi-standin1
check "the minimal host's program loads our module against the minimal host" \
  "$work/minihost/coinstall_check"
"$work/minihost/coinstall_check" 2>&1 | sed 's/^/      /' || true
check "tesmor-run still runs with the stand-in" \
  bash -c "[[ \$(tesmor-run - <<<'tesmor.getsect(45, -80, 75, 2)') == 17 ]]"
check "tesmor-run loads the stand-in, not the system's libi.so.1" \
  bash -c "ldd /usr/bin/tesmor-run | grep -F '/tesmor/libi.so.1'"
check "consumer programs still build and run against /usr" bash -c "
  tests/consumer/build-with-pkg-config.sh '$work/consumer' &&
  for p in consumer_c consumer_cpp grid_c kernels_c standin_c; do '$work/consumer/'\$p || exit; done"

purge_packages libi1 "${our_packages[@]}"
check "everything is purged" no_packages_present libi1 "${our_packages[@]}"
check "the system's libi.so.1 is gone with its package" test ! -e "$system_libi"
installed=0

echo "coinstall: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
