// Starts the toolkit once for x509_catalogue_tests.
#include "tests/common/x509_environment.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new halvex::test::X509Environment);

}  // namespace
