// PEM and DER for vellmarkctl: request files (DER as it is, or PEM with
// one or more "-----BEGIN ...-----" blocks, read by toolkit/util/pem.h,
// whose EPemError names the line and column of a damaged block), PEM
// output, and the back-to-back DER of ListCACerts. Certificate files are
// read strictly by cert_files.h.
#pragma once

#include <string>
#include <vector>

namespace vellmark::ctl {

// The DER encodings a file holds (one for a DER file).
std::vector<std::string> DerFromFileContents(const std::string& contents);
// PEM text of a DER encoding under the given label ("CERTIFICATE").
std::string ToPem(const std::string& der, const char* label);
// Splits concatenated DER elements (as ListCACerts returns them).
std::vector<std::string> SplitDerSequence(const std::string& bytes);

}  // namespace vellmark::ctl
