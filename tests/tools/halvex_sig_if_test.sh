#!/bin/sh
# halvex sig with the RSA and Rabin-Williams schemes against the openssl
# command: keys in every file form openssl writes, signatures both ways,
# hexadecimal components, exit codes and the batch verifier.
# usage: sig_if_cli.sh HALVEX FIXTURE_DIR WORK_DIR
set -eu
halvex=$1 fixtures=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
component() { awk -v k="$2" '$1 == k { print $2 }' "$fixtures/$1"; }

printf 'the message' > m
printf 'the messagf' > other
: > empty

# PKCS #1 v1.5 and PSS: sign here with each private-key file, verify there.
for key in rsa2048.pkcs1.pem rsa2048.pkcs8.pem rsa2048.pkcs1.der rsa2048.pkcs8.der; do
  "$halvex" sig sign --scheme pkcs1 --hash sha256 --key "$fixtures/$key" --in m --out s1
  openssl dgst -sha256 -verify "$fixtures/rsa2048.pub.pem" -signature s1 m >/dev/null ||
    fail "openssl rejects our PKCS #1 signature ($key)"
done
"$halvex" sig sign --scheme pss --hash sha384 --key "$fixtures/rsa3072.pkcs1.pem" --in m --out s2
openssl dgst -sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48 \
  -verify "$fixtures/rsa3072.pub.pem" -signature s2 m >/dev/null ||
  fail "openssl rejects our PSS signature"

# MD5 || SHA-1 fixes its own digests: no --hash, and it agrees with openssl's md5-sha1.
"$halvex" sig sign --scheme pkcs1-md5sha1 --key "$fixtures/rsa2048.pkcs8.pem" --in m --out s3
openssl dgst -md5-sha1 -verify "$fixtures/rsa2048.pub.pem" -signature s3 m >/dev/null ||
  fail "openssl rejects our MD5||SHA-1 signature"
openssl dgst -md5-sha1 -sign "$fixtures/rsa2048.pkcs8.pem" -out o3 m
[ "$("$halvex" sig verify --scheme pkcs1-md5sha1 --key "$fixtures/rsa2048.pub.pem" --in m --sig o3)" = valid ] ||
  fail "openssl MD5||SHA-1 signature rejected"

# Sign there, verify here with each public-key form and with components.
openssl dgst -sha256 -sign "$fixtures/rsa2048.pkcs8.pem" -out o1 m
openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 \
  -sign "$fixtures/rsa2048.pkcs8.pem" -out o2 m
for key in rsa2048.pub.pem rsa2048.pub.der rsa2048.pkcs1.pem; do
  "$halvex" sig verify --scheme pkcs1 --hash sha256 --key "$fixtures/$key" --in m --sig o1 \
    >/dev/null || fail "openssl PKCS #1 signature rejected ($key)"
  "$halvex" sig verify --scheme pss --hash sha256 --key "$fixtures/$key" --in m --sig o2 \
    >/dev/null || fail "openssl PSS signature rejected ($key)"
done
n=$(component rsa2048.txt n) e=$(component rsa2048.txt e)
[ "$("$halvex" sig verify --scheme pkcs1 --hash sha256 --n "$n" --e "$e" --in m --sig o1)" = valid ] ||
  fail "components"
set +e
"$halvex" sig verify --scheme pkcs1 --hash sha256 --n "$n" --e "$e" --in other --sig o1 >/dev/null
[ $? -eq 1 ] || fail "a signature of another message must exit 1"
"$halvex" sig verify --scheme pkcs1 --hash sha256 --n "zz" --e "$e" --in m --sig o1 2>/dev/null
[ $? -eq 2 ] || fail "bad hex must exit 2"
"$halvex" sig sign --scheme pkcs1 --rw --hash sha256 --n "$n" --d 01 --in m 2>/dev/null
[ $? -eq 2 ] || fail "--rw with pkcs1 must exit 2"
# Keys this family cannot use are input errors with a reason.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_primes:3 \
  -out three.pem 2>/dev/null
