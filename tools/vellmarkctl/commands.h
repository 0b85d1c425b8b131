// The vellmarkctl commands: each takes the arguments after its name and
// gives the exit code (kOk, kVerdict, kUsage of command_line.h), raising
// UsageError or ServiceUnavailable for main to report.
#pragma once

#include <string>
#include <vector>

namespace vellmark::ctl {

using Args = std::vector<std::string>;

// Certificates: cert_commands.cc.
int AddCommand(const Args& args);
// The verdicts add can print, for --help.
void PrintAddVerdicts();
int RemoveCommand(const Args& args);
int FindCommand(const Args& args);

// Signing requests: sign_commands.cc.
int RequestCommand(const Args& args);
int SignCommand(const Args& args);

// The per-file lines of add and remove: "PATH: what" for a file of one
// certificate, "PATH, certificate 2 of 3: what" for the others.
std::string CertificateInFile(const std::string& path, std::size_t index, std::size_t count);

}  // namespace vellmark::ctl
