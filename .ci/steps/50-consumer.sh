#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Consumer check. Installs libtesmor into a temporary prefix, once whole and
# once with the stand-in host and tesmor-run only, and builds and runs the
# programs of tests/consumer against each tree: the module's, the grid
# library's and the kernels' C programs (and the module's C++ one) built
# three ways, by find_package in a C-only project, by find_package in a C
# and C++ project, and by cc with pkg-config, each program checked by what
# it prints. Then builds the Debian packages (scripts/package fails on any
# lintian error or warning), installs them all, repeats the checks against
# /usr, does the same with the stand-in's packages alone, and purges every
# package it installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
version=$(sed -n 's/^project(tesmor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
cleanup() {
  [[ ${packages_installed:-0} -eq 0 ]] || purge_packages "${our_packages[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../lib/checks.sh
source .ci/lib/checks.sh
# shellcheck source=../lib/packages.sh
source .ci/lib/packages.sh
# fails NAME COMMAND...: the command must fail.
fails() {
  local name=$1
  shift
  check "$name" bash -c '! "$@"' _ "$@"
}

cmake_build() { # PREFIX OUTDIR [CMAKE ARGS]
  local prefix=$1 out=$2
  shift 2
  cmake -S tests/consumer -B "$out" -DCMAKE_PREFIX_PATH="$prefix" "$@" && cmake --build "$out"
}

expect_output() { # WANT COMMAND...
  local want=$1
  shift
  local got
  got=$("$@")
  [[ "$got" == "$want" ]] || { echo "expected '$want', got '$got'"; return 1; }
}

# An unknown component fails find_package with a message that names it.
names_unknown_component() { # PREFIX OUTDIR
  local status=0 output
  output=$(cmake -S tests/consumer -B "$2" -DCMAKE_PREFIX_PATH="$1" \
    -DCONSUMER_COMPONENTS="module;nosuch" 2>&1) || status=$?
  [[ $status -ne 0 && "$output" == *"no component 'nosuch'"* ]] ||
    { echo "status $status: $output"; return 1; }
}

# The sample script prints what its "#>" lines say.
sample_runs() { # TESMOR-RUN SCRIPT
  local got
  got=$("$1" "$2")
  [[ "$got" == "$(sed -n 's/^#> \{0,1\}//p' "$2")" ]] || { echo "printed: $got"; return 1; }
}

# The one line tesmor-run gives without a module, naming -m.
says_how_to_give_a_module() {
  local status=0 message
  message=$("$1" - 2>&1 <<<'tesmor.getsect(45, -80, 75, 2)') || status=$?
  echo "status $status: $message"
  [[ $status -eq 2 && $(wc -l <<<"$message") -eq 1 && "$message" == *"-m FILE"* ]]
}

# Installed binaries may only look beside themselves ($ORIGIN).
no_foreign_runpath() {
  local f bad=0
  while IFS= read -r f; do
    # shellcheck disable=SC2016  # a literal $ORIGIN
    if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN[^:]*\]$'; then
      echo "$f"
      bad=1
    fi
  done < <(find "$@" -type f \( -name '*.so*' -o -path '*/bin/*' \))
  return $bad
}

# full NAME PREFIX: everything installed at PREFIX. The consumer matrix:
# each way of building (C-only find_package, C and C++ find_package,
# pkg-config with cc) by each component's program (module, grid, kernels,
# and the stand-in's), each run and checked by its one line of output.
full() {
  local name=$1 prefix=$2
  local pcdir way program
  pcdir=$(dirname "$(find "$prefix"/lib* -name tesmor.pc -print -quit)")
  check "$name: find_package in a C project builds" \
    cmake_build "$prefix" "$work/$name-c" -DCONSUMER_CXX=OFF
  check "$name: find_package in a C and C++ project builds" cmake_build "$prefix" "$work/$name-cxx"
  check "$name: pkg-config with cc builds" env PKG_CONFIG_PATH="$pcdir" \
    tests/consumer/build-with-pkg-config.sh "$work/$name-pc"
  for way in c cxx pc; do
    for program in consumer_c grid_c kernels_c standin_c; do
      check "$name: $way: $program" expect_output "${program%_c}.c: ok" "$work/$name-$way/$program"
    done
  done
  for way in cxx pc; do
    check "$name: $way: consumer_cpp" expect_output "consumer.cpp: ok" "$work/$name-$way/consumer_cpp"
  done
  check "$name: find_package COMPONENTS nosuch fails naming it" \
    names_unknown_component "$prefix" "$work/$name-nosuch"
  check "$name: tesmor-run finds the module" \
    expect_output "17" "$prefix/bin/tesmor-run" - <<<'tesmor.getsect(45, -80, 75, 2)'
  check "$name: the sample script runs" sample_runs "$prefix/bin/tesmor-run" \
    "$prefix/share/doc/tesmor-tools/examples/hello.tesmor"
  check "$name: tesmor-run --version" expect_output "tesmor-run (libtesmor) 1.0.0" \
    bash -c "'$prefix/bin/tesmor-run' --version | head -1"
}

# standin_only NAME PREFIX [MODULE]: only the stand-in, and with MODULE
# tesmor-run too, at PREFIX.
standin_only() {
  local name=$1 prefix=$2 module=${3:-}
  local pcdir
  pcdir=$(dirname "$(find "$prefix"/lib* -name tesmor-libi-standin.pc -print -quit)")
  check "$name: no module file" bash -c "! find '$prefix'/lib* -name 'libtesmor.so*' | grep -q ."
  check "$name: find_package COMPONENTS libi-standin" \
    cmake_build "$prefix" "$work/$name-cmake" -DCONSUMER_STANDIN_ONLY=ON
  check "$name: find_package standin_c" "$work/$name-cmake/standin_c"
  fails "$name: find_package without components asks for the module" \
    cmake -S tests/consumer -B "$work/$name-default" -DCMAKE_PREFIX_PATH="$prefix"
  check "$name: pkg-config build" env PKG_CONFIG_PATH="$pcdir" \
    tests/consumer/build-with-pkg-config.sh --standin-only "$work/$name-pc"
  check "$name: pkg-config standin_c" "$work/$name-pc/standin_c"
  [[ -n "$module" ]] || return 0
  check "$name: tesmor-run says how to give a module" says_how_to_give_a_module \
    "$prefix/bin/tesmor-run"
  check "$name: tesmor-run -m MODULE" expect_output "17" \
    "$prefix/bin/tesmor-run" -m "$module" - <<<'tesmor.getsect(45, -80, 75, 2)'
}

echo "--- installed trees"
cmake -S . -B "$build" -DTESMOR_WERROR=ON >/dev/null
cmake --build "$build" -j6 --target tesmor tesmor_grid tesmor_kernels libi_standin tesmor-run \
  tesmor-run-manpage >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
full installed "$work/prefix"
check "installed: no run path into the build" no_foreign_runpath "$work/prefix"
for component in libi-standin libi-standin-dev tools; do
  cmake --install "$build" --prefix "$work/host-only" --component "$component" >/dev/null
done
standin_only host-only "$work/host-only" "$work/prefix/lib/libtesmor.so.1"

echo "--- Debian packages"
check "packages build, lintian --pedantic clean" \
  env BUILD_DIR="$work/package-build" scripts/package "$work/debs"
mapfile -t already < <(packages_present "${our_packages[@]}")
if [[ ${#already[@]} -gt 0 ]]; then
  check "none of the packages is installed before the check (${already[*]})" false
elif ! can_install_packages; then
  echo "skip  installing the packages needs root or sudo"
else
  export DEBIAN_FRONTEND=noninteractive
  packages_installed=1
  debs=("$work"/debs/*.deb)
  # tesmor-run is no use without a module: the tools' package must pull it
  # in even where recommended packages are left out.
  check "tesmor-tools depends on libtesmor1" \
    bash -c "dpkg -I '$work'/debs/tesmor-tools_*.deb | grep -E '^ Depends:.*\blibtesmor1\b'"
  # A C program that links the kernels links -lstdc++.
  check "libtesmor-dev depends on the C++ library's development files" \
    bash -c "dpkg -I '$work'/debs/libtesmor-dev_*.deb | grep -E '^ Depends:.*\blibstdc\+\+-[0-9]+-dev\b'"
  check "all packages install" $as_root apt-get install -y -qq --no-install-recommends "${debs[@]}"
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  check "the stand-in is in its private folder" \
    test -e "/usr/lib/$multiarch/tesmor/libi.so.1" -a ! -e "/usr/lib/$multiarch/libi.so.1"
  check "packages: no run path but \$ORIGIN" no_foreign_runpath \
    "/usr/lib/$multiarch/libtesmor.so.1.0.0" /usr/lib/"$multiarch"/tesmor /usr/bin/tesmor-run
  if compgen -G "$work/debs/python3-tesmor_*.deb" >/dev/null; then
    # In a new shell with no environment at all, Debian's python3 finds it.
    check "python3-tesmor: import tesmor in a clean environment" \
      expect_output "2" env -i /usr/bin/python3 -c 'import tesmor; print(tesmor.getraws(100, 45, 2))'
    check "python3-tesmor: its metadata has the package's version" \
      expect_output "$version $version" env -i /usr/bin/python3 -c \
      'import importlib.metadata, tesmor; print(importlib.metadata.version("tesmor"), tesmor.__version__)'
  fi
  full packages /usr
  purge_packages "${our_packages[@]}"
  host_only=("$work"/debs/{libi-standin1,libi-standin-dev}_*.deb)
  check "the stand-in's packages install alone" \
    $as_root apt-get install -y -qq --no-install-recommends "${host_only[@]}"
  standin_only host-packages /usr
  purge_packages "${our_packages[@]}"
  check "every package is purged" no_packages_present "${our_packages[@]}"
  packages_installed=0
fi

echo "consumer: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
