// An OpenSSL ASN.1 template of the X.509 Certificate layout that decodes
// what a generic DER decoder of the same type does and no more: names stay
// SEQUENCE OF SET OF (type, value) without a canonical copy, the
// SubjectPublicKeyInfo stays an AlgorithmIdentifier and a BIT STRING (no
// key object is built), extensions stay (OID, critical, OCTET STRING). The
// benchmarks compare the toolkit's parsing with this template ("equal
// work") beside d2i_X509, which also builds the key and the name caches.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bench_certificate_st BENCH_CERTIFICATE;

// d2i of the template: the certificate, or null when the DER does not fit.
BENCH_CERTIFICATE* BenchCertificateDecode(const unsigned char** in, long length);
void BenchCertificateFree(BENCH_CERTIFICATE* cert);

#ifdef __cplusplus
}
#endif
