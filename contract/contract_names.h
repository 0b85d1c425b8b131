// The names of the remote contract: the service library "VellmarkSrv", its
// services "Yarrow" and "VellmarkSrvc", their operations and parameter
// names, and the identifiers the service definition lists.
#pragma once

#include <string>

namespace vellmark::contract {

inline constexpr char kServerID[] = "VellmarkSrvNamedPipe";
inline constexpr char kLibraryName[] = "VellmarkSrv";
inline constexpr char kLibraryUID[] = "{5A3AD8DF-4EC3-4A1E-8B47-3053C993C514}";

inline constexpr char kYarrowService[] = "Yarrow";
inline constexpr char kYarrowInterfaceGUID[] = "{248C70A3-CE28-4D23-9953-16AD64EBC766}";
inline constexpr char kVellmarkService[] = "VellmarkSrvc";
inline constexpr char kVellmarkInterfaceGUID[] = "{63B7BC0A-462A-45B5-8E18-83D21A5027E5}";

inline constexpr char kResultParam[] = "Result";
// AddCert's out-value: the store's verdict on the certificate.
inline constexpr char kAddCertStatusParam[] = "Status";
inline constexpr char kResponseSuffix[] = "Response";

// Where the pipe lives on this system: "\\.\pipe\" + ServerID becomes a
// Unix socket of that name in the user's runtime directory.
std::string PipePath();
// The lock file that lets one server per user serve the pipe name.
std::string PipeLockPath();

}  // namespace vellmark::contract
