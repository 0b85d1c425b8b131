#!/usr/bin/env python3
"""halvex crl through the real program, against the openssl command: every
CRL fixture shown with the entries, reasons and numbers openssl reports;
verify and check with their exit codes and reasons; a small CA run with
create and revoke, each CRL written accepted by openssl crl -verify and
read back by openssl with the same entries.

usage: halvex_crl_test.py HALVEX SOURCE_DIR WORK_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

HALVEX, SOURCE, WORK = sys.argv[1:4]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "x509", "crl")


def run(args, program=None):
    done = subprocess.run([program or HALVEX] + args, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode(), done.stderr.decode(errors="replace")


def fx(name):
    return os.path.join(FIXTURES, name)


def openssl_text(path, inform="DER"):
    status, out, err = run(["crl", "-inform", inform, "-in", path, "-noout", "-text"],
                           program="openssl")
    assert status == 0, err
    return out


def entries(text):
    """Serial -> reason text (or None) of a crl -text output."""
    found = {}
    for block in re.split(r"\n\s*Serial Number: ", text)[1:]:
        serial = block.split("\n")[0].strip().upper().lstrip("0") or "0"
        reason = re.search(r"CRL Reason Code:\s*\n\s*(.+)", block)
        found[serial] = reason.group(1).strip() if reason else None
    return found


def openssl_verifies(crl, ca_der, inform="DER"):
    ca_pem = os.path.join(WORK, os.path.basename(ca_der) + ".pem")
    run(["x509", "-inform", "DER", "-in", ca_der, "-out", ca_pem], program="openssl")
    status, _, err = run(["crl", "-inform", inform, "-in", crl, "-CAfile", ca_pem, "-noout",
                          "-verify"], program="openssl")
    return status == 0 and "verify OK" in err


class ShowTest(unittest.TestCase):
    def test_every_fixture_as_openssl_reports_it(self):
        crls = [p for p in sorted(glob.glob(fx("*.crl"))) if "fault_bad_entry" not in p]
        self.assertGreater(len(crls), 12)
        for path in crls:
            with self.subTest(path=path):
                status, ours, err = run(["crl", "show", path])
                self.assertEqual(status, 0, err)
                theirs = openssl_text(path)
                self.assertEqual(entries(ours), entries(theirs))
                issuer = re.search(r"Issuer: (.*)", theirs).group(1)
                self.assertIn(f"Issuer: {issuer}\n", ours)
                for label in ("CRL Number", "Delta CRL Indicator"):
                    number = re.search(rf"{label}:[^\n]*\n\s*(\S+)", theirs)
                    if number:
                        value = number.group(1)
                        value = str(int(value, 16)) if value.startswith("0x") else value
                        self.assertRegex(ours, rf"{label}:[^\n]*\n\s*{value}\n")
                self.assertNotIn("(unreadable)", ours)

    def test_issuing_distribution_point_and_entry_extensions(self):
        _, ours, _ = run(["crl", "show", fx("rsa_idp_point1.crl")])
        for line in ("X509v3 Issuing Distribution Point: critical",
                     "URI:http://crl.example.org/part1.crl", "Only User Certificates",
                     "Key Compromise, CA Compromise"):
            self.assertIn(line, ours)
        _, ours, _ = run(["crl", "show", fx("rsa_full.crl")])
        self.assertIn("Invalidity Date:\n                2024-01-01 00:00:00 UTC", ours)
        self.assertIn("Hold Instruction Reject", ours)
        _, ours, _ = run(["crl", "show", fx("fault_reasons_one_octet.crl")])
        self.assertIn("Only Some Reasons:\n                  (none)", ours)
        status, ours, _ = run(["crl", "show", fx("fault_bad_entry.crl")])
        self.assertEqual(status, 0)
        self.assertIn("Revoked Certificates: (unreadable)", ours)

    def test_pem_input_and_errors(self):
        pem = os.path.join(WORK, "full.pem")
        run(["crl", "-inform", "DER", "-in", fx("rsa_full.crl"), "-out", pem], program="openssl")
        status, ours, _ = run(["crl", "show", pem])
        self.assertEqual(status, 0)
        self.assertIn("Serial Number: 80FF", ours)
        for args, text in ((["crl", "show", fx("ca_rsa.der")], "not a revocation list"),
                           (["crl", "show", fx("missing.crl")], "missing.crl"),
                           (["crl", "frobnicate"], "unknown subcommand"),
                           (["crl", "verify", fx("rsa_full.crl")], "missing --issuer")):
            status, _, err = run(args)
            self.assertEqual(status, 2)
            self.assertIn(text, err)


class VerifyTest(unittest.TestCase):
    def test_verdicts_and_reasons(self):
        cases = [
            ("rsa_full", "ca_rsa", 0, "valid"),
            ("rsa_delta", "ca_rsa", 0, "valid"),
            ("rsa_pss", "ca_rsa", 0, "valid"),
            ("ec", "ca_ec", 0, "valid"),
            ("dsa", "ca_dsa", 0, "valid"),
            ("rsa_full_tampered", "ca_rsa", 1, "bad signature"),
            ("fault_alg_disagree", "ca_rsa", 1, "differs from the signed algorithm"),
            ("nocrlsign", "ca_nocrlsign", 1, "lacks cRLSign"),
            ("rsa_full", "ca_ec", 1, "not the issuer's subject"),
        ]
        for crl, ca, expected, text in cases:
            with self.subTest(crl=crl, ca=ca):
                status, out, err = run(["crl", "verify", "--issuer", fx(ca + ".der"),
                                        fx(crl + ".crl")])
                self.assertEqual(status, expected, err)
                self.assertIn(text, out)


class CheckTest(unittest.TestCase):
    def test_revoked_or_not_with_reason_and_date(self):
        cases = [("leaf_key", 1, "Key Compromise"), ("leaf_ca", 1, "CA Compromise"),
                 ("leaf_hold", 1, "Certificate Hold"), ("leaf_unspecified", 1, "unspecified"),
                 ("leaf_highbit", 1, "Superseded"), ("leaf_good", 0, "not revoked"),
                 ("leaf_dp1", 0, "not revoked")]
        for cert, expected, text in cases:
            with self.subTest(cert=cert):
                status, out, err = run(["crl", "check", "--crl", fx("rsa_full.crl"), "--issuer",
                                        fx("ca_rsa.der"), fx(cert + ".der")])
                self.assertEqual(status, expected, err)
                self.assertIn(text, out)
        status, out, _ = run(["crl", "check", "--crl", fx("rsa_full.crl"), fx("leaf_key.der")])
        self.assertIn("Invalidity Date:", out)
        self.assertRegex(out, r"revoked on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")
        status, out, _ = run(["crl", "check", "--crl", fx("rsa_delta.crl"), fx("leaf_key.der")])
        self.assertEqual(status, 0)
        self.assertIn("delta CRL on base CRL 1", out)

    def test_a_crl_of_another_issuer_decides_nothing(self):
        status, _, err = run(["crl", "check", "--crl", fx("ec.crl"), fx("leaf_key.der")])
        self.assertEqual(status, 2)
        self.assertIn("not by", err)
        status, _, err = run(["crl", "check", "--crl", fx("rsa_full_tampered.crl"), "--issuer",
                              fx("ca_rsa.der"), fx("leaf_key.der")])
        self.assertEqual(status, 2)
        self.assertIn("bad signature", err)


class SmallCATest(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(WORK, self.id().split(".")[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def halvex(self, args, expected=0):
        status, out, err = run(args)
        self.assertEqual(status, expected, out + err)
        return out

    def test_create_then_revoke_as_openssl_reads_it(self):
        ca, key, crl = fx("ca_rsa.der"), fx("ca_rsa.key"), self.path("ca.crl")
        self.halvex(["crl", "create", "--ca", ca, "--key", key, "--out", crl, "--pem"])
        self.assertTrue(openssl_verifies(crl, ca, "PEM"))
        self.assertEqual(entries(openssl_text(crl, "PEM")), {})
        self.halvex(["crl", "revoke", "--ca", ca, "--key", key, "--crl", crl, "--out", crl, "--pem",
                     "--reason", "keyCompromise", "--invalidity-date", "20300102030405Z",
                     fx("leaf_key.der")])
        out = self.halvex(["crl", "revoke", "--ca", ca, "--key", key, "--crl", crl, "--out", crl,
                           "--pem", "--reason", "certificateHold", "--hold-instruction", "reject",
                           fx("leaf_hold.der")])
        self.assertIn("CRL number 3, 2 entries, scope complete", out)
        self.assertTrue(openssl_verifies(crl, ca, "PEM"))
        text = openssl_text(crl, "PEM")
        self.assertEqual(entries(text), {"1001": "Key Compromise", "1006": "Certificate Hold"})
        self.assertIn("Jan  2 03:04:05 2030 GMT", text)
        self.assertIn("Hold Instruction Reject", text)
        self.assertRegex(text, r"CRL Number: \n\s*3\n")
        self.assertEqual(run(["crl", "check", "--crl", crl, fx("leaf_key.der")])[0], 1)
        self.assertEqual(run(["crl", "check", "--crl", crl, fx("leaf_good.der")])[0], 0)

    def test_each_distribution_point_gets_its_crl(self):
        ca, key, out = fx("ca_rsa.der"), fx("ca_rsa.key"), self.path("dp.crl")
        text = self.halvex(["crl", "revoke", "--ca", ca, "--key", key, "--crl", fx("rsa_full.crl"),
                            "--out", out, "--reason", "keyCompromise", fx("leaf_dp2.der")])
        self.assertIn("CRL number 3, 1 entry, scope http://crl.example.org/part1.crl", text)
        self.assertIn("CRL number 4, 1 entry, scope http://crl.example.org/part2.crl", text)
        for written in (out, self.path("dp-2.crl")):
            self.assertTrue(openssl_verifies(written, ca))
            self.assertEqual(entries(openssl_text(written)), {"3002": "Key Compromise"})
        status, text, _ = run(["crl", "revoke", "--ca", ca, "--key", key, "--out", out, "--reason",
                               "superseded", fx("leaf_dp1.der")])
        self.assertEqual(status, 1)
        self.assertIn("no distribution point", text)

    def test_every_key_kind_and_delta_crls(self):
        for ca, hashes in (("ca_ec", ["sha256", "sha384"]), ("ca_dsa", ["sha256"]),
                           ("ca_rsa", ["sha1", "sha512"])):
            for h in hashes:
                with self.subTest(ca=ca, hash=h):
                    crl = self.path(f"{ca}_{h}.crl")
                    self.halvex(["crl", "create", "--ca", fx(ca + ".der"), "--key",
                                 fx(ca + ".key"), "--out", crl, "--hash", h, "--number", "9",
                                 "--base", "7", "--scope-uri", "http://x.example/d.crl",
                                 "--reasons", "keyCompromise,superseded", "--only-user"])
                    self.assertTrue(openssl_verifies(crl, fx(ca + ".der")))
                    text = openssl_text(crl)
                    self.assertRegex(text, r"Delta CRL Indicator: critical\n\s*7\n")
                    self.assertIn("Key Compromise, Superseded", text)
        crl = self.path("pss.crl")
        self.halvex(["crl", "create", "--ca", fx("ca_rsa.der"), "--key", fx("ca_rsa.key"), "--out",
                     crl, "--pss"])
        self.assertTrue(openssl_verifies(crl, fx("ca_rsa.der")))

    def test_refusals(self):
        ca, key = fx("ca_rsa.der"), fx("ca_rsa.key")
        cases = [
            (["crl", "create", "--ca", fx("ca_ec.der"), "--key", key, "--out", self.path("x")],
             "does not belong"),
            (["crl", "create", "--ca", fx("ca_nocrlsign.der"), "--key", fx("ca_nocrlsign.key"),
              "--out", self.path("x")], "cRLSign"),
            (["crl", "revoke", "--ca", fx("ca_ec.der"), "--key", fx("ca_ec.key"), "--out",
              self.path("x"), fx("leaf_key.der")], "not issued by"),
            (["crl", "create", "--ca", ca, "--key", key, "--out", self.path("x"), "--number", "3",
              "--base", "4"], "--base"),
            (["crl", "revoke", "--ca", ca, "--key", key, "--out", self.path("x"), "--reason",
              "bogus", fx("leaf_key.der")], "unknown reason"),
            (["crl", "revoke", "--ca", ca, "--key", key, "--out", self.path("x"),
              "--invalidity-date", "yesterday", fx("leaf_key.der")], "bad date"),
            (["crl", "revoke", "--ca", ca, "--key", key, "--crl", fx("fault_bad_entry.crl"),
              "--out", self.path("x"), fx("leaf_good.der")], "does not read"),
        ]
        for args, text in cases:
            with self.subTest(args=args[1:3] + [text]):
                status, _, err = run(args)
                self.assertEqual(status, 2, err)
                self.assertIn(text, err)
                self.assertFalse(os.path.exists(self.path("x")))


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=1)
