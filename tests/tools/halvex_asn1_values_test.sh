#!/bin/sh
# halvex asn1 get / set / dump --values against the openssl command on a
# certificate: read fields, edit them, and check what openssl then reads.
# usage: halvex_asn1_values_test.sh HALVEX FIXTURE_DIR WORK_DIR
set -eu
halvex=$1 fixtures=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
cert=$fixtures/leaf_ec.der
openssl x509 -inform DER -in "$cert" -out cert.pem

# get: the field as text, from DER and from PEM alike.
[ "$("$halvex" asn1 get --type Certificate "$cert" /tbsCertificate/validity/notAfter)" = \
  "$(openssl x509 -in cert.pem -noout -enddate |
     sed 's/notAfter=//' | xargs -I{} date -u -d {} '+%Y-%m-%d %H:%M:%S')" ] ||
  fail "get notAfter differs from openssl"
[ "$("$halvex" asn1 get --type Certificate cert.pem /tbsCertificate/signature/algorithm)" = \
  sha256WithRSAEncryption ] || fail "get of an object identifier"
[ "$("$halvex" asn1 get cert.pem /[0]/[1])" = 03 ] || fail "get by item index"

# set: serial, a time past 2049 (the Time CHOICE becomes GeneralizedTime)
# and a subject string; openssl reads the edits, PEM in gives PEM out.
"$halvex" asn1 set --type Certificate cert.pem /tbsCertificate/serialNumber "01 23 45" --out s1.pem
head -1 s1.pem | grep -q 'BEGIN CERTIFICATE' || fail "PEM in, PEM out"
[ "$(openssl x509 -in s1.pem -noout -serial)" = "serial=012345" ] || fail "serial edit"
"$halvex" asn1 set --type Certificate s1.pem /tbsCertificate/validity/notAfter \
  "2061-07-08 09:10:11" --out s2.pem
[ "$(openssl x509 -in s2.pem -noout -enddate)" = "notAfter=Jul  8 09:10:11 2061 GMT" ] ||
  fail "notAfter edit"
"$halvex" asn1 set --type Certificate "$cert" \
  "/tbsCertificate/subject/[3]/[0]/attrValue" "Grüße" --out s3.der
openssl x509 -inform DER -in s3.der -noout -subject -nameopt utf8,sep_comma_plus | grep -q 'CN=Grüße' ||
  fail "subject edit"
# Everything outside the edited field keeps its octets: the issuer and key.
[ "$(openssl x509 -inform DER -in s3.der -noout -pubkey)" = \
  "$(openssl x509 -inform DER -in "$cert" -noout -pubkey)" ] || fail "key changed"

# Text that does not fit, and a path that finds nothing: exit 2, file untouched.
set +e
"$halvex" asn1 set --type Certificate "$cert" /tbsCertificate/serialNumber "zz" --out bad.der 2>err
[ $? -eq 2 ] || fail "bad text must exit 2"
grep -q 'Could not interpret contents' err || fail "bad text message"
[ ! -e bad.der ] || fail "no output for bad text"
"$halvex" asn1 set --type Certificate "$cert" /tbsCertificate/validity/notBefore \
  "2026-02-30 00:00:00" --out bad.der 2>/dev/null
[ $? -eq 2 ] || fail "a day that does not exist must exit 2"
"$halvex" asn1 get --type Certificate "$cert" /tbsCertificate/nothing 2>/dev/null
[ $? -eq 2 ] || fail "a missing path must exit 2"
set -e

# dump --values: one line per element, values as the conversions read them.
"$halvex" asn1 dump --values --type Certificate "$cert" > dump.txt
grep -q 'serialNumber INTEGER 3$' dump.txt || fail "decimal serial"
grep -q 'notBefore Time 2026-12-21 10:13:00$' dump.txt || fail "time in dump"
grep -q "attrValue AttrValue 'ec leaf'$" dump.txt || fail "string in dump"
grep -q 'algorithm OBJECT id-ecPublicKey (1.2.840.10045.2.1)$' dump.txt || fail "oid in dump"
[ "$(wc -l < dump.txt)" -eq "$("$halvex" asn1 dump --type Certificate "$cert" | wc -l)" ] ||
  fail "dump --values has another number of lines"
echo "halvex asn1 values: all checks passed"
