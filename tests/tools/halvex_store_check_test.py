#!/usr/bin/env python3
"""halvex store check through the real program on the store fixtures: the
line per item and the exit status for chains, refusals, bundles, CRLs,
policies and the options; where openssl verify can judge the same path
(anchor, intermediates, CRL, the same instant), it agrees on accepted or
refused.

usage: halvex_store_check_test.py HALVEX SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

HALVEX, SOURCE = sys.argv[1:3]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "x509", "store")
TIME = "2030-06-01T00:00:00Z"  # the instant the fixtures are judged at
EPOCH = "1906502400"           # the same for openssl -attime


def fx(name):
    return os.path.join(FIXTURES, name)


def check(args):
    done = subprocess.run([HALVEX, "store", "check", "--time", TIME] + args, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout.decode(), done.stderr.decode(errors="replace")


def statuses(out):
    """The status name of each line."""
    return [line.rsplit(": ", 1)[1].split(" ", 1)[0] for line in out.strip().split("\n")]


PEM_DIR = tempfile.mkdtemp()


def pem(name):
    """A PEM copy of a DER fixture, as openssl verify reads them."""
    out = os.path.join(PEM_DIR, name + ".pem")
    kind = "crl" if name.endswith(".crl") else "x509"
    subprocess.run(["openssl", kind, "-inform", "DER", "-in", fx(name), "-out", out], check=True,
                   capture_output=True, timeout=120)
    return out


def openssl_accepts(anchor, untrusted, leaf, crl=None, policy=None):
    args = ["openssl", "verify", "-attime", EPOCH, "-CAfile", pem(anchor), "-x509_strict"]
    for u in untrusted:
        args += ["-untrusted", pem(u)]
    if crl:
        args += ["-crl_check", "-CRLfile", pem(crl)]
    if policy:
        args += ["-policy", policy, "-explicit_policy"]
    return subprocess.run(args + [pem(leaf)], capture_output=True, timeout=120).returncode == 0


P1 = "1.3.6.1.4.1.55555.1.1"
P9 = "1.3.6.1.4.1.55555.1.9"


class Check(unittest.TestCase):
    def test_chains_and_refusals(self):
        # name, items, statuses, exit, openssl's view (anchor, intermediates, leaf, crl, policy)
        cases = [
            ("depth 3", ["--trust", fx("rsa_root.der"), fx("rsa_ca1.der"), fx("rsa_leaf2.der")],
             ["crcOK"] * 3, 0, ("rsa_root.der", ["rsa_ca1.der"], "rsa_leaf2.der", None, None)),
            ("ec depth 3", ["--trust", fx("ec256_root.der"), fx("ec256_ca1.der"),
                            fx("ec256_leaf2.der")],
             ["crcOK"] * 3, 0, ("ec256_root.der", ["ec256_ca1.der"], "ec256_leaf2.der", None,
                                None)),
            ("bad signature", ["--trust", fx("rsa_root.der"), fx("bad_sig_leaf.der")],
             ["crcOK", "crcInvalidSignature"], 1,
             ("rsa_root.der", [], "bad_sig_leaf.der", None, None)),
            ("expired", ["--trust", fx("rsa_root.der"), fx("expired_leaf.der")],
             ["crcOK", "crcExpired"], 1, ("rsa_root.der", [], "expired_leaf.der", None, None)),
            ("expired allowed", ["--allow-expired", "--trust", fx("rsa_root.der"),
                                 fx("expired_leaf.der")], ["crcOK", "crcOK"], 0, None),
            ("no issuer", ["--trust", fx("rsa_root.der"), fx("other_issuer_leaf.der")],
             ["crcOK", "crcCANotTrusted"], 1, None),
            ("path length", ["--trust", fx("rsa_root.der"), fx("path0_ca.der"),
                             fx("path0_sub.der"), fx("path0_leaf.der")],
             ["crcOK", "crcOK", "crcOK", "crcConstraintFault"], 1,
             ("rsa_root.der", ["path0_ca.der", "path0_sub.der"], "path0_leaf.der", None, None)),
            ("revoked", ["--trust", fx("rsa_root.der"), "--crl", fx("crl_full.crl"),
                         fx("crl_leaf1.der")],
             ["crcOK", "crcOK", "crcRevoked"], 1,
             ("rsa_root.der", [], "crl_leaf1.der", "crl_full.crl", None)),
            ("not revoked", ["--trust", fx("rsa_root.der"), "--crl", fx("crl_full.crl"),
                             fx("crl_leaf2.der")],
             ["crcOK", "crcOK", "crcOK"], 0,
             ("rsa_root.der", [], "crl_leaf2.der", "crl_full.crl", None)),
            ("forged crl", ["--trust", fx("rsa_root.der"), "--crl", fx("crl_forged.crl"),
                            fx("crl_leaf1.der")],
             ["crcOK", "crcInvalidSignature", "crcOK"], 0, None),
            ("small key", ["--trust", fx("rsa_root.der"), fx("small_leaf.der")],
             ["crcOK", "crcTooSmallKey"], 1, None),
            ("small key taken", ["--least-key-bits", "0", "--trust", fx("rsa_root.der"),
                                 fx("small_leaf.der")], ["crcOK", "crcOK"], 0, None),
            ("policy accepted", ["--accepted-policy", P1, "--trust", fx("rsa_root.der"),
                                 fx("pol_ca.der"), fx("pol_leaf_p1.der")], ["crcOK"] * 3, 0,
             ("rsa_root.der", ["pol_ca.der"], "pol_leaf_p1.der", None, P1)),
            ("policy refused", ["--accepted-policy", P9, "--trust", fx("rsa_root.der"),
                                fx("pol_ca.der"), fx("pol_leaf_p1.der")],
             ["crcOK", "crcOK", "crcPolicyNotAccepted"], 1,
             ("rsa_root.der", ["pol_ca.der"], "pol_leaf_p1.der", None, P9)),
            ("policy the leaf lacks", ["--accepted-policy", P1, "--trust", fx("rsa_root.der"),
                                       fx("pol_ca.der"), fx("pol_leaf_p3.der")],
             ["crcOK", "crcOK", "crcPolicyNotAccepted"], 1,
             ("rsa_root.der", ["pol_ca.der"], "pol_leaf_p3.der", None, P1)),
            ("crl as a certificate", [fx("crl_full.crl")], ["crcSyntax"], 1, None),
        ]
        for name, args, expected, code, view in cases:
            with self.subTest(name):
                status, out, err = check(args)
                self.assertEqual(status, code, out + err)
                self.assertEqual(statuses(out), expected, out)
                if view:
                    self.assertEqual(openssl_accepts(*view), code == 0, name)

    def test_lines_name_the_file_and_each_certificate_of_a_bundle(self):
        status, out, _ = check(["--trust", fx("rsa_chain.pem")])
        self.assertEqual(status, 0)
        lines = out.strip().split("\n")
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[0], fx("rsa_chain.pem") + ", certificate 1 of 4: crcOK (accepted)")
        status, out, _ = check([fx("rsa_leaf1.der")])
        self.assertEqual(out, fx("rsa_leaf1.der") + ": crcCANotTrusted (no trusted issuer)\n")
        self.assertEqual(status, 1)

    def test_usage_and_input_errors(self):
        for args in (["--time", "2030-06-01"], ["--least-key-bits", "many", fx("rsa_root.der")],
                     ["--crl", fx("crl_full.crl")], [fx("missing.der")], ["--frobnicate"],
                     []):
            with self.subTest(args):
                status, out, err = check(args)
                self.assertEqual(status, 2, out + err)
                self.assertEqual(out, "")
                self.assertNotEqual(err, "")
        done = subprocess.run([HALVEX, "store", "check", "--help"], capture_output=True)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"crcDuplicateKeyIdentifier", done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
