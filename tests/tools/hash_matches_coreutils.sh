#!/bin/sh
# halvex hash ALG FILE... must print exactly what sha1sum, sha224sum,
# sha256sum, sha384sum, sha512sum and md5sum print for the same files, and
# what "openssl dgst -r" gives for RIPEMD-160; and it must follow the exit
# status rules (2 for an unknown algorithm or an unreadable file, with the
# other files still printed).
# usage: hash_matches_coreutils.sh HALVEX WORKDIR
set -eu
halvex=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Real files: the program itself (megabytes), this script, and files whose
# sizes sit on both sides of the 64- and 128-byte padding boundaries.
cp "$halvex" "$work/program.bin"
cp "$0" "$work/script.sh"
: > "$work/empty"
for size in 55 56 63 64 65 111 112 127 128 129 1000 65535 65536 65537 1048577; do
  head -c "$size" /dev/urandom > "$work/random_$size"
done
cd "$work"
files="program.bin script.sh empty $(ls random_* | sort)"

for alg in sha1 sha224 sha256 sha384 sha512 md5; do
  # shellcheck disable=SC2086
  expected=$(${alg}sum $files)
  # shellcheck disable=SC2086
  actual=$("$halvex" hash "$alg" $files) || fail "$alg: exit status $?"
  [ "$expected" = "$actual" ] || fail "$alg differs from ${alg}sum"
  # stdin, and the upper-case hyphenated spelling
  upper=$(echo "$alg" | tr a-z A-Z | sed 's/^SHA/SHA-/')
  expected=$(${alg}sum < program.bin)
  actual=$("$halvex" hash "$upper" < program.bin) || fail "$upper on stdin: exit status $?"
  [ "$expected" = "$actual" ] || fail "$upper on stdin differs from ${alg}sum"
done

for f in $files; do
  expected=$(openssl dgst -ripemd160 -r "$f" | sed 's/ \*/  /')
  actual=$("$halvex" hash RIPEMD-160 "$f") || fail "ripemd160 $f: exit status $?"
  [ "$expected" = "$actual" ] || fail "ripemd160 $f differs from openssl dgst"
done

# MD2 of "abc" (RFC 1319), read from stdin and from "-".
actual=$(printf abc | "$halvex" hash md2 -)
[ "$actual" = "da853b0d3f88d99b30283a69e6ded6bb  -" ] || fail "md2 of abc: $actual"

# An unknown algorithm is a usage error.
status=0
"$halvex" hash sha3 empty > /dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "unknown algorithm gave exit status $status"

# An unreadable file: exit status 2, a message on stderr, the others printed.
status=0
actual=$("$halvex" hash sha256 empty missing-file script.sh 2> stderr.txt) || status=$?
[ "$status" = 2 ] || fail "missing file gave exit status $status"
[ "$actual" = "$(sha256sum empty script.sh)" ] || fail "other files not printed: $actual"
grep -q "missing-file" stderr.txt || fail "no message naming the missing file"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "halvex hash agrees with coreutils and openssl on $(echo $files | wc -w) files"
