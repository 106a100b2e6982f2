# SPDX-License-Identifier: MIT
# Shared by the CI steps that install our Debian packages: their names, which
# of them dpkg knows, and their purge on the way out. Sets `as_root`: empty
# as root, sudo otherwise.
our_packages=(libtesmor1 libtesmor-grid1 libtesmor-dev libi-standin1 libi-standin-dev
  tesmor-tools python3-tesmor)
as_root=""
[[ $(id -u) -eq 0 ]] || as_root=sudo

# can_install_packages: true as root, or with sudo to become root.
can_install_packages() {
  [[ -z "$as_root" ]] || command -v sudo >/dev/null
}

# packages_present NAME...: prints, one a line, those of the named packages
# that dpkg knows in any state (installed, unpacked, half-installed,
# half-configured, config files left); nothing for the others.
packages_present() {
  [[ $# -gt 0 ]] || return 0
  { dpkg-query -W -f='${db:Status-Status} ${Package}\n' "$@" 2>/dev/null || true; } |
    awk '$1 != "not-installed" {print $2}'
}

# purge_packages NAME...: purges those of the named packages that dpkg knows
# in any state, quietly; nothing when it knows none. Fails if apt-get does.
purge_packages() {
  local present=()
  mapfile -t present < <(packages_present "$@")
  [[ ${#present[@]} -eq 0 ]] ||
    DEBIAN_FRONTEND=noninteractive $as_root apt-get purge -y -qq "${present[@]}" >/dev/null
}

# no_packages_present NAME...: true if dpkg knows none of the named packages
# in any state; otherwise says which it knows.
no_packages_present() {
  local left
  left=$(packages_present "$@")
  [[ -z "$left" ]] || { echo "still known to dpkg: ${left//$'\n'/ }"; return 1; }
}
