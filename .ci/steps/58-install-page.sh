#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package lines of docs/install.md, as they stand there: build the
# packages, install them, run the sample script, purge them. The purge line
# runs three times: with every package installed, after two were purged
# (some installed, some not) and with none installed. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
installed_here=0
cleanup() {
  [[ $installed_here -eq 0 ]] || purge_packages "${our_packages[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../lib/checks.sh
source .ci/lib/checks.sh
# shellcheck source=../lib/packages.sh
source .ci/lib/packages.sh
unset BUILD_DIR
export DEBIAN_FRONTEND=noninteractive
if [[ $(id -u) -ne 0 ]] && ! command -v sudo >/dev/null; then
  echo "skip  the install page's package lines need root or sudo"
  exit 0
fi

# The page's lines, in its order.
install_and_run() {
  export DEBFULLNAME="Your Name" DEBEMAIL=you@example.org
  scripts/package build/debs         # build/package holds the build; build/debs gets the .deb files
  as_root=$([ "$(id -u)" -eq 0 ] || echo sudo)
  $as_root apt-get install -y ./build/debs/*.deb
  tesmor-run /usr/share/doc/tesmor-tools/examples/hello.tesmor
}
purge() {
  as_root=$([ "$(id -u)" -eq 0 ] || echo sudo)
  ours="libtesmor1 libtesmor-grid1 libtesmor-dev libi-standin1 libi-standin-dev tesmor-tools python3-tesmor"
  $as_root apt-get purge -y $(dpkg-query -W -f='${db:Status-Status} ${Package}\n' $ours 2>/dev/null | awk '$1 != "not-installed" {print $2}')
}

sample_output() {
  local got
  got=$(install_and_run | tail -n 7)
  [[ "$got" == "$(sed -n 's/^#> \{0,1\}//p' examples/hello.tesmor)" ]] ||
    { echo "tesmor-run printed: $got"; return 1; }
}

already=$(packages_present "${our_packages[@]}" | xargs)
if [[ -n "$already" ]]; then
  check "none of our packages is installed before the check ($already)" false
else
  installed_here=1
  check "packages build and install, the sample runs" sample_output
  check "seven packages installed" bash -c "[[ \$(dpkg-query -W -f='\${db:Status-Status}\n' \
    ${our_packages[*]} | grep -c '^installed') -eq 7 ]]"
  check "purge with every package installed" purge
  check "none installed after the purge" no_packages_present "${our_packages[@]}"
  check "reinstall" bash -c 'as_root=$([ "$(id -u)" -eq 0 ] || echo sudo);
    $as_root apt-get install -y ./build/debs/*.deb'
  check "purge two of them alone" bash -c 'as_root=$([ "$(id -u)" -eq 0 ] || echo sudo);
    $as_root apt-get purge -y python3-tesmor tesmor-tools'
  check "purge with some packages not installed" purge
  check "none installed after the purge" no_packages_present "${our_packages[@]}"
  check "purge with none installed" purge
fi
echo "install page: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
