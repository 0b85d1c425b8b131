#!/usr/bin/env python3
"""The halvex cipher, base64, oid and asn1 commands through the real
program, checked against independent tools: `openssl enc -nopad`, coreutils
`base64`, `openssl asn1parse`, and the published RFC 3394 vectors.

usage: halvex_commands_test.py HALVEX SOURCE_DIR WORK_DIR [TestCase...]
"""
import base64
import hashlib
import os
import random
import re
import subprocess
import sys
import threading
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


def large_file(name, size):
    """A file of `size` pseudo-random octets (made quickly, in pieces)."""
    path = os.path.join(WORK, name)
    piece = random.Random(size).randbytes(1 << 20)
    with open(path, "wb") as f:
        for at in range(0, size, len(piece)):
            f.write(piece[:size - at])
    return path


def run_measured(args, stdin_path, stdout_path):
    """Runs halvex with files for stdin and stdout; returns (exit status,
    peak resident set size in KiB, stderr text)."""
    # Under AddressSanitizer freed blocks wait in a quarantine (256 MiB by
    # default) that would count as the program's memory: keep it small.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=4"]))
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout:
        child = subprocess.Popen([HALVEX] + args, stdin=stdin, stdout=stdout,
                                 stderr=subprocess.PIPE, env=env)
        watchdog = threading.Timer(120, child.kill)  # only a hang trips it
        watchdog.start()
        err = child.stderr.read().decode(errors="replace")
        _, status, usage = os.wait4(child.pid, 0)
        watchdog.cancel()
        child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, usage.ru_maxrss, err


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


# Far below what holding a 64 MiB input (or its hexadecimal dump) takes,
# far above what streaming it takes, sanitizer builds included.
BOUNDED_KIB = 48 * 1024
LARGE = 64 << 20


