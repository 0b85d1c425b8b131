// PEM output of vellmarkctl and the back-to-back DER of ListCACerts.
// Certificate and request files are read by cert_files.h.
#pragma once

#include <string>
#include <vector>

namespace vellmark::ctl {

// PEM text of a DER encoding under the given label ("CERTIFICATE").
std::string ToPem(const std::string& der, const char* label);
// Splits concatenated DER elements (as ListCACerts returns them).
std::vector<std::string> SplitDerSequence(const std::string& bytes);

}  // namespace vellmark::ctl
