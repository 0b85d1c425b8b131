/* VellmarkCli: the client library of the Vellmark certificate service.
 *
 * An application creates a client object with CreateClient (which starts
 * the server program VellmarkSrv when none answers), passes it to every
 * call and releases it with FreeClient. Each client object holds one
 * connection to the server and at most one store handle; it serves one
 * call at a time. No call lets an error escape: each reports failure
 * through its own result, as noted below.
 *
 * Text arguments are zero-terminated UTF-16 strings of VellmarkChar16:
 * char16_t in C++ and C11 (u"Main" literals), uint16_t in C99, which has
 * no char16_t (the same 16-bit code units; pass arrays such as
 * {'M', 'a', 'i', 'n', 0}). The header compiles as C99 or later and as
 * C++11 or later, and needs only <stdint.h> (and <uchar.h> from C11 on).
 * Byte arguments are a
 * pointer and a signed 32-bit length; a negative length, or a null
 * pointer with a positive length, is a failure and nothing is sent.
 * Flags are 1 for true and 0 for false. The ordinals of the Windows build
 * are in VellmarkCli.def (there the calls use stdcall).
 */
#ifndef VELLMARK_CLI_H
#define VELLMARK_CLI_H

#include <stdint.h>

#if defined(__cplusplus)
typedef char16_t VellmarkChar16;
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#include <uchar.h>
typedef char16_t VellmarkChar16;
#else
typedef uint16_t VellmarkChar16;
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VellmarkClient;

/* A connected client object; null when no server answers and no server
 * program can be found (beside this library, or recorded in the registry).
 * A server that was started but does not answer within 10 attempts of one
 * second still gives a client object whose calls all fail. */
VellmarkClient CreateClient(void);
/* Closes the connection and releases the object and every buffer it
 * handed out. */
void FreeClient(VellmarkClient Client);

/* Logs in to a store (creating its lock file); 0 when the store is
 * already logged in, cannot be opened, or the server is unreachable.
 * StorePath is the store folder and ends with '/'. */
unsigned char LogIn(VellmarkClient Client, const VellmarkChar16* StoreName,
                    const VellmarkChar16* StorePath);
/* Logs out of the last store logged in to (failures are ignored). */
void LogOut(VellmarkClient Client);

/* Add or remove a DER certificate in the logged-in store (failures are
 * ignored; a refused certificate is simply not added). */
void AddCert(VellmarkClient Client, const void* Cert, int32_t CertLength);
void RemoveCert(VellmarkClient Client, const void* Cert, int32_t CertLength);
/* 1 when any store holds the certificate (0 also on failure). */
unsigned char FindCert(VellmarkClient Client, const void* Cert, int32_t CertLength);
/* The logged-in store's pending query, then reset: -1 when none or on
 * failure, 0 when the store was opened from the tray menu, n > 0 the
 * index of a certificate that FindCert found. */
int32_t ActivateQuery(VellmarkClient Client);

/* The DER encodings of every store's CA certificates, back to back.
 * Fetched once per client object and kept: *Data stays valid until
 * FreeClient. On failure *Data is null and *Length 0. */
void ListCACerts(VellmarkClient Client, const void** Data, int32_t* Length);

/* Sends a certificate request to the signer of the named CA store and
 * waits for the signed certificate. *Length is the capacity of Buffer on
 * entry and the certificate's length on return; it is 0 when the buffer
 * was too small (the answer is then lost) and on any failure. */
void SignCertReq(VellmarkClient Client, const VellmarkChar16* CACertStoreName, const void* CertReq,
                 int32_t CertReqLength, void* Buffer, int32_t* Length);
/* As a signer logged in to the CA store: 1 and the oldest unanswered
 * request in *Data and *Length (valid until the next CheckSignCertReq,
 * SignedCertReq or FreeClient); 0 when none waits or on failure, and then
 * *Data and *Length are not written. */
unsigned char CheckSignCertReq(VellmarkClient Client, const void** Data, int32_t* Length);
/* Answers the oldest unanswered request with a certificate (failures are
 * ignored). */
void SignedCertReq(VellmarkClient Client, const void* Cert, int32_t CertLength);

/* Feeds seed material to the server's shared generator. */
void Accumulate(VellmarkClient Client, const void* Seed, int32_t SeedLength);
/* Copies min(Length, 32) bytes of a fresh seed to Buffer; the rest of the
 * buffer is untouched. 1 when seed bytes were copied, 0 otherwise (the
 * buffer is then untouched). */
unsigned char GetSeed(VellmarkClient Client, void* Buffer, int32_t Length);

#ifdef __cplusplus
}
#endif

#endif /* VELLMARK_CLI_H */
