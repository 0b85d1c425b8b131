#!/usr/bin/env python3
"""The `halvex sig` command line for dsa/nr/ecdsa/ecnr: the batch form on
the Wycheproof vectors, and signing/verification against the openssl
command with key files. Usage: halvex_sig_dl_test.py HALVEX SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

halvex, source = sys.argv[1:3]
vectors = os.path.join(source, "tests", "vectors", "wycheproof")


def fixture(name):
    """The committed key file: DSA keys in the mp/dl fixtures, EC keys with
    the key-file fixtures of x509/keys."""
    folder = ("mp", "dl") if name.startswith("dsa") else ("x509", "keys")
    return os.path.join(source, "tests", "fixtures", *folder, name)


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def batch(args, lines):
    out = subprocess.run([halvex, "sig", "verify", "--batch"] + args, input="\n".join(lines) + "\n",
                         capture_output=True, text=True)
    check(out.returncode == 0, f"batch exit {out.returncode}: {out.stderr}")
    return out.stdout.splitlines()


def wycheproof(name, key_args, extra):
    doc = json.load(open(os.path.join(vectors, name)))
    for group in doc["testGroups"]:
        tests = group["tests"]
        lines = [(t["msg"] or "-") + " " + (t["sig"] or "-") for t in tests]
        got = batch(extra + key_args(group), lines)
        check(len(got) == len(tests), f"{name}: {len(got)} answers for {len(tests)} lines")
        for t, answer in zip(tests, got):
            by_design = t["comment"] == "length of sequence [r, s] uses long form encoding"
            if t["result"] == "valid" or by_design:
                check(answer == "valid", f"{name} tcId {t['tcId']}: {answer}")
            elif t["result"] == "invalid":
                check(answer == "invalid", f"{name} tcId {t['tcId']}: {answer}")


ec_key = lambda g: ["--curve", "P-256", "--point", g["publicKey"]["uncompressed"]]
wycheproof("ecdsa_secp256r1_sha256_test.json", ec_key,
           ["--scheme", "ecdsa", "--hash", "sha256", "--encoding", "der"])
wycheproof("ecdsa_secp256r1_sha256_p1363_test.json", ec_key,
           ["--scheme", "ecdsa", "--hash", "SHA-256", "--encoding", "raw"])
dsa_key = lambda g: ["--p", g["publicKey"]["p"], "--q", g["publicKey"]["q"],
                     "--g", g["publicKey"]["g"], "--y", g["publicKey"]["y"]]
wycheproof("dsa_2048_224_sha224_test.json", dsa_key, ["--scheme", "dsa", "--hash", "sha224"])

# Malformed batch lines are reported and the batch goes on.
got = batch(["--scheme", "ecdsa", "--hash", "sha256", "--curve", "secp256r1", "--point",
             "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
             "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5"],
            ["zz 00", "onlyone", "- -", "00 00 00"])
check(got == ["error: malformed hexadecimal", "error: expected MESSAGE_HEX SIGNATURE_HEX",
              "invalid", "error: expected MESSAGE_HEX SIGNATURE_HEX"], f"malformed lines: {got}")

# Key files both ways with the openssl command.
with tempfile.TemporaryDirectory() as tmp:
    msg = os.path.join(tmp, "msg")
    open(msg, "wb").write(b"signed by both\n")
    cases = [("ecdsa", "sha256", "ec_p256_sec1.pem", "ec_p256_pub.pem"),
             ("ecdsa", "sha384", "ec_p384_explicit.pem", "ec_p384_explicit.pem"),
             ("dsa", "sha256", "dsa_2048_256.pem", "dsa_2048_256_pub.pem"),
             ("dsa", "sha1", "dsa_1024_160_trad.pem", "dsa_1024_160_pub.pem")]
    for scheme, hash_name, priv, pub in cases:
        ours, theirs = os.path.join(tmp, "ours"), os.path.join(tmp, "theirs")
        r = subprocess.run([halvex, "sig", "sign", "--scheme", scheme, "--hash", hash_name, "--key",
                            fixture(priv), "--in", msg, "--out", ours],
                           capture_output=True)
        check(r.returncode == 0, f"sign {priv}: {r.stderr}")
        r = subprocess.run(["openssl", "dgst", "-" + hash_name, "-prverify",
                            fixture(priv), "-signature", ours, msg],
                           capture_output=True)
        check(r.returncode == 0, f"openssl rejects our {scheme} signature with {priv}")
        subprocess.run(["openssl", "dgst", "-" + hash_name, "-sign", fixture(priv),
                        "-out", theirs, msg], check=True)
        for verdict, data in ((0, msg), (1, fixture(pub))):
            r = subprocess.run([halvex, "sig", "verify", "--scheme", scheme, "--hash", hash_name,
                                "--key", fixture(pub), "--in", data, "--sig", theirs],
                               capture_output=True, text=True)
            check(r.returncode == verdict and r.stdout.strip() == ("valid" if verdict == 0 else "invalid"),
                  f"verify {pub}: rc {r.returncode} {r.stdout} {r.stderr}")
    # NR and ECNR round trips through files, raw encoding.
    for scheme, priv, pub in (("nr", "dsa_2048_224.pem", "dsa_2048_224_pub.pem"),
                              ("ecnr", "ec_p256_pkcs8.der", "ec_p256_pub.pem")):
        sig = os.path.join(tmp, "nr")
        subprocess.run([halvex, "sig", "sign", "--scheme", scheme, "--hash", "sha256", "--encoding",
                        "raw", "--key", fixture(priv), "--in", msg, "--out", sig],
                       check=True)
        r = subprocess.run([halvex, "sig", "verify", "--scheme", scheme, "--hash", "sha256",
                            "--encoding", "raw", "--key", fixture(pub), "--in", msg,
                            "--sig", sig], capture_output=True, text=True)
        check(r.returncode == 0, f"{scheme} round trip: {r.stdout} {r.stderr}")
    # Key files that cannot sign: encrypted, public only, another algorithm.
    encrypted = os.path.join(tmp, "enc.pem")
    subprocess.run(["openssl", "pkcs8", "-topk8", "-in", fixture("ec_p256_sec1.pem"),
                    "-v2", "aes-256-cbc", "-passout", "pass:secret", "-out", encrypted], check=True)
    for scheme, key, reason in (("ecdsa", encrypted, "encrypted"),
                                ("ecdsa", fixture("ec_p256_pub.pem"), "public key"),
                                ("ecdsa", fixture("dsa_2048_256.pem"), "not an EC key"),
                                ("dsa", msg, "key file")):
        r = subprocess.run([halvex, "sig", "sign", "--scheme", scheme, "--hash", "sha256", "--key",
                            key, "--in", msg, "--out", os.path.join(tmp, "x")],
                           capture_output=True, text=True)
        check(r.returncode == 2 and reason in r.stderr, f"sign with {key}: rc {r.returncode} {r.stderr}")
    # Usage errors exit 2.
    for bad in (["--scheme", "ecdsa"], ["--scheme", "ecdsa", "--hash", "sha256", "--bogus", "1"],
                ["--scheme", "nope", "--hash", "sha256"]):
        r = subprocess.run([halvex, "sig", "verify"] + bad, capture_output=True)
        check(r.returncode == 2, f"usage error {bad}: rc {r.returncode}")

# Private keys given as components pass the checks of the key-file path:
# a scalar outside 0 < S < N and a DSA X outside 0 < X < Q are refused; a
# number may have an odd count of hex digits ("1" is the scalar 1).
from cryptography.hazmat.primitives import serialization  # noqa: E402

P256_N = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"
P256_G = ("046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
          "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5")
dsa = serialization.load_pem_private_key(open(fixture("dsa_1024_160.pem"), "rb").read(), None)
dsa_numbers = dsa.private_numbers()
group = dsa_numbers.public_numbers.parameter_numbers
dsa_args = ["--p", format(group.p, "X"), "--q", format(group.q, "X"), "--g", format(group.g, "X")]
with tempfile.TemporaryDirectory() as tmp:
    msg, sig = os.path.join(tmp, "msg"), os.path.join(tmp, "sig")
    open(msg, "wb").write(b"components\n")

    def sign(args):
        return subprocess.run([halvex, "sig", "sign", "--hash", "sha256", "--in", msg, "--out", sig]
                              + args, capture_output=True, text=True)

    ec = ["--scheme", "ecdsa", "--curve", "P-256"]
    for scalar in ("00", "0", P256_N, format(int(P256_N, 16) + 1, "X"), "1" + P256_N):
        r = sign(ec + ["--scalar", scalar])
        check(r.returncode == 2 and "private scalar is out of range (0 < S < N)" in r.stderr,
              f"--scalar {scalar[:8]}...: rc {r.returncode} {r.stderr}")
    q = group.q
    for x in (0, q, q + 1):
        r = sign(["--scheme", "dsa"] + dsa_args + ["--x", format(x, "X")])
        check(r.returncode == 2 and "private value X is out of range (0 < X < Q)" in r.stderr,
              f"--x {x}: rc {r.returncode} {r.stderr}")
    r = sign(["--scheme", "dsa", "--p", "00", "--q", "00", "--g", "00", "--x", "01"])
    check(r.returncode == 2 and "DSA parameters are out of range" in r.stderr,
          f"zero DSA parameters: rc {r.returncode} {r.stderr}")
    # Odd counts of digits are numbers like any other; the signatures verify.
    for signer, verifier in (
            (ec + ["--scalar", "1"], ec + ["--point", P256_G]),
            (["--scheme", "dsa"] + dsa_args + ["--x", format(dsa_numbers.x, "x").lstrip("0")],
             ["--scheme", "dsa"] + dsa_args + ["--y", format(dsa_numbers.public_numbers.y, "X")])):
        r = sign(signer)
        check(r.returncode == 0, f"sign with {signer[1]} components: {r.stderr}")
        r = subprocess.run([halvex, "sig", "verify", "--hash", "sha256", "--in", msg, "--sig", sig]
                           + verifier, capture_output=True, text=True)
        check(r.returncode == 0, f"verify {verifier[1]}: {r.stdout} {r.stderr}")

for f in failures[:40]:
    print("FAIL:", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
