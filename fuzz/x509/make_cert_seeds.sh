#!/bin/sh
# Seeds of x509_cert_extract_fuzz: every certificate of the certificate
# reader's fixtures (chains of every key kind, the hand-edited faults) and
# of the module compiler's fixtures (every extension the module texts
# declare). Run from the repository root.
set -eu
seeds=fuzz/x509/corpus/x509_cert_extract_fuzz
mkdir -p "$seeds"
for f in tests/fixtures/x509/cert/*.der; do
  case "$f" in *_tampered.der) continue ;; esac
  cp "$f" "$seeds/cert_$(basename "$f")"
done
for c in ca leaf_rsa leaf_pss leaf_dsa leaf_ec; do
  [ -f "tests/fixtures/asn1/module/$c.der" ] && cp "tests/fixtures/asn1/module/$c.der" "$seeds/module_$c.der"
done