"$halvex" sig sign --scheme pkcs1 --hash sha256 --key ec.pem --in m 2>err >/dev/null
[ $? -eq 2 ] && grep -q "not an RSA key" err || fail "an EC key must be refused"
"$halvex" sig sign --scheme pkcs1 --hash sha256 --key three.pem --in m 2>err >/dev/null
[ $? -eq 2 ] && grep -q "only two-prime RSA keys" err || fail "a three-prime key must be refused"
"$halvex" sig sign --scheme pkcs1 --hash sha256 --key "$fixtures/rsa2048.pub.pem" --in m \
  2>err >/dev/null
[ $? -eq 2 ] && grep -q "private key is needed" err || fail "a public key cannot sign"
set -e

# X9.31 (openssl's pkeyutl path) both ways.
openssl dgst -sha1 -binary m > d1
openssl pkeyutl -sign -inkey "$fixtures/rsa2048.pkcs8.pem" -pkeyopt digest:sha1 \
  -pkeyopt rsa_padding_mode:x931 -in d1 -out o3
"$halvex" sig verify --scheme x931 --hash sha1 --key "$fixtures/rsa2048.pub.pem" --in m --sig o3 \
  >/dev/null || fail "openssl X9.31 signature rejected"
"$halvex" sig sign --scheme x931 --hash sha1 --key "$fixtures/rsa2048.pkcs1.pem" --in m --out s3
openssl pkeyutl -verify -pubin -inkey "$fixtures/rsa2048.pub.pem" -pkeyopt digest:sha1 \
  -pkeyopt rsa_padding_mode:x931 -in d1 -sigfile s3 >/dev/null || fail "openssl rejects our X9.31"

# Batch: valid, another message, a malformed line, the empty message, a
# blank line (skipped), a signature with a leading zero octet beyond the
# modulus length (invalid), one of the wrong length.
openssl dgst -sha256 -sign "$fixtures/rsa2048.pkcs8.pem" -out o4 empty
{
  echo "$(hex m) $(hex o1)"
  echo "$(hex other) $(hex o1)"
  echo "$(hex m)"
  echo "- $(hex o4)"
  echo ""
  echo "$(hex m) 00$(hex o1)"
  echo "$(hex m) 01$(hex o1)"
  echo "$(hex m) -"
  echo "xyz $(hex o1)"
} > lines
"$halvex" sig verify --batch --scheme pkcs1 --hash sha256 --n "$n" --e "$e" < lines > out
printf 'valid\ninvalid\nerror: expected MESSAGE_HEX SIGNATURE_HEX\nvalid\ninvalid\ninvalid\ninvalid\nerror: malformed hexadecimal\n' > expected
cmp -s out expected || { cat out >&2; fail "batch output"; }

# PSS with another MGF1 digest, batch.
openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 \
  -sigopt rsa_mgf1_md:sha1 -sign "$fixtures/rsa2048.pkcs8.pem" -out o5 m
echo "$(hex m) $(hex o5)" | "$halvex" sig verify --batch --scheme pss --hash sha256 \
  --mgf-hash sha1 --n "$n" --e "$e" > out
[ "$(cat out)" = valid ] || fail "PSS with MGF1-SHA-1"

# Rabin-Williams from components: sign with the CRT values, batch-verify.
rw() { component rw1024.txt "$1"; }
for scheme in pss x931; do
  "$halvex" sig sign --scheme $scheme --rw --hash sha1 --p "$(rw p)" --q "$(rw q)" \
    --dp "$(rw dp)" --dq "$(rw dq)" --qinv "$(rw qinv)" --in m --out rws
  {
    echo "$(hex m) $(hex rws)"
    echo "$(hex other) $(hex rws)"
  } | "$halvex" sig verify --batch --scheme $scheme --rw --hash sha1 --n "$(rw n)" --e 02 > out
  printf 'valid\ninvalid\n' | cmp -s out - || fail "Rabin-Williams $scheme batch"
