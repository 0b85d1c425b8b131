#!/bin/sh
# Seeds of x509_crl_read_fuzz: every revocation list of the CRL fixtures
# (every reason, delta CRLs, issuing distribution points, large numbers,
# every signature family, the hand-edited faults). Run from the repository
# root.
set -eu
seeds=fuzz/x509/corpus/x509_crl_read_fuzz
mkdir -p "$seeds"
for f in tests/fixtures/x509/crl/*.crl; do
  case "$f" in *_tampered.crl) continue ;; esac
  cp "$f" "$seeds/$(basename "$f")"
done
