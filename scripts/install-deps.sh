#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, if any is
# missing. Works as root and as a normal user with sudo.
#   scripts/install-deps.sh            build and tests (what CI needs)
#   scripts/install-deps.sh build      only what building and installing the
#                                      product needs (README, "Install")
#   scripts/install-deps.sh package    that and what scripts/build-deb.sh uses
set -eu
packages=(
  build-essential cmake ninja-build pkg-config
  libsystemd-dev                      # sd-bus: the tray icon's D-Bus (server only)
)
tests=(
  clang libclang-rt-14-dev llvm-14    # fuzz build (libFuzzer), sanitizers, symbolizer
  libgtest-dev libgmock-dev
  libssl-dev openssl python3 python3-cryptography   # test oracles only
  ca-certificates                     # real certificates for the parser tests
  valgrind                            # memcheck over the secret operations (timing label)
  linux-perf                          # profiling the benchmarks (perf record; docs/service.md)
  clang-format-14                     # the pinned formatter (scripts/check-format.sh)
  dbus-daemon dbus-session-bus-common # private session buses of the tray tests
  g++-mingw-w64-x86-64-posix          # the Windows cross build (cmake --preset windows)
  wine64                              # the Windows tests, run under Wine
  man-db                              # rendering the generated man pages
  systemd                             # systemd-analyze verify of the user units
)
case ${1:-} in
  "") packages+=("${tests[@]}") ;;
  build) ;;
  package) packages+=(dpkg-dev lintian) ;; # dpkg-shlibdeps, dpkg-deb; the package check
  *)
    echo "usage: scripts/install-deps.sh [build|package]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