def one_line_usage_error(test, args, command):
    """A bad command line: exit 2, nothing on stdout, one line on stderr
    that points to the command's --help."""
    status, out, err = run(args)
    test.assertEqual(status, 2, args)
    test.assertEqual(out, b"", args)
    test.assertEqual(len(err.splitlines()), 1, err)
    test.assertTrue(err.endswith(f"see halvex {command} --help\n"), err)
    return err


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


    def test_pkcs7_padding_is_what_openssl_enc_writes_and_reads(self):
        for mode, openssl_mode in (("ecb", "ecb"), ("cbc", "cbc")):
            for key_size in (16, 32):
                key, iv = random_bytes(key_size), random_bytes(16)
                ours = ["--key", key.hex(), "--pad", "pkcs7"] + ([] if mode == "ecb" else ["--iv", iv.hex()])
                theirs = ["enc", f"-aes-{key_size * 8}-{openssl_mode}", "-K", key.hex()] + \
                    ([] if mode == "ecb" else ["-iv", iv.hex()])
                for length in (0, 1, 15, 16, 17, 1000):
                    with self.subTest(mode=mode, key_size=key_size, length=length):
                        plain = random_bytes(length)
                        expected = openssl(theirs, plain)
                        self.assertEqual(len(expected), (length // 16 + 1) * 16)
                        self.assertEqual(halvex(["cipher", "encrypt", mode] + ours, plain), expected)
                        self.assertEqual(halvex(["cipher", "decrypt", mode] + ours, expected), plain)
        # The toolkit's own chained modes pad the same way.
        for mode in ("abc", "pipedpcfb"):
            args = [mode, "--key", random_bytes(16).hex(), "--iv", random_bytes(32).hex(), "--pad", "pkcs7"]
            plain = random_bytes(33)
            secret = halvex(["cipher", "encrypt"] + args, plain)
            self.assertEqual(len(secret), 48)
            self.assertEqual(halvex(["cipher", "decrypt"] + args, secret), plain)

    def test_bad_padding_exits_1_and_unpadded_lengths_exit_2(self):
        key, other = random_bytes(16), random_bytes(16)
        secret = openssl(["enc", "-aes-128-ecb", "-K", key.hex()], random_bytes(40))
        status, out, err = run(["cipher", "decrypt", "ecb", "--key", other.hex(), "--pad", "pkcs7"], secret)
        self.assertEqual(status, 1)
        self.assertEqual(len(out), 32)  # all but the last block
        self.assertIn("bad padding", err)
        status, out, err = run(["cipher", "decrypt", "ecb", "--key", key.hex(), "--pad", "pkcs7"], secret[:-1])
        self.assertEqual(status, 2)
        self.assertIn("47 octets are not a whole number of 16-octet blocks", err)

    def test_wrong_vectors_segments_and_paddings_are_refused(self):
        key = "000102030405060708090a0b0c0d0e0f"
        for args, message in (
                (["cbc", "--iv", "00" * 15], "the vector of this mode is 16 bytes, not 15"),
                (["ctr", "--iv", "00" * 17], "the vector of this mode is 16 bytes, not 17"),
                (["abc", "--iv", "00" * 16], "the vector of this mode is 32 bytes, not 16"),
                (["pcfb", "--segment", "16"], "--segment must be 1 to 15 in pcfb"),
                (["ctr", "--pad", "pkcs7"], "--pad pkcs7 applies to the block modes"),
                (["cbc", "--pad", "zero"], "--pad takes pkcs7 or none")):
            with self.subTest(args=args):
                err = one_line_usage_error(self, ["cipher", "encrypt", args[0], "--key", key] + args[1:], "cipher")
                self.assertIn(message, err)
        # Segments up to 15 do take effect in pcfb.
        outputs = {halvex(["cipher", "encrypt", "pcfb", "--key", key, "--segment", str(n)], b"y" * 45)
                   for n in (1, 8, 15)}
        self.assertEqual(len(outputs), 3)

    def test_help_says_how_the_counter_meets_openssl(self):
        text = halvex(["cipher", "--help"]).decode()
        self.assertIn("E(IV + 1)", text)
        self.assertIn("openssl enc -aes-128-ctr", text)
        # What the help promises: openssl's -iv 0...01 is our --iv 0...0.
        key, plain = random_bytes(16), random_bytes(100)
        self.assertEqual(halvex(["cipher", "encrypt", "ctr", "--key", key.hex(), "--iv", "00" * 16], plain),
                         openssl(["enc", "-aes-128-ctr", "-K", key.hex(), "-iv", "00" * 15 + "01"], plain))

    def test_large_inputs_stream_in_bounded_memory(self):
        source = large_file("large.bin", LARGE)
        key, iv = random_bytes(16).hex(), random_bytes(16).hex()
        expected = os.path.join(WORK, "large.openssl")
        openssl(["enc", "-aes-128-cbc", "-K", key, "-iv", iv, "-in", source, "-out", expected])
        target = os.path.join(WORK, "large.halvex")
        for args in (["cipher", "encrypt", "cbc", "--pad", "pkcs7", "--key", key, "--iv", iv],
                     ["cipher", "encrypt", "cbc", "--pad", "pkcs7", "--key", key, "--iv", iv, source, "-"]):
            with self.subTest(args=args[-2:]):
                status, rss, err = run_measured(args, source, target)
                self.assertEqual(status, 0, err)
                self.assertEqual(sha256_of(target), sha256_of(expected))
                self.assertLess(rss, BOUNDED_KIB)
        status, rss, err = run_measured(["cipher", "decrypt", "cbc", "--pad", "pkcs7", "--key", key, "--iv", iv],
                                        expected, target)
        self.assertEqual(status, 0, err)
        self.assertEqual(sha256_of(target), sha256_of(source))
        self.assertLess(rss, BOUNDED_KIB)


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
        for args in (["base64"], ["base64", "rot13"], ["base64", "encode", "a", "b"]):
            with self.subTest(args=args):
                one_line_usage_error(self, args, "base64")
        status, _, err = run(["base64", "encode", WORK])
        self.assertEqual(status, 2)
        self.assertEqual(err, f"halvex base64: {WORK}: is a directory\n")

    def test_large_inputs_stream_in_bounded_memory(self):
        source = large_file("large.b64in", LARGE)
        encoded = os.path.join(WORK, "large.b64")
        status, rss, err = run_measured(["base64", "encode"], source, encoded)
        self.assertEqual(status, 0, err)
        self.assertLess(rss, BOUNDED_KIB)
        coreutils = os.path.join(WORK, "large.coreutils")
        with open(source, "rb") as f, open(coreutils, "wb") as out:
            subprocess.run(["base64", "-w", "64"], stdin=f, stdout=out, check=True)
        self.assertEqual(sha256_of(encoded), sha256_of(coreutils))
        decoded = os.path.join(WORK, "large.b64out")
        status, rss, err = run_measured(["base64", "decode", encoded], source, decoded)
        self.assertEqual(status, 0, err)
        self.assertLess(rss, BOUNDED_KIB)
        self.assertEqual(sha256_of(decoded), sha256_of(source))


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

    def test_typed_dump_refuses_data_after_the_value_unless_all(self):
        ec, rsa = fixture("module/leaf_ec.der"), fixture("module/leaf_rsa.der")
        for name, data, left in (("plus5.der", ec + b"hello", 5), ("two.der", ec + rsa, len(rsa))):
            with self.subTest(name=name):
                path = work_file(name, data)
                status, out, err = run(["asn1", "dump", "--type", "Certificate", path])
                self.assertEqual(status, 2)
                self.assertEqual(dump_shape(out.decode())[0], asn1parse(ec))
                self.assertEqual(err, f"halvex asn1 dump: {path}: {left} octets follow the Certificate value, "
                                      f"from offset {len(ec)} (--all dumps every element)\n")
        out = halvex(["asn1", "dump", "--type", "Certificate", "--all", work_file("two.der", ec + rsa)])
        shape = dump_shape(out.decode())[0]
        self.assertEqual(shape, asn1parse(ec) + [(o + len(ec), d, h, l) for o, d, h, l in asn1parse(rsa)])
        one_line_usage_error(self, ["asn1", "dump", "--all", work_file("two.der", ec + rsa)], "asn1 dump")

    def test_padded_object_identifier_subidentifiers_are_malformed(self):
        out = halvex(["asn1", "dump", work_file("padded.der", bytes.fromhex("06042A808648"))]).decode()
        self.assertIn("OBJECT (malformed) 2A 80 86 48", out)
        # A certificate whose signature algorithm is sha1WithRSAEncryption
        # with its second arc padded: OpenSSL refuses it; it is not named.
        der = fixture("module/leaf_rsa.der")
        tbs_end = 4 + 4 + int.from_bytes(der[6:8], "big")
        alg_end = tbs_end + 2 + der[tbs_end + 1]
        body = der[4:tbs_end] + bytes.fromhex("300E060A2A80864886F70D0101050500") + der[alg_end:]
        cert = work_file("padded_alg.der", b"\x30\x82" + len(body).to_bytes(2, "big") + body)
        status, _, _ = run(["x509", "-inform", "DER", "-in", cert, "-noout"], program="openssl")
        self.assertNotEqual(status, 0)
        out = halvex(["asn1", "dump", "--type", "Certificate", cert]).decode()
        line = [l for l in out.splitlines() if f"{tbs_end + 2:6d} [2]" in l][0]
        self.assertIn("algorithm OBJECT (malformed) 2A 80 86 48 86 F7 0D 01 01 05", line)
        self.assertNotIn("sha1WithRSAEncryption", out)

    def test_end_of_contents_inside_a_definite_length_value_is_malformed(self):
        path = work_file("eoc.der", bytes.fromhex("230E03020001000003020001 0302040F".replace(" ", "")))
        status, _, err = run(["asn1", "dump", path])
        self.assertEqual(status, 2)
        self.assertIn("end-of-contents outside an indefinite-length value", err)
        self.assertIn("at offset 6", err)

    def test_errors_say_where(self):
        der = fixture("module/leaf_ec.der")
        cut = work_file("cut.der", der[:200])
        status, _, err = run(["asn1", "dump", "--type", "Certificate", cut])
        self.assertEqual(status, 2)
        self.assertIn(f"Unable to load field: Certificate at offset 0: {len(der) - 4} contents octets "
                      f"declared, 196 left", err)
        status, _, err = run(["asn1", "dump", cut])
        self.assertEqual(status, 2)
        self.assertIn("Unable to load field: SEQUENCE at offset 0: ", err)
        # A field one octet longer than its owner: the field, its offset and
        # its path; for a field of a SEQUENCE whose fields are matched as
        # they come, the owner of the element at that offset.
        self.assertEqual(der[16:20].hex(), "300d0609")
        longer = work_file("longer.der", der[:19] + b"\x0c" + der[20:])
        status, _, err = run(["asn1", "dump", "--type", "Certificate", longer])
        self.assertEqual(status, 2)
        self.assertIn("Unable to load field: algorithm at offset 18 (/tbsCertificate/signature/algorithm): "
                      "12 contents octets declared, 11 left", err)
        dump = halvex(["asn1", "dump", "--type", "Certificate", os.path.join(FIXTURES, "module/leaf_ec.der")])
        offset, length = [(int(m.group(1)), int(m.group(2))) for m in
                          re.finditer(r"^\s*(\d+) \[2\]\s+(\d+):\s+extnValue ", dump.decode(), re.M)][-1]
        self.assertEqual(der[offset + 1], length)
        longer = work_file("longer.der", der[:offset + 1] + bytes([length + 1]) + der[offset + 2:])
        status, _, err = run(["asn1", "dump", "--type", "Certificate", longer])
        self.assertEqual(status, 2)
        self.assertRegex(err, rf"Unable to load field: an item of Extension at offset {offset} "
                              r"\(/tbsCertificate/extensions/extensions/\[\d+\]\): "
                              rf"{length + 1} contents octets declared, {length} left")
        for args, message in ((["asn1", "dump", WORK], f"{WORK}: is a directory"),
                              (["asn1", "dump", work_file("empty.der", b"")], "empty input, no ASN.1 element"),
                              (["asn1", "dump", "--type", "Certificate", WORK], f"{WORK}: is a directory")):
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertIn(message, err)
                self.assertNotIn("basic_filebuf", err)

    def test_large_values_dump_in_bounded_memory(self):
        path = os.path.join(WORK, "large_octets.der")
        with open(path, "wb") as f:
            f.write(b"\x04\x84" + LARGE.to_bytes(4, "big"))
            f.write(bytes(LARGE))
        target = os.path.join(WORK, "large_octets.dump")
        for args in (["asn1", "dump", "-"], ["asn1", "dump", path]):
            with self.subTest(args=args):
                status, rss, err = run_measured(args, path, target)
                self.assertEqual(status, 0, err)
                self.assertLess(rss, BOUNDED_KIB)
                head = f"     0 [6] {LARGE}: OCTET STRING"
                with open(target, "rb") as f:
                    self.assertEqual(f.read(len(head) + 6).decode(), head + " 00 00")
                self.assertEqual(os.path.getsize(target), len(head) + 3 * LARGE + 1)

    def test_compile_refuses_invalid_arcs_and_moving_registered_names(self):
        fuzzed = bytes.fromhex(
            "4d6f6420444546494e4954494f4e53203a3a3d0a424547494e0a0a56203a3a3d20545950452d4944454e"
            "544946494552207b0a20202020207b494e5445474552094944454e5449464945442042592069642d6365"
            "2d696e737472756374696f6e436f64657d7d0a0a69642d63652d726561736f6e436f6465204f424a4543"
            "54204944454e544946494552203a3a3d207b20332035203239207d0a0a454e440a")
        path = work_file("fuzzed.asn", fuzzed)
        status, _, err = run(["asn1", "compile", path])
        self.assertEqual(status, 2)
        self.assertEqual(err, f"{path}:7: RegisterOID: Illegal declaration\n"
                              "id-ce-reasonCode ::= { 3 5 29 }: the first arc must be 0, 1 or 2\n")
        moved = work_file("moved.asn", b"M DEFINITIONS ::=\nBEGIN\n"
                                       b"id-ce-reasonCode OBJECT IDENTIFIER ::= { 1 2 3 }\nX ::= INTEGER\nEND\n")
        status, _, err = run(["asn1", "compile", moved])
        self.assertEqual(status, 2)
        self.assertIn(":3: RegisterOID: id-ce-reasonCode is already registered as 2.5.29, not 1.2.3", err)

    def test_compile_takes_large_and_recursive_types(self):
        fields = 100000
        text = "Big DEFINITIONS ::=\nBEGIN\n\nT ::= SEQUENCE {\n" + \
            "".join(f"     f{i}\tINTEGER,\n" for i in range(fields - 1)) + f"     f{fields - 1}\tINTEGER}}\n\nEND\n"
        lines = halvex(["asn1", "compile", work_file("big.asn", text.encode())]).decode().splitlines()
        self.assertIn(f"SEQUENCE ({fields} fields)", lines[1])
        recursive = (b"R DEFINITIONS ::=\nBEGIN\n\nT ::= SEQUENCE {\n     a\tINTEGER,\n     next\tT OPTIONAL}\n\n"
                     b"A ::= SEQUENCE {\n     b\tB OPTIONAL}\n\nB ::= SEQUENCE {\n     a\tA OPTIONAL}\n\nEND\n")
        status, out, err = run(["asn1", "compile", work_file("recursive.asn", recursive)])
        self.assertEqual(status, 0, err)
        self.assertNotIn("Failure copying", err)
        self.assertIn("SEQUENCE (2 fields)", out.decode().splitlines()[1])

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


class ProgramTest(unittest.TestCase):
    def test_version_and_one_line_usage_errors(self):
        out = halvex(["--version"]).decode()
        self.assertRegex(out, r"^halvex \d+\.\d+\.\d+\n$")
        status, out, err = run([])
        self.assertEqual((status, out, err), (2, b"", "halvex: missing COMMAND; see halvex --help\n"))
        status, out, err = run(["frobnicate"])
        self.assertEqual((status, err), (2, "halvex: unknown command 'frobnicate'; see halvex --help\n"))
        for args, command in ((["hash"], "hash"), (["oid"], "oid"), (["sig", "sign"], "sig"),
                              (["asn1", "export"], "asn1 export"), (["asn1", "frob"], "asn1"),
                              (["cipher", "encrypt", "cbc"], "cipher")):
            with self.subTest(args=args):
                one_line_usage_error(self, args, command)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
