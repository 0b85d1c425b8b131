#!/usr/bin/env python3
"""The halvex cipher, base64, oid and asn1 commands through the real
program, checked against independent tools: `openssl enc -nopad`, coreutils
`base64`, `openssl asn1parse`, and the published RFC 3394 vectors.

usage: halvex_commands_test.py HALVEX SOURCE_DIR WORK_DIR [TestCase...]
"""
import base64
import os
import random
import re
import subprocess
import sys
import unittest

HALVEX, SOURCE, WORK = sys.argv[1:4]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "asn1")
os.makedirs(WORK, exist_ok=True)


def run(args, data=b"", program=None):
    """Runs a program; returns (exit status, stdout bytes, stderr text)."""
    done = subprocess.run([program or HALVEX] + args, input=data, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def halvex(args, data=b""):
    status, out, err = run(args, data)
    if status != 0:
        raise AssertionError(f"halvex {' '.join(args)}: exit {status}: {err}")
    return out


def openssl(args, data=b""):
    status, out, err = run(args, data, program="openssl")
    if status != 0:
        raise AssertionError(f"openssl {' '.join(args)}: exit {status}: {err}")
    return out


def work_file(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def pem(der, label="CERTIFICATE", line_end="\n"):
    text = base64.b64encode(der).decode()
    lines = [f"-----BEGIN {label}-----"] + [text[i:i + 64] for i in range(0, len(text), 64)]
    return (line_end.join(lines + [f"-----END {label}-----"]) + line_end).encode()


RANDOM = random.Random(20261221)


def random_bytes(size):
    return bytes(RANDOM.getrandbits(8) for _ in range(size))


class CipherTest(unittest.TestCase):
    # halvex mode and options -> openssl cipher name pattern, whether the
    # input must be whole blocks, and how openssl's IV relates to ours.
    MODES = [
        (["ecb"], "aes-{bits}-ecb", True),
        (["cbc"], "aes-{bits}-cbc", True),
        (["cfb"], "aes-{bits}-cfb", False),
        (["cfb", "--segment", "1"], "aes-{bits}-cfb8", False),
        (["ofb"], "aes-{bits}-ofb", False),
        (["ctr"], "aes-{bits}-ctr", False),
    ]

    def test_aes_modes_agree_with_openssl_enc_both_ways(self):
        for mode, name, whole_blocks in self.MODES:
            for key_size in (16, 24, 32):
                key = random_bytes(key_size)
                iv = random_bytes(16)
                lengths = (16, 64, 4112) if whole_blocks else (0, 1, 15, 17, 1000)
                for length in lengths:
                    with self.subTest(mode=mode, key_size=key_size, length=length):
                        plain = random_bytes(length)
                        ours = ["--key", key.hex()] + ([] if mode == ["ecb"] else ["--iv", iv.hex()])
                        # Our counter is incremented before its first use.
                        their_iv = ((int.from_bytes(iv, "big") + 1) % (1 << 128)).to_bytes(16, "big") \
                            if mode == ["ctr"] else iv
                        theirs = ["enc", "-nopad", "-" + name.format(bits=key_size * 8), "-K", key.hex()]
                        if mode != ["ecb"]:
                            theirs += ["-iv", their_iv.hex()]
                        expected = openssl(theirs, plain)
                        self.assertEqual(halvex(["cipher", "encrypt"] + mode + ours, plain), expected)
                        self.assertEqual(halvex(["cipher", "decrypt"] + mode + ours, expected), plain)

    def test_ecb_leaves_a_trailing_partial_block_unchanged(self):
        key = random_bytes(16)
        plain = random_bytes(36)
        out = halvex(["cipher", "encrypt", "ecb", "--key", key.hex()], plain)
        self.assertEqual(out[:32], openssl(["enc", "-nopad", "-aes-128-ecb", "-K", key.hex()], plain[:32]))
        self.assertEqual(out[32:], plain[32:])

    def test_arc4_agrees_with_openssl(self):
        legacy = ["-provider", "legacy", "-provider", "default"]
        for name, key_size in (("rc4-40", 5), ("rc4", 16)):
            for length in (1, 100, 5000):
                with self.subTest(key_size=key_size, length=length):
                    key, plain = random_bytes(key_size), random_bytes(length)
                    expected = openssl(["enc"] + legacy + ["-" + name, "-K", key.hex()], plain)
                    self.assertEqual(halvex(["cipher", "encrypt", "arc4", "--key", key.hex()], plain),
                                     expected)
                    self.assertEqual(halvex(["cipher", "decrypt", "arc4", "--key", key.hex()], expected),
                                     plain)

    def test_own_modes_round_trip(self):
        for mode, iv_size in (("pcfb", 16), ("pipedpcfb", 32), ("abc", 32)):
            for length in (1, 16, 33, 1000):
                with self.subTest(mode=mode, length=length):
                    plain = random_bytes(length)
                    args = [mode, "--key", random_bytes(32).hex(), "--iv", random_bytes(iv_size).hex()]
                    secret = halvex(["cipher", "encrypt"] + args, plain)
                    self.assertEqual(len(secret), length)
                    self.assertNotEqual(secret, plain)
                    self.assertEqual(halvex(["cipher", "decrypt"] + args, secret), plain)

    # RFC 3394 section 4: (KEK, key data, wrapped).
    WRAP_VECTORS = [
        ("000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"),
        ("000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"),
        ("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF", "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"),
        ("000102030405060708090A0B0C0D0E0F1011121314151617",
         "00112233445566778899AABBCCDDEEFF0001020304050607",
         "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"),
        ("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"),
    ]

    def test_key_wrap_matches_rfc3394_and_openssl(self):
        for kek, data, wrapped in self.WRAP_VECTORS:
            with self.subTest(kek=kek, data=data):
                kek_b, data_b, wrapped_b = bytes.fromhex(kek), bytes.fromhex(data), bytes.fromhex(wrapped)
                self.assertEqual(halvex(["cipher", "wrap", "--key", kek], data_b), wrapped_b)
                cipher = f"-id-aes{len(kek_b) * 8}-wrap"
                self.assertEqual(openssl(["enc", cipher, "-K", kek, "-iv", "A6A6A6A6A6A6A6A6"], data_b),
                                 wrapped_b)
                self.assertEqual(halvex(["cipher", "unwrap", "--key", kek], wrapped_b), data_b)
                tampered = wrapped_b[:-1] + bytes([wrapped_b[-1] ^ 1])
                status, out, _ = run(["cipher", "unwrap", "--key", kek], tampered)
                self.assertEqual(status, 1)
                self.assertEqual(out, b"")

    def test_files_key_file_and_hex_output(self):
        key, iv, plain = random_bytes(16), random_bytes(16), random_bytes(100)
        expected = openssl(["enc", "-nopad", "-aes-128-cfb", "-K", key.hex(), "-iv", iv.hex()], plain)
        key_file = work_file("aes.key", (key.hex() + "\n").encode())
        source = work_file("plain.bin", plain)
        target = os.path.join(WORK, "secret.bin")
        halvex(["cipher", "encrypt", "cfb", "--key-file", key_file, "--iv", iv.hex(), source, target])
        with open(target, "rb") as f:
            self.assertEqual(f.read(), expected)
        out = halvex(["cipher", "encrypt", "cfb", "--key", key.hex(), "--iv", iv.hex(), "--hex"], plain)
        self.assertEqual(out, (expected.hex() + "\n").encode())

    def test_bad_command_lines_exit_2(self):
        key = "000102030405060708090a0b0c0d0e0f"
        for args, message in ((["encrypt", "ecb", "--key", "00"], "16, 24 or 32 bytes"),
                              (["encrypt", "foo", "--key", key], "unknown mode"),
                              (["encrypt", "cbc", "--key", "zz"], "not hexadecimal"),
                              (["encrypt", "cbc"], ""),
                              (["decrypt", "cbc", "--key", key, "/nonexistent/file"], "nonexistent")):
            with self.subTest(args=args):
                status, out, err = run(["cipher"] + args, b"x" * 16)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertIn(message, err)


class Base64Test(unittest.TestCase):
    def test_encode_matches_coreutils_at_64_columns(self):
        inputs = [random_bytes(n) for n in (0, 1, 2, 3, 4, 47, 48, 49, 57, 1000, 65537)]
        inputs.append(fixture("module/leaf_rsa.der"))
        for data in inputs:
            with self.subTest(size=len(data)):
                expected = subprocess.run(["base64", "-w", "64"], input=data, capture_output=True,
                                          check=True).stdout
                self.assertEqual(halvex(["base64", "encode"], data), expected)
                path = work_file("b64.in", data)
                self.assertEqual(halvex(["base64", "encode", path]), expected)
                self.assertEqual(halvex(["base64", "decode", "-"], expected), data)
                wide = subprocess.run(["base64", "-w", "76"], input=data, capture_output=True,
                                      check=True).stdout
                self.assertEqual(halvex(["base64", "decode"], wide), data)

    def test_decode_skips_characters_outside_the_alphabet(self):
        for text, data in ((b"YW Jj", b"abc"), (b"Zm9v\r\nYmFy\r\n", b"foobar"), (b"Zg", b"f"),
                           (b"Zg==Zg==", b"f\x06\x60"), (b"*Y*W*J*j*", b"abc"), (b"YWJjZ", b"abc")):
            with self.subTest(text=text):
                self.assertEqual(halvex(["base64", "decode"], text), data)
        # Where coreutils agrees ("-i": garbage ignored), it gives the same bytes.
        text = b"YW\tJj\nZm9v\n"
        expected = subprocess.run(["base64", "-d", "-i"], input=text, capture_output=True,
                                  check=True).stdout
        self.assertEqual(halvex(["base64", "decode"], text), expected)

    def test_bad_command_lines_exit_2(self):
        for args in (["base64"], ["base64", "rot13"], ["base64", "decode", "/nonexistent/file"]):
            with self.subTest(args=args):
                self.assertEqual(run(args)[0], 2)


class OidTest(unittest.TestCase):
    # Registered names of RFC 5280 and the algorithm RFCs.
    NAMES = [
        ("2.5.4.3", "id-at-commonName"),
        ("2.5.4.6", "id-at-country"),
        ("2.5.29.19", "id-ce-basicConstraints"),
        ("2.5.29.15", "id-ce-keyUsage"),
        ("1.3.6.1.5.5.7.3.1", "id-kp-serverAuth"),
        ("1.3.6.1.5.5.7.1.1", "id-pe-authorityInfoAccess"),
        ("1.2.840.113549.1.1.11", "sha256WithRSAEncryption"),
        ("1.2.840.10045.2.1", "id-ecPublicKey"),
        ("2.16.840.1.101.3.4.2.1", "sha256"),
    ]

    def test_names_and_dotted_text_both_ways(self):
        for dotted, name in self.NAMES:
            with self.subTest(oid=dotted):
                self.assertEqual(halvex(["oid", dotted]), (name + "\n").encode())
                self.assertEqual(halvex(["oid", name]), (dotted + "\n").encode())
                self.assertEqual(halvex(["oid", name.upper()]), (dotted + "\n").encode())
        several = halvex(["oid"] + [d for d, _ in self.NAMES]).decode().splitlines()
        self.assertEqual(several, [n for _, n in self.NAMES])

    def test_unregistered_arcs_use_the_longest_known_prefix(self):
        self.assertEqual(halvex(["oid", "1.3.6.1.5.5.7.3.99"]), b"{ id-kp 99 }\n")
        self.assertEqual(halvex(["oid", "2.999.3"]), b"{ 2 999 3 }\n")

    def test_der_matches_openssl(self):
        for dotted in ["2.5.4.3", "1.2.840.113549.1.1.1", "2.999.3", "0.0", "1.39.4", "2.40.1",
                       "1.3.6.1.4.1.311.60.2.1.3", "1.2.4294967295", "2.4294967215"]:
            with self.subTest(oid=dotted):
                der_file = os.path.join(WORK, "oid.der")
                openssl(["asn1parse", "-genstr", "OID:" + dotted, "-noout", "-out", der_file])
                with open(der_file, "rb") as f:
                    expected = " ".join(f"{b:02X}" for b in f.read())
                lines = halvex(["oid", dotted, "--der"]).decode().splitlines()
                self.assertEqual(len(lines), 2)
                self.assertEqual(lines[1], expected)

    def test_unknown_name_exits_1(self):
        for name in ("no-such-name", "1.2.x"):
            with self.subTest(name=name):
                status, out, err = run(["oid", name])
                self.assertEqual(status, 1)
                self.assertIn(f"unknown name '{name}'", err)


# "   17:d=3  hl=2 l=   1 prim: INTEGER           :01"
ASN1PARSE_LINE = re.compile(r"^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(prim|cons):\s*(\S.*?)\s*(:.*|\[HEX DUMP\].*)?$")
# "    17 [2]    1:       INTEGER 01"
DUMP_LINE = re.compile(r"^\s*(\d+) \[(\d+)\]\s+(\d+|inf): ( *)(\S.*)$")


def asn1parse(der):
    """(offset, depth, header, length) of every element openssl reports."""
    out = openssl(["asn1parse", "-inform", "DER", "-in", work_file("asn1parse.der", der)])
    shape = []
    for line in out.decode(errors="replace").splitlines():
        m = ASN1PARSE_LINE.match(line)
        if m and m.group(6) != "EOC":
            shape.append((int(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4)))
    return shape


def dump_shape(text):
    """The same four columns of `halvex asn1 dump` output, and the texts."""
    shape, texts = [], []
    for line in text.splitlines():
        m = DUMP_LINE.match(line)
        if m:
            shape.append((int(m.group(1)), len(m.group(4)) // 2, int(m.group(2)), m.group(3)))
            texts.append(m.group(5))
    return shape, texts


class Asn1Test(unittest.TestCase):
    DER_FIXTURES = ["module/leaf_ec.der", "module/leaf_rsa.der", "module/crl.der",
                    "module/cms_signed.der", "module/store.scl", "node/indefinite.der"]

    def test_dump_lines_match_asn1parse(self):
        for name in self.DER_FIXTURES:
            with self.subTest(fixture=name):
                der = fixture(name)
                expected = asn1parse(der)
                self.assertGreater(len(expected), 3)
                self.assertEqual(dump_shape(halvex(["asn1", "dump", os.path.join(FIXTURES, name)]).decode())[0],
                                 expected)
                self.assertEqual(dump_shape(halvex(["asn1", "dump", "-"], der).decode())[0], expected)

    def test_dump_reads_every_pem_block_with_text_around_and_crlf(self):
        ec, rsa = fixture("module/leaf_ec.der"), fixture("module/leaf_rsa.der")
        for line_end in ("\n", "\r\n"):
            with self.subTest(line_end=repr(line_end)):
                text = b"subject=ec leaf\n" + pem(ec, line_end=line_end) + b"issuer=CA\n" + \
                    pem(rsa, line_end=line_end)
                out = halvex(["asn1", "dump", work_file("bundle.pem", text)]).decode()
                first, second = out.split("\nblock 2:\n")
                self.assertTrue(first.startswith("block 1:\n"))
                self.assertEqual(dump_shape(first)[0], asn1parse(ec))
                self.assertEqual(dump_shape(second)[0], asn1parse(rsa))
        # --pem and --der force the format.
        self.assertEqual(dump_shape(halvex(["asn1", "dump", "--pem", "-"], pem(ec)).decode())[0],
                         asn1parse(ec))
        status, _, _ = run(["asn1", "dump", "--der", "-"], pem(ec))
        self.assertEqual(status, 2)

    def test_damaged_or_encrypted_pem_is_refused_with_its_position(self):
        good = pem(fixture("module/leaf_ec.der")).decode()
        lines = good.split("\n")
        bad_char = "\n".join(lines[:2] + [lines[2][:9] + "*" + lines[2][10:]] + lines[3:])
        mismatched = good.replace("-----END CERTIFICATE-----", "-----END X509 CRL-----")
        truncated = "\n".join(lines[:5]) + "\n"
        encrypted = ("-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                     "DEK-Info: AES-128-CBC,3E20C555FEFD3A731471F08DB2509B83\n\n"
                     "ysUks5Lq0ky5sy768ZpWUSYM+KH3veVC2DFodsX/W7w8XMhNtj10l8wMBwkjg9r1\n"
                     "-----END EC PRIVATE KEY-----\n")
        for text, message in ((bad_char, "PEM: line 3, column 10: invalid Base64 character '*'"),
                              (mismatched, 'END label "X509 CRL" does not match BEGIN label "CERTIFICATE"'),
                              (truncated, 'PEM: line 1: "-----BEGIN CERTIFICATE-----" has no END line'),
                              (encrypted, "(EC PRIVATE KEY) is encrypted")):
            for command in (["asn1", "dump"], ["asn1", "export", "--type", "Certificate"]):
                with self.subTest(message=message, command=command):
                    status, out, err = run(command + [work_file("damaged.pem", text.encode())])
                    self.assertEqual(status, 2)
                    self.assertEqual(out, b"")
                    self.assertIn(message, err)

    def test_typed_dump_names_the_fields_where_asn1parse_finds_them(self):
        der = fixture("module/leaf_ec.der")
        shape, texts = dump_shape(halvex(["asn1", "dump", "--type", "Certificate",
                                          os.path.join(FIXTURES, "module/leaf_ec.der")]).decode())
        self.assertEqual(shape, asn1parse(der))
        by_offset = {s[0]: t for s, t in zip(shape, texts)}
        self.assertEqual(by_offset[0], "Certificate {")
        self.assertEqual(by_offset[4], "tbsCertificate TBSCertificate {")
        self.assertTrue(by_offset[13].startswith("serialNumber INTEGER"))
        self.assertTrue(by_offset[16].startswith("signature AlgorithmIdentifier"))
        self.assertTrue(by_offset[93].startswith("validity Validity"))

    def test_compile_lists_the_types_and_reports_errors_by_line(self):
        module = (b"Small DEFINITIONS ::=\nBEGIN\n\nIMPORTS AlgorithmIdentifier FROM PKIX-Cert;\n\n"
                  b"S ::= SEQUENCE {\n     a\t[0] IMPLICIT INTEGER OPTIONAL,\n     c\tAlgorithmIdentifier}\n\n"
                  b"C ::= CHOICE {\n     x\t[1] IMPLICIT BOOLEAN,\n     y\tOCTET STRING}\n\nEND\n")
        lines = halvex(["asn1", "compile", work_file("small.asn", module)]).decode().splitlines()
        self.assertEqual(lines[0], "module Small: 2 types")
        self.assertEqual([l.split()[0] for l in lines[1:]], ["S", "C"])
        self.assertIn("SEQUENCE (2 fields)", lines[1])
        self.assertIn("CHOICE", lines[2])
        bad = work_file("bad.asn", b"Bad DEFINITIONS ::=\nBEGIN\nS ::= SEQUENCE { a FOO }\nEND\n")
        status, out, err = run(["asn1", "compile", bad])
        self.assertEqual(status, 2)
        self.assertTrue(err.startswith(bad + ":3: "), err)

    def test_export_writes_a_module_text_whose_value_block_holds_the_input(self):
        for name, type_name in (("module/leaf_ec.der", "Certificate"), ("module/crl.der", "CertificateList")):
            with self.subTest(fixture=name):
                der = fixture(name)
                for source in (os.path.join(FIXTURES, name), work_file("export.pem", pem(der))):
                    raw = halvex(["asn1", "export", "--type", type_name, source])
                    text = raw.decode().replace("\r\n", "\n")  # module texts end lines in CRLF
                    self.assertIn(f"\n{type_name} ::= SEQUENCE {{", text)
                    block = text.split("-----BEGIN ENCODED CONTENT-----\n", 1)[1]
                    block = block.split("-----END ENCODED CONTENT-----", 1)[0]
                    body = "".join(l for l in block.splitlines() if ":" not in l)
                    self.assertEqual(base64.b64decode(body), der)
                    # The text compiles again.
                    listed = halvex(["asn1", "compile", work_file("export.asn", raw)]).decode()
                    self.assertRegex(listed.splitlines()[0], r"^module \S+: \d+ types$")
        # Without FILE: the module text alone.
        text = halvex(["asn1", "export", "--type", "AlgorithmIdentifier"]).decode().replace("\r\n", "\n")
        self.assertIn("AlgorithmIdentifier ::= SEQUENCE", text)
        self.assertNotIn("ENCODED CONTENT", text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
