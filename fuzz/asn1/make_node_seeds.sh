#!/bin/sh
# Copies real encodings of the test fixtures into the seed corpora of the
# node decoding fuzz targets: certificates (RSA, EC, PSS), a CRL, signed
# CMS and a store file. Run from the repository root.
set -eu
fixtures=tests/fixtures/asn1/module
for target in asn1_node_buffer_fuzz asn1_node_stream_fuzz; do
  out=fuzz/asn1/corpus/$target
  for f in leaf_rsa.der leaf_ec.der leaf_pss.der crl.der cms_signed.der store.scl; do
    cp "$fixtures/$f" "$out/fixture_$f"
  done
done