done
# The standard forms behind --standard, both ways with openssl: PKCS #1
# with SHA-224 (the DigestInfo the toolkit's own form leaves out) and PSS
# with SHA-1 (the trailer BC in place of 33 CC).
key="$fixtures/rsa2048.pkcs1.pem" pub="$fixtures/rsa2048.pub.pem"
openssl dgst -sha224 -sign "$key" -out o6 m
openssl dgst -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest -sign "$key" -out o7 m
[ "$("$halvex" sig verify --scheme pkcs1 --standard --hash sha224 --key "$pub" --in m --sig o6)" = valid ] ||
  fail "openssl PKCS #1 SHA-224 rejected with --standard"
[ "$("$halvex" sig verify --scheme pss --standard --hash sha1 --key "$pub" --in m --sig o7)" = valid ] ||
  fail "openssl PSS SHA-1 rejected with --standard"
"$halvex" sig sign --scheme pkcs1 --standard --hash sha224 --key "$key" --in m --out s6
openssl dgst -sha224 -verify "$pub" -signature s6 m >/dev/null || fail "openssl rejects --standard PKCS #1"
"$halvex" sig sign --scheme pss --standard --hash sha1 --key "$key" --in m --out s7
openssl dgst -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest -verify "$pub" \
  -signature s7 m >/dev/null || fail "openssl rejects --standard PSS"
# Without it, the own forms: an invalid verdict says why, and what to use.
set +e
"$halvex" sig verify --scheme pkcs1 --hash sha224 --key "$pub" --in m --sig o6 >out 2>err
[ $? -eq 1 ] && [ "$(cat out)" = invalid ] && grep -q "no DigestInfo; --standard" err ||
  fail "PKCS #1 SHA-224 without --standard: no hint"
"$halvex" sig verify --scheme pss --hash sha1 --key "$pub" --in m --sig o7 >out 2>err
[ $? -eq 1 ] && grep -q "33 CC / 31 CC, --standard" err || fail "PSS SHA-1 without --standard: no hint"
# openssl's default PSS salt is the longest that fits: the message says so.
openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sign "$key" -out o8 m
"$halvex" sig verify --scheme pss --hash sha256 --key "$pub" --in m --sig o8 >out 2>err
[ $? -eq 1 ] && grep -q "salt as long as the digest (32 octets).*rsa_pss_saltlen:digest" err ||
  fail "PSS with openssl's default salt: no hint"
"$halvex" sig --help | grep -q "rsa_pss_saltlen:digest" || fail "--help does not say how to match openssl"
# A key too small for the digest says so (it used to be "Assertion failure").
"$halvex" sig sign --scheme pss --hash sha512 --key "$fixtures/rsa1024.pkcs1.pem" --in m >/dev/null 2>err
[ $? -eq 2 ] && grep -q "a 1024-bit key is too small for pss with sha512: it needs at least 1034 bits" err ||
  { cat err >&2; fail "a key too small for the digest"; }
grep -q "Assertion" err && fail "an assertion text reached the user"
"$halvex" sig sign --scheme pss --standard --rw --hash sha1 --key "$key" --in m 2>err >/dev/null
[ $? -eq 2 ] && grep -q "\-\-standard is for RSA keys" err || fail "--standard with --rw"
set -e

# "RSA PUBLIC KEY", the form openssl rsa -RSAPublicKey_out writes.
openssl rsa -in "$key" -RSAPublicKey_out -out rsapub.pem 2>/dev/null
[ "$("$halvex" sig verify --scheme pkcs1 --hash sha256 --key rsapub.pem --in m --sig o1)" = valid ] ||
  fail "RSA PUBLIC KEY not read"

