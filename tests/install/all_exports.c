/* An application of the installed client library: calls each of its 14
 * exports once against a running server and checks what comes back.
 *
 *   all_exports CA.der REQUEST.der SIGNED.der STORE_FOLDER CA_FOLDER
 *
 * Exit 0 and "all 14 exports answered" when every call did what
 * VellmarkCli.h says; otherwise the first wrong answer on stderr, exit 1.
 * Built through pkg-config and through find_package(VellmarkCli). */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vellmark/VellmarkCli.h>

struct bytes {
  unsigned char* data;
  int32_t length;
};

static int failures;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "all_exports: %s\n", what);
    ++failures;
  }
}

static struct bytes read_file(const char* path) {
  struct bytes b = {NULL, 0};
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "all_exports: cannot open %s\n", path);
    exit(2);
  }
  b.data = malloc(1 << 16);
  b.length = (int32_t)fread(b.data, 1, 1 << 16, f);
  fclose(f);
  return b;
}

/* An ASCII path as the zero-terminated UTF-16 text the exports take. */
static char16_t* utf16(const char* text) {
  size_t n = strlen(text);
  char16_t* out = calloc(n + 1, sizeof(char16_t));
  for (size_t i = 0; i < n; ++i) out[i] = (unsigned char)text[i];
  return out;
}

struct request {
  struct bytes request;
  unsigned char answer[4096];
  int32_t length;
};

/* The requester: waits in SignCertReq until the CA store's signer answers. */
static void* send_request(void* arg) {
  struct request* r = arg;
  VellmarkClient client = CreateClient();
  r->length = sizeof r->answer;
  SignCertReq(client, u"CA", r->request.data, r->request.length, r->answer, &r->length);
  FreeClient(client);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: all_exports CA.der REQUEST.der SIGNED.der STORE_FOLDER CA_FOLDER\n");
    return 2;
  }
  struct bytes ca = read_file(argv[1]);
  struct bytes signed_cert = read_file(argv[3]);
  char16_t* store_folder = utf16(argv[4]);
  char16_t* ca_folder = utf16(argv[5]);

  VellmarkClient client = CreateClient();
  check(client != NULL, "CreateClient gave no client object");
  if (client == NULL) return 1;
  check(LogIn(client, u"Main", store_folder) == 1, "LogIn to Main was refused");
  AddCert(client, ca.data, ca.length);
  check(FindCert(client, ca.data, ca.length) == 1, "FindCert does not find the added certificate");
  check(ActivateQuery(client) >= -1, "ActivateQuery gave a value below -1");
  const void* list = NULL;
  int32_t list_length = -1;
  ListCACerts(client, &list, &list_length);
  check(list_length >= 0 && (list_length == 0 || list != NULL), "ListCACerts gave no list");
  RemoveCert(client, ca.data, ca.length);
  check(FindCert(client, ca.data, ca.length) == 0, "FindCert finds the removed certificate");

  unsigned char noise[64] = {1, 2, 3};
  Accumulate(client, noise, sizeof noise);
  unsigned char seed[32] = {0}, zero[32] = {0};
  check(GetSeed(client, seed, sizeof seed) == 1 && memcmp(seed, zero, sizeof seed) != 0,
        "GetSeed gave no seed");

  /* A signing request through the relay: the signer logs in to the CA
   * store first, so the server starts no manager program. */
  VellmarkClient signer = CreateClient();
  check(signer != NULL && LogIn(signer, u"CA", ca_folder) == 1, "LogIn to CA was refused");
  struct request r = {read_file(argv[2]), {0}, 0};
  pthread_t requester;
  pthread_create(&requester, NULL, send_request, &r);
  const void* pending = NULL;
  int32_t pending_length = 0;
  time_t deadline = time(NULL) + 60;
  while (CheckSignCertReq(signer, &pending, &pending_length) != 1 && time(NULL) < deadline) {
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  check(pending_length == r.request.length && memcmp(pending, r.request.data, pending_length) == 0,
        "CheckSignCertReq did not give the request that was sent");
  SignedCertReq(signer, signed_cert.data, signed_cert.length);
  pthread_join(requester, NULL);
  check(r.length == signed_cert.length && memcmp(r.answer, signed_cert.data, r.length) == 0,
        "SignCertReq did not bring back the signed certificate");

  LogOut(signer);
  LogOut(client);
  FreeClient(signer);
  FreeClient(client);
  free(ca.data);
  free(signed_cert.data);
  free(r.request.data);
  free(store_folder);
  free(ca_folder);
  if (failures != 0) return 1;
  printf("all 14 exports answered\n");
  return 0;
}
