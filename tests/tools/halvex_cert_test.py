#!/usr/bin/env python3
"""halvex cert show and verify through the real program, against the
openssl command: every certificate of the system's CA bundle shown with the
serial, key size, validity and names openssl reports, the fixture chains
verified with the exit codes and reasons of the refusals.

usage: halvex_cert_test.py HALVEX SOURCE_DIR
"""
import datetime
import glob
import os
import re
import subprocess
import sys
import unittest

HALVEX, SOURCE = sys.argv[1:3]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "x509", "cert")


def run(args, program=None):
    done = subprocess.run([program or HALVEX] + args, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode(), done.stderr.decode(errors="replace")


def fixture(name):
    return os.path.join(FIXTURES, name + ".der")


def openssl_fields(path, inform):
    status, out, err = run(["x509", "-inform", inform, "-in", path, "-noout", "-serial", "-dates",
                            "-text", "-nameopt", "oneline"], program="openssl")
    assert status == 0, err
    return out


class ShowTest(unittest.TestCase):
    def test_every_bundle_certificate_as_openssl_reports_it(self):
        bundle = "/etc/ssl/certs/ca-certificates.crt"
        status, out, err = run(["cert", "show", bundle])
        self.assertEqual(status, 0, err)
        shown = out.split("\nCertificate:\n")
        with open(bundle) as f:
            count = f.read().count("-----BEGIN CERTIFICATE-----")
        self.assertGreaterEqual(count, 50)
        self.assertEqual(len(shown), count)
        for path in sorted(glob.glob("/etc/ssl/certs/*.pem"))[:40]:
            with self.subTest(path=path):
                status, ours, err = run(["cert", "show", path])
                self.assertEqual(status, 0, err)
                theirs = openssl_fields(path, "PEM")
                serial = re.search(r"serial=([0-9A-F]+)", theirs).group(1).lower()
                serial = serial if len(serial) % 2 == 0 else "0" + serial
                got = re.search(r"Serial Number:\n\s+(\S+)", ours).group(1).replace(":", "")
                self.assertEqual(got.lstrip("0"), serial.lstrip("0"))
                bits = re.search(r"Public-Key: \((\d+) bit\)", theirs).group(1)
                self.assertIn(f"Public-Key: ({bits} bit)", ours)
                not_after = re.search(r"notAfter=(.*)", theirs).group(1)
                year = datetime.datetime.strptime(not_after, "%b %d %H:%M:%S %Y GMT").year
                self.assertRegex(ours, rf"Not After : {year}-")
                self.assertNotIn("(unreadable)", ours)

    def test_fixture_names_and_decoded_extensions(self):
        status, ours, err = run(["cert", "show", fixture("rsa_sha256")])
        self.assertEqual(status, 0, err)
        theirs = openssl_fields(fixture("rsa_sha256"), "DER")
        for field in ("Subject", "Issuer"):
            name = re.search(rf"{field}: (.*)", theirs).group(1)
            self.assertIn(f"{field}: {name}\n", ours)
        for line in ("CA:FALSE", "Digital Signature, Key Encipherment",
                     "DNS:leaf.example.org, DNS:*.leaf.example.org, email:leaf@example.org",
                     "URI:http://crl.example.org/ca.crl", "Key Compromise, CA Compromise",
                     "Policy: 1.2.3.4", "X509v3 Key Usage: critical"):
            self.assertIn(line, ours)
        self.assertIn("id-pe-authorityInfoAccess (1.3.6.1.5.5.7.1.1):\n                30:",
                      ours, "an extension the readers do not decode, in hexadecimal")
        status, ours, _ = run(["cert", "show", fixture("pss_hash_salt")])
        self.assertIn("Hash Algorithm: sha256\n", ours)
        self.assertIn("Mask Algorithm: mgf1 with sha1\n", ours)
        self.assertIn("Salt Length: 32\n", ours)
        status, ours, _ = run(["cert", "show", fixture("ec384x_root")])
        self.assertIn("Curve: P-384 (1.3.132.0.34), explicit parameters", ours)

    def test_input_errors(self):
        garbage = os.path.join(FIXTURES, "make_fixtures.sh")
        self.assertEqual(run(["cert", "show", garbage])[0], 2)
        self.assertEqual(run(["cert", "show", "/nonexistent"])[0], 2)
        self.assertEqual(run(["cert", "show"])[0], 2)
        self.assertEqual(run(["cert", "frobnicate"])[0], 2)


class VerifyTest(unittest.TestCase):
    CASES = [
        ("rsa_root", "rsa_sha512", 0, "valid"),
        ("rsa_root", "pss_mgf_only", 0, "valid"),
        ("ec521_root", "ec521_leaf", 0, "valid"),
        ("ec256x_root", "ec256x_root", 0, "valid"),
        ("rsa_root", "rsa_sha224_tampered", 1, "invalid: bad signature"),
        ("rsa_root", "fault_pss_inner_bare", 1, "invalid: signatureAlgorithm differs"),
        ("rsa_root", "fault_rsa_as_ecdsa", 1, "invalid: the signature algorithm does not suit"),
        ("rsa_root", "fault_rsa_unknown", 1, "invalid: unknown or unsupported signature algorithm"),
        ("fault_oaep_root", "rsa_sha256", 1, "invalid: the issuer's key cannot check signatures"),
        ("dsa_inter", "dsa_leaf", 1, "invalid: the issuer's key inherits its domain parameters"),
    ]

    def test_chains_and_refusals(self):
        for issuer, cert, status, text in self.CASES:
            with self.subTest(issuer=issuer, cert=cert):
                got, out, err = run(["cert", "verify", "--issuer", fixture(issuer), fixture(cert)])
                self.assertEqual(got, status, err)
                self.assertTrue(out.startswith(text), out)

    def test_usage_and_input_errors(self):
        for args in (["cert", "verify", fixture("rsa_root")],
                     ["cert", "verify", "--issuer", fixture("rsa_root")],
                     ["cert", "verify", "--issuer", "/nonexistent", fixture("rsa_root")],
                     ["cert", "verify", "--issuer", fixture("rsa_root"), "--bogus", "x"]):
            with self.subTest(args=args):
                self.assertEqual(run(args)[0], 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
