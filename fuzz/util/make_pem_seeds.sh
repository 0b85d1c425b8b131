#!/bin/sh
# Writes the seed corpus of util_pem_decode_fuzz from real files: a
# certificate and a CRL of the test fixtures, an encrypted traditional key
# (Proc-Type and DEK-Info headers), a CRLF bundle with text around the
# blocks, a block with a bad character and a truncated one. Run from the
# repository root.
set -eu
out=fuzz/util/corpus/util_pem_decode_fuzz
fixtures=tests/fixtures/asn1/module
mkdir -p "$out"
openssl x509 -inform DER -in "$fixtures/leaf_ec.der" -out "$out/certificate.pem"
openssl crl -inform DER -in "$fixtures/crl.der" -out "$out/crl.pem"
openssl ecparam -name prime256v1 -genkey -noout |
  openssl ec -aes128 -passout pass:seed -out "$out/encrypted_key.pem" 2>/dev/null
{ echo "subject=leaf"; cat "$out/certificate.pem"; echo "issuer=ca"; cat "$out/crl.pem"; } |
  sed 's/$/\r/' > "$out/bundle_crlf.pem"
sed '3s/./*/5' "$out/certificate.pem" > "$out/bad_character.pem"
head -n 8 "$out/certificate.pem" > "$out/truncated.pem"