# Signatures are k octets long, also when they start with a zero octet
# (openssl refuses them shorter): "message 53" under PKCS #1 SHA-256 and
# "message 8" under X9.31 SHA-1 have such signatures with the 1024-bit key.
key1024="$fixtures/rsa1024.pkcs1.pem" pub1024="$fixtures/rsa1024.pub.pem"
printf 'message 53' > m53
printf 'message 8' > m8
"$halvex" sig sign --scheme pkcs1 --hash sha256 --key "$key1024" --in m53 --out k1
[ "$(wc -c < k1)" -eq 128 ] && [ "$(od -An -N1 -tx1 k1 | tr -d ' ')" = 00 ] ||
  fail "PKCS #1 signature with a zero top octet is not 128 octets"
openssl dgst -sha256 -verify "$pub1024" -signature k1 m53 >/dev/null ||
  fail "openssl rejects our PKCS #1 signature with a zero top octet"
"$halvex" sig sign --scheme x931 --hash sha1 --key "$key1024" --in m8 --out k2
[ "$(wc -c < k2)" -eq 128 ] || fail "X9.31 signature with a zero top octet is not 128 octets"
openssl dgst -sha1 -binary m8 > d8
openssl pkeyutl -verify -pubin -inkey "$pub1024" -pkeyopt digest:sha1 \
  -pkeyopt rsa_padding_mode:x931 -in d8 -sigfile k2 >/dev/null ||
  fail "openssl rejects our X9.31 signature with a zero top octet"
# ... and the short form still verifies here.
tail -c 127 k1 > k1short
[ "$("$halvex" sig verify --scheme pkcs1 --hash sha256 --key "$pub1024" --in m53 --sig k1short)" = valid ] ||
  fail "a signature without its leading zero octet is refused"

# Private keys whose values disagree are refused, from files and from
# components alike (they would sign values that give a prime away).
broken="$fixtures/../../x509/keys"
c() { component rsa1024.txt "$1"; }
plus_one() { python3 -c "import sys; print(format(int(sys.argv[1], 16) + 1, 'X'))" "$1"; }
set +e
for f in rsa_broken_qinv_zero rsa_broken_dq_plus_one rsa_broken_d_zero; do
  "$halvex" sig sign --scheme pkcs1 --hash sha256 --key "$broken/$f.pem" --in m >out 2>err
  [ $? -eq 2 ] && [ ! -s out ] && grep -q "the RSA private key is inconsistent" err ||
    { cat err >&2; fail "$f signed"; }
done
crt() { "$halvex" sig sign --scheme pkcs1 --hash sha256 --p "$(c p)" --q "$(c q)" "$@" --in m; }
crt --dp "$(c dp)" --dq "$(plus_one "$(c dq)")" --qinv "$(c qinv)" --e "$(c e)" >out 2>err
[ $? -eq 2 ] && [ ! -s out ] && grep -q "unusable: DQ is not the private exponent of E" err ||
  { cat err >&2; fail "CRT components with DQ off by one signed"; }
crt --dp "$(c dp)" --dq "$(c dq)" --qinv 0 --e "$(c e)" >out 2>err
[ $? -eq 2 ] && grep -q "unusable: QInv is not between 0 and P" err || fail "QInv = 0 signed"
crt --dp 0 --dq 0 --qinv "$(c qinv)" --e "$(c e)" --d 0 >out 2>err
[ $? -eq 2 ] && grep -q "unusable: DP is not between 0 and P - 1" err || fail "D = 0 signed"
crt --dp "$(c dp)" --dq "$(c dq)" --qinv "$(c qinv)" >out 2>err
[ $? -eq 2 ] && grep -q "\-\-e is needed" err || fail "CRT components without --e"
set -e
# The sound components sign, with hex of any length ("10001" for E).
crt --dp "$(c dp)" --dq "$(c dq)" --qinv "$(c qinv)" --e 10001 --out k3
openssl dgst -sha256 -verify "$pub1024" -signature k3 m >/dev/null || fail "CRT components"

echo "all halvex sig RSA/RW checks passed"
