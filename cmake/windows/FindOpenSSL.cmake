# OpenSSL is an independent oracle of the Linux tests only; the Windows
# build has none. This module lets the test folders configure unchanged:
# OpenSSL::Crypto is an empty marker target, and vellmark_test (with the
# pass at the end of cmake/Windows.cmake over the test helpers) leaves out
# every test source that includes an OpenSSL header, directly or through
# the tests' own headers. The fixed vectors, which need no oracle, run on
# both systems.
if(NOT TARGET OpenSSL::Crypto)
  add_library(OpenSSL::Crypto INTERFACE IMPORTED GLOBAL)
endif()
set(OpenSSL_FOUND TRUE)
set(OPENSSL_FOUND TRUE)
set(VELLMARK_NO_OPENSSL TRUE CACHE INTERNAL "")
