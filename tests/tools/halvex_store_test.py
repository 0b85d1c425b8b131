#!/usr/bin/env python3
"""halvex store create, show and verify through the real program, against
the openssl command: images made with every signer kind verify, and openssl
verifies their signatures over certList; show lists every certificate with
the subject, issuer, dates, key usage and MD5 fingerprint openssl reports;
the images of the openssl recipe (make_fixtures.sh) read alike; damaged
images give their exit codes.

usage: halvex_store_test.py HALVEX SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

HALVEX, SOURCE, WORK = sys.argv[1:4]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "x509", "store_file")
CONTENTS = ["root.der", "leaf.der", "ecdh_leaf.der"]
USAGES = {"root.der": "Certificate Sign, CRL Sign", "leaf.der": "Digital Signature",
          "ecdh_leaf.der": "Key Agreement"}


def run(args, program=None):
    done = subprocess.run([program or HALVEX] + args, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode(), done.stderr.decode(errors="replace")


def fx(name):
    return os.path.join(FIXTURES, name)


def work(name):
    return os.path.join(WORK, name)


def create(out, signer, key=None, extra=()):
    args = ["store", "create", "--signer-cert", fx(signer + ".der"), "--signer-key",
            fx((key or signer) + ".key"), "--out", out]
    for c in CONTENTS:
        args += ["--cert", fx(c)]
    return run(args + ["--crl", fx("root.crl"), "--required-policy", "1.3.6.1.4.1.99999.1",
                       "--accepted-policy", "1.3.6.1.4.1.99999.2"] + list(extra))


def openssl_view(der):
    """subject, issuer, notBefore, notAfter, MD5 of a DER certificate."""
    status, out, err = run(["x509", "-inform", "DER", "-in", fx(der), "-noout", "-nameopt",
                            "oneline", "-dateopt", "iso_8601", "-subject", "-issuer", "-dates", "-fingerprint", "-md5"],
                           program="openssl")
    assert status == 0, err
    fields = dict(line.split("=", 1) for line in out.strip().split("\n"))
    return fields


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def der_elements(data):
    """The (offset, length) of the contents of a DER element at 0."""
    length = data[1]
    if length < 0x80:
        return 2, length
    n = length & 0x7F
    return 2 + n, int.from_bytes(data[2:2 + n], "big")


class CreateTest(unittest.TestCase):
    def test_every_signer_kind_verifies_here_and_in_openssl(self):
        for signer, hashes in (("signer_rsa", ("sha1", "sha256", "sha512")),
                               ("signer_ec", ("sha256", "sha384")), ("signer_dsa", ("sha256",))):
            for digest in hashes:
                with self.subTest(signer=signer, hash=digest):
                    out = work("%s_%s.scl" % (signer, digest))
                    status, _, err = create(out, signer, extra=["--hash", digest])
                    self.assertEqual(status, 0, err)
                    self.assertEqual(run(["store", "verify", out])[:2], (0, "valid\n"))
                    # openssl checks the signature over the certList octets.
                    data = read(out)
                    start, _ = der_elements(data)
                    inner = data[start:]
                    h, n = der_elements(inner)
                    cert_list = inner[:h + n]
                    rest = inner[h + n:]
                    h2, n2 = der_elements(rest)
                    bits = rest[h2 + n2:]
                    h3, n3 = der_elements(bits)
                    signature = bits[h3 + 1:h3 + n3]
                    write(work("list"), cert_list)
                    pub = work("pub.pem")
                    run(["x509", "-inform", "DER", "-in", fx(signer + ".der"), "-pubkey", "-noout",
                         "-out", pub], program="openssl")
                    if signer == "signer_rsa":
                        signature = signature.rjust(256, b"\0")
                    write(work("sig"), signature)
                    status, _, err = run(["dgst", "-" + digest, "-verify", pub, "-signature",
                                          work("sig"), work("list")], program="openssl")
                    self.assertEqual(status, 0, err)

    def test_wrong_key_and_bad_options_are_refused_without_output(self):
        out = work("refused.scl")
        status, _, err = create(out, "signer_rsa", key="other_rsa")
        self.assertEqual(status, 2)
        self.assertIn("not the key of the signer certificate", err)
        self.assertFalse(os.path.exists(out))
        for extra, text in ((["--required-policy", "x.y"], "no dotted object identifier"),
                            (["--hash", "sha3"], "unknown hash"), (["--bogus", "1"], "unexpected")):
            status, _, err = create(out, "signer_rsa", extra=extra)
            self.assertEqual(status, 2, extra)
            self.assertIn(text, err)
        status, _, err = run(["store", "create", "--signer-cert", fx("signer_rsa.der"), "--out",
                              out])
        self.assertEqual(status, 2)
        self.assertIn("missing --signer-key", err)


class ShowTest(unittest.TestCase):
    def check_listing(self, path, signer_cn):
        status, out, err = run(["store", "show", path])
        self.assertEqual(status, 0, err)
        lines = out.split("\n")
        self.assertEqual(lines[0], "signature: valid")
        self.assertEqual(lines[1], "signer: CN = " + signer_cn)
        self.assertEqual(lines[2], "certificates: 3")
        for index, der in enumerate(CONTENTS):
            fields = lines[3 + index].split("\t")
            self.assertEqual(fields[0], str(index))
            shown = dict(f.split("=", 1) for f in fields[1:])
            view = openssl_view(der)
            self.assertEqual(shown["subject"], view["subject"])
            self.assertEqual(shown["issuer"], view["issuer"])
            self.assertEqual(shown["md5"], view["md5 Fingerprint"].replace(":", ""))
            self.assertEqual(shown["keyUsage"], USAGES[der])
            for when in ("notBefore", "notAfter"):
                self.assertEqual(shown[when].replace(" UTC", "Z"), view[when], der)
        self.assertEqual(lines[6], "crls: 1")
        self.assertIn("\tentries=1", lines[7])
        return lines

    def test_created_and_openssl_made_images_list_as_openssl_sees_them(self):
        out = work("show.scl")
        self.assertEqual(create(out, "signer_ec")[0], 0)
        lines = self.check_listing(out, "Store Signer EC")
        self.assertEqual(lines[8], "required policies: 1.3.6.1.4.1.99999.1")
        self.assertEqual(lines[9], "accepted policies: 1.3.6.1.4.1.99999.2")
        lines = self.check_listing(fx("openssl_dsa.scl"), "Store Signer DSA")
        self.assertEqual(lines[9],
                         "accepted policies: 1.3.6.1.4.1.99999.1, 1.3.6.1.4.1.99999.2")


class VerifyTest(unittest.TestCase):
    def test_exit_codes_of_good_forged_damaged_and_foreign_files(self):
        good = read(fx("openssl_rsa_sha256.scl"))
        flipped = bytearray(good)
        flipped[-5] ^= 1
        write(work("flipped.scl"), flipped)
        write(work("truncated.scl"), good[:len(good) // 2])
        for path, status, text in (
                (fx("openssl_rsa_sha1.scl"), 0, "valid"),
                (fx("openssl_ecdsa.scl"), 0, "valid"),
                (fx("openssl_minimal.scl"), 0, "valid"),
                (fx("openssl_wrong_signer.scl"), 1, "invalid"),
                (work("flipped.scl"), 1, "invalid"),
                (work("truncated.scl"), 2, ""),
                (fx("root.der"), 2, ""),
                (work("missing.scl"), 2, "")):
            with self.subTest(path=os.path.basename(path)):
                got, out, err = run(["store", "verify", path])
                self.assertEqual(got, status, err)
                self.assertEqual(out.strip(), text)
                if status == 1:
                    self.assertIn("Invalid format / No valid signature", err)


if __name__ == "__main__":
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    unittest.main(argv=sys.argv[:1])
