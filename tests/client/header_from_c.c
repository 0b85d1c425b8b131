/* A C caller of every export of client/VellmarkCli.h: it must compile as
 * C11 (char16_t, u"" literals) and as C99, which has neither. */
#include "client/VellmarkCli.h"

#ifdef VELLMARK_TEST_C11
/* Calls the client interface in the order of a session, create, log in, work, log out, free, so
   that a C compiler checks each prototype against real arguments. */
static const VellmarkChar16 kName[] = u"Main";
static const VellmarkChar16 kFolder[] = u"/home/ann/stores/main/";
#else
/* Without u"" literals the terminating zero has to be written out. */
static const VellmarkChar16 kName[] = {'M', 'a', 'i', 'n', 0};
static const VellmarkChar16 kFolder[] = {'/', 's', '/', 0};
#endif

/* A prototype ahead of the definition keeps -Wmissing-prototypes quiet. */
int UseEveryExport(void);

int UseEveryExport(void) {
  /* The input is a SEQUENCE of 2 content bytes holding a NULL. */
  unsigned char der[4] = {0x30, 0x02, 0x05, 0x00}, seed[32], buffer[64];
  const void* data = 0;
  int32_t length = (int32_t)sizeof buffer;
  VellmarkClient c = CreateClient();
  int ok = 0;
  if (c == 0) return 0;
  if (LogIn(c, kName, kFolder)) {
    AddCert(c, der, (int32_t)sizeof der);
    RemoveCert(c, der, (int32_t)sizeof der);
    ok += FindCert(c, der, (int32_t)sizeof der);
    ok += (int)ActivateQuery(c);
    ListCACerts(c, &data, &length);
    SignCertReq(c, kName, der, (int32_t)sizeof der, buffer, &length);
    ok += CheckSignCertReq(c, &data, &length);
    SignedCertReq(c, der, (int32_t)sizeof der);
    LogOut(c);
  }
  /* These two calls run whether or not LogIn succeeded. */
  Accumulate(c, der, (int32_t)sizeof der);
  ok += GetSeed(c, seed, (int32_t)sizeof seed);
  FreeClient(c);
  return ok;
}
