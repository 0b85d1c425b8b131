/*
 * Builds the socket path and the lock path from one server name, so they stay paired.
 */
#include "contract/contract_names.h"

#include "platform/user_dirs.h"

namespace vellmark::contract {

std::string PipePath() { return platform::RuntimeDirectory() + kServerID; }

std::string PipeLockPath() { return PipePath() + ".lock"; }

}  // namespace vellmark::contract
