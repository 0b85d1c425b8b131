// asn1_wrapgen: writes the typed wrapper classes of the embedded ASN.1
// module texts.
//
//   asn1_wrapgen OUTDIR
//
// Compiles the embedded texts with the module compiler, builds the class
// model (wrapgen_model.h) and writes <stem>_wrappers.h/.cc per module and
// wrapper_catalogue_generated.cc into OUTDIR. A file whose contents did
// not change is left alone, so the build does not recompile its users.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "toolkit/asn1/module/asn1_module.h"
#include "tools/asn1_wrapgen/wrapgen_emit.h"
#include "tools/asn1_wrapgen/wrapgen_model.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteIfChanged(const std::filesystem::path& path, const std::string& text) {
  if (std::filesystem::exists(path) && ReadFile(path) == text) return;
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: asn1_wrapgen OUTDIR\n"
                 "Writes the typed wrapper classes of the embedded ASN.1 module texts\n"
                 "(<module>_wrappers.h/.cc and wrapper_catalogue_generated.cc) into OUTDIR.\n");
    return argc == 2 ? 0 : 2;
  }
  try {
    halvex::InitASN1Modules();
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    for (const auto& [name, text] : wrapgen::EmitFiles(wrapgen::BuildModel())) {
      WriteIfChanged(dir / name, text);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asn1_wrapgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
