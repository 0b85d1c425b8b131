// Writes the wrapper classes of the model as C++: one header and one
// source per module (<stem>_wrappers.h / .cc) and the catalogue of every
// generated class (wrapper_catalogue_generated.cc).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/asn1_wrapgen/wrapgen_model.h"

namespace wrapgen {

// File name -> contents.
std::map<std::string, std::string> EmitFiles(const std::vector<ClassModel>& classes);

}  // namespace wrapgen
