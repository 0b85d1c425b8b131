#!/usr/bin/env bash
# Builds the Debian packages of this tree into build/deb/:
#   vellmark_<version>_<arch>.deb       the programs, the client library
#                                       (libVellmarkCli.so.1), man pages, bash
#                                       completions, systemd user units, icon
#   vellmark-dev_<version>_<arch>.deb   header, link name, vellmarkcli.pc and
#                                       the CMake package VellmarkCli
# Built with Debian's hardening flags, installed under /usr (GNUInstallDirs,
# the multiarch library folder), stripped, man pages compressed, run-time
# dependencies computed by dpkg-shlibdeps; lintian checks the packages.
#   JOBS=N  parallel build jobs (default: all cores)
#   VELLMARK_MAINTAINER="Name <address>"  the packages' Maintainer field
set -eu
cd "$(dirname "$0")/.."
source_dir=$PWD
bash scripts/install-deps.sh package
jobs=${JOBS:-$(nproc)}
out=$source_dir/build/deb
tree=$source_dir/build/deb-tree
maintainer=${VELLMARK_MAINTAINER:-Vellmark developers <vellmark@example.org>}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELLMARK_TESTS=OFF -DVELLMARK_BENCH=OFF -DVELLMARK_INSTALL_RPATH=OFF \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$tree" -j "$jobs"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
arch=$(dpkg --print-architecture)
# The date of the last commit, so the same tree gives the same packages.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# dpkg-shlibdeps reads the packages being built from ./debian/<package>.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
printf 'Source: vellmark\n\nPackage: vellmark\nArchitecture: any\n' >"$work/debian/control"

# stage PACKAGE COMPONENT: the component's files under /usr, stripped and
# compressed as Debian has them, with the package's documents.
stage() {
  local root=$work/debian/$1
  DESTDIR=$root cmake --install "$tree" --component "$2" >/dev/null
  local f
  while IFS= read -r -d '' f; do
    if [ "$(head -c 4 "$f")" = $'\x7fELF' ]; then
      strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    fi
  done < <(find "$root" -type f -print0)
  find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} + 2>/dev/null || true
  local doc=$root/usr/share/doc/$1
  install -d "$doc"
  sed "s|@YEAR@|$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)|" packaging/debian/copyright.in >"$doc/copyright"
  chmod 0644 "$doc/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Built from the Vellmark source tree.\n\n -- %s  %s\n' \
    "$1" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  find "$root" -type d -exec chmod 0755 {} +
}

# control PACKAGE TEMPLATE DEPENDS: DEBIAN/control and DEBIAN/md5sums.
control() {
  local root=$work/debian/$1
  install -d "$root/DEBIAN"
  local size
  size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
  sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@SIZE@|$size|" -e "s|@DEPENDS@|$3|" "packaging/debian/$2" >"$root/DEBIAN/control"
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
}

stage vellmark runtime
stage vellmark-dev dev
runtime=$work/debian/vellmark
libdir=$(dirname "$(find "$runtime/usr/lib" -name 'libVellmarkCli.so.1' | head -n 1)")
# The library's own entry: applications linked with it depend on this
# package from this version on; the library is registered by ldconfig
# through dpkg's trigger, no maintainer script.
echo "libVellmarkCli 1 vellmark (>= $version)" >"$work/shlibs"
install -d "$runtime/DEBIAN"
install -m 0644 "$work/shlibs" "$runtime/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$runtime/DEBIAN/triggers"
# The 14 exports, so applications depend on the version that has the calls
# they use.
{
  echo "libVellmarkCli.so.1 vellmark #MINVER#"
  echo "* Build-Depends-Package: vellmark-dev"
  nm -D --defined-only "$libdir/libVellmarkCli.so.1" | awk -v v="$version" '$2 == "T" { print " " $3 "@Base " v }' | sort
} >"$runtime/DEBIAN/symbols"
chmod 0644 "$runtime/DEBIAN/triggers" "$runtime/DEBIAN/symbols"
mapfile -t elves < <(find "$runtime/usr/bin" "$libdir" -type f)
depends=$(cd "$work" && dpkg-shlibdeps -O -xvellmark -l"$libdir" "${elves[@]}" |
  sed -n 's/^shlibs:Depends=//p')
control vellmark control.in "$depends"
control vellmark-dev control-dev.in ""

mkdir -p "$out"
rm -f "$out"/vellmark*_"$arch".deb
for package in vellmark vellmark-dev; do
  dpkg-deb --root-owner-group -Zxz --build "$work/debian/$package" \
    "$out/${package}_${version}_${arch}.deb" >/dev/null
  echo "built $out/${package}_${version}_${arch}.deb"
done
# Errors fail the build; warnings and notes are shown (docs/packaging.md
# says which are kept, and why).
lintian --display-info --pedantic --fail-on error "$out"/vellmark*_"${version}_${arch}".deb
