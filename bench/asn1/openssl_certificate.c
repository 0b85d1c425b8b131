// The Certificate template of openssl_certificate.h, with OpenSSL's
// ASN.1 template macros (plain templates: no callbacks, no caches).
#include "bench/asn1/openssl_certificate.h"

#include <openssl/asn1t.h>
#include <openssl/x509.h>

// Both pointers own their values: they are filled by decoding and released by freeing the
// certificate that contains them.
typedef struct {
  ASN1_OBJECT* type;
  ASN1_TYPE* value;
} BENCH_ATTRIBUTE;

// ASN1_ANY accepts a value of any type and keeps its tag, so a PrintableString and a UTF8String
// both fit without a CHOICE.
ASN1_SEQUENCE(BENCH_ATTRIBUTE) =
    {
        ASN1_SIMPLE(BENCH_ATTRIBUTE, type, ASN1_OBJECT),
        ASN1_SIMPLE(BENCH_ATTRIBUTE, value, ASN1_ANY),
} ASN1_SEQUENCE_END(BENCH_ATTRIBUTE)

    // RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
    ASN1_ITEM_TEMPLATE(BENCH_RDN) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, RDN, BENCH_ATTRIBUTE)
        ASN1_ITEM_TEMPLATE_END(BENCH_RDN)

    // Name ::= SEQUENCE OF RelativeDistinguishedName
    ASN1_ITEM_TEMPLATE(BENCH_NAME) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, Name,
                                                           BENCH_RDN)
        ASN1_ITEM_TEMPLATE_END(BENCH_NAME)

            typedef struct {
  ASN1_TIME* notBefore;
  ASN1_TIME* notAfter;
} BENCH_VALIDITY;

ASN1_SEQUENCE(BENCH_VALIDITY) =
    {
        ASN1_SIMPLE(BENCH_VALIDITY, notBefore, ASN1_TIME),
        ASN1_SIMPLE(BENCH_VALIDITY, notAfter, ASN1_TIME),
} ASN1_SEQUENCE_END(BENCH_VALIDITY)

        typedef struct {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* subjectPublicKey;
} BENCH_SPKI;

ASN1_SEQUENCE(BENCH_SPKI) =
    {
        ASN1_SIMPLE(BENCH_SPKI, algorithm, X509_ALGOR),
        ASN1_SIMPLE(BENCH_SPKI, subjectPublicKey, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(BENCH_SPKI)

        typedef struct {
  // Null when the DER leaves the [0] field out; the template does not fill in a default version.
  ASN1_INTEGER* version;
  ASN1_INTEGER* serialNumber;
  X509_ALGOR* signature;
  // BENCH_NAME is an item template without a C struct of its own: the decoded value is a stack of
  // stacks of BENCH_ATTRIBUTE, held here as an untyped pointer.
  void* issuer;
  BENCH_VALIDITY* validity;
  void* subject;
  BENCH_SPKI* subjectPublicKeyInfo;
  ASN1_BIT_STRING* issuerUniqueID;
  ASN1_BIT_STRING* subjectUniqueID;
  STACK_OF(X509_EXTENSION) * extensions;
} BENCH_TBS;

// Fields are matched in this order, so it has to follow the order in the DER. Explicit tags 0 and
// 3 wrap a complete inner element, while implicit tags 1 and 2 replace the BIT STRING tag itself.
// An absent optional field leaves its pointer null.
ASN1_SEQUENCE(BENCH_TBS) =
    {
        ASN1_EXP_OPT(BENCH_TBS, version, ASN1_INTEGER, 0),
        ASN1_SIMPLE(BENCH_TBS, serialNumber, ASN1_INTEGER),
        ASN1_SIMPLE(BENCH_TBS, signature, X509_ALGOR),
        ASN1_SIMPLE(BENCH_TBS, issuer, BENCH_NAME),
        ASN1_SIMPLE(BENCH_TBS, validity, BENCH_VALIDITY),
        ASN1_SIMPLE(BENCH_TBS, subject, BENCH_NAME),
        ASN1_SIMPLE(BENCH_TBS, subjectPublicKeyInfo, BENCH_SPKI),
        ASN1_IMP_OPT(BENCH_TBS, issuerUniqueID, ASN1_BIT_STRING, 1),
        ASN1_IMP_OPT(BENCH_TBS, subjectUniqueID, ASN1_BIT_STRING, 2),
        ASN1_EXP_SEQUENCE_OF_OPT(BENCH_TBS, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END(BENCH_TBS)

        struct bench_certificate_st {
  BENCH_TBS* tbsCertificate;
  X509_ALGOR* signatureAlgorithm;
  ASN1_BIT_STRING* signatureValue;
};

// Each template refers to the items of its parts, which must be declared by then, so the
// definitions run from the innermost type out to this one.
ASN1_SEQUENCE(BENCH_CERTIFICATE) =
    {
        ASN1_SIMPLE(BENCH_CERTIFICATE, tbsCertificate, BENCH_TBS),
        ASN1_SIMPLE(BENCH_CERTIFICATE, signatureAlgorithm, X509_ALGOR),
        ASN1_SIMPLE(BENCH_CERTIFICATE, signatureValue, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(BENCH_CERTIFICATE)

        BENCH_CERTIFICATE
    * BenchCertificateDecode(const unsigned char** in, long length) {
  // With NULL as the target a new object is allocated, which the caller must free. On success *in
  // moves past the element read; bytes after it are not an error here, so a caller that cares
  // compares *in with the end of its buffer.
  return (BENCH_CERTIFICATE*)ASN1_item_d2i(NULL, in, length, ASN1_ITEM_rptr(BENCH_CERTIFICATE));
}

void BenchCertificateFree(BENCH_CERTIFICATE* cert) {
  // Freeing through the same item releases all nested fields as well, and null is accepted.
  ASN1_item_free((ASN1_VALUE*)cert, ASN1_ITEM_rptr(BENCH_CERTIFICATE));
}
