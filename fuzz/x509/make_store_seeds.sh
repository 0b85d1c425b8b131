#!/bin/sh
# Seeds of x509_store_add_fuzz: every certificate and CRL of the store
# fixtures as one item each (certificates added, CRLs added), and a few
# chains as item lists. Run from the repository root.
set -eu
seeds=fuzz/x509/corpus/x509_store_add_fuzz
fixtures=tests/fixtures/x509/store
mkdir -p "$seeds"
# item CONTROL FILE: the control octet, the length and the file.
item() {
  python3 -c 'import sys; d=open(sys.argv[2],"rb").read(); sys.stdout.buffer.write(bytes([int(sys.argv[1]), len(d) >> 8, len(d) & 255]) + d)' "$1" "$2"
}
for f in "$fixtures"/*.der; do
  case "$f" in *store_image*) continue ;; esac
  item 0 "$f" > "$seeds/cert_$(basename "$f")"
done
for f in "$fixtures"/*.crl; do item 1 "$f" > "$seeds/crl_$(basename "$f" .crl)"; done
{ item 0 "$fixtures/rsa_ca2.der"; item 0 "$fixtures/rsa_leaf3.der"; item 2 "$fixtures/rsa_ca1.der"
  item 3 "$fixtures/rsa_leaf3.der"; } > "$seeds/chain_remove"
{ item 1 "$fixtures/crl_full.crl"; item 0 "$fixtures/crl_leaf1.der"; item 1 "$fixtures/crl_ca.crl"
  item 3 "$fixtures/rsa_leaf2.der"; } > "$seeds/chain_revoke"
{ item 4 "$fixtures/cycle_a_by_b.der"; item 4 "$fixtures/cycle_b_by_a.der"
  item 0 "$fixtures/cycle_leaf.der"; } > "$seeds/chain_cycle"
{ item 0 "$fixtures/nc_permit_ca.der"; item 0 "$fixtures/nc_permit_dns.der"
  item 0 "$fixtures/pol_ca.der"; item 0 "$fixtures/pol_leaf_p1.der"; } > "$seeds/chain_constraints"
