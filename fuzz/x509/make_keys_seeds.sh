#!/bin/sh
# Seeds of the key fuzz targets from real files: every key file of the
# key-file fixtures for x509_keys_file_fuzz, and the SubjectPublicKeyInfo of
# every public key fixture and of the test certificates for
# x509_keys_public_info_fuzz. Run from the repository root.
set -eu
keys=tests/fixtures/x509/keys
certs=tests/fixtures/asn1/module
files=fuzz/x509/corpus/x509_keys_file_fuzz
infos=fuzz/x509/corpus/x509_keys_public_info_fuzz
mkdir -p "$files" "$infos"
for f in "$keys"/*.pem "$keys"/*.der; do cp "$f" "$files/fixture_$(basename "$f")"; done
for f in "$keys"/*_pub.der "$keys"/*_pub_compressed.der; do cp "$f" "$infos/$(basename "$f")"; done
for c in leaf_rsa leaf_pss leaf_dsa leaf_ec; do
  openssl x509 -inform DER -in "$certs/$c.der" -noout -pubkey |
    openssl pkey -pubin -outform DER -out "$infos/${c}_spki.der"
done
