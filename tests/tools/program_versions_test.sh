#!/bin/sh
# Every program answers --version with the one version of the build, and a
# bad command line gets one line on stderr that points to --help (exit 2).
# usage: program_versions_test.sh HALVEX VELLMARKCTL VELLMARKSRV
set -eu
fail() { echo "FAIL: $*" >&2; exit 1; }
version=
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version) || fail "$name --version exits $?"
  echo "$out" | grep -Eq "^$name [0-9]+\.[0-9]+\.[0-9]+$" || fail "$name --version says '$out'"
  v=${out#* }
  [ -z "$version" ] || [ "$v" = "$version" ] || fail "$name is $v, others $version"
  version=$v
done
one_line_error() {
  set +e
  "$@" >out 2>err
  status=$?
  set -e
  [ $status -eq 2 ] || fail "$* exits $status"
  [ ! -s out ] || fail "$* writes to stdout"
  [ "$(wc -l < err)" -eq 1 ] || { cat err >&2; fail "$* writes more than one line"; }
  grep -q -- "--help" err || fail "$* does not point to --help"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
one_line_error "$1"
one_line_error "$2"
one_line_error "$2" add
one_line_error "$3" --frobnicate
echo "versions $version; usage errors on one line"
