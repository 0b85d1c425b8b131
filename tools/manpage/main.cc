// vellmark_manpage: writes a program's man page from its --help text at
// build time (cmake/GenerateManPage.cmake runs the program and this).
//
//   vellmark_manpage --list-commands HELP
//       the names listed under the help's "commands:" heading
//   vellmark_manpage --name NAME --summary TEXT --source TEXT [--section N]
//                    [--see-also PAGE(N)]... [--command "NAME CMD" HELP]...
//                    --out FILE HELP
//       the page; HELP files hold the --help output of the program and
//       of each command
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/manpage/man_page.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Run(const std::vector<std::string>& args) {
  using vellmark::manpage::TManPageSource;
  if (args.size() == 2 && args[0] == "--list-commands") {
    for (const std::string& name : vellmark::manpage::ListedCommands(ReadFile(args[1]))) {
      std::printf("%s\n", name.c_str());
    }
    return 0;
  }
  TManPageSource source;
  source.section = "1";
  std::string out, help;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
      return args[++i];
    };
    if (a == "--name") {
      source.name = value();
    } else if (a == "--summary") {
      source.summary = value();
    } else if (a == "--source") {
      source.source = value();
    } else if (a == "--section") {
      source.section = value();
    } else if (a == "--see-also") {
      source.see_also.push_back(value());
    } else if (a == "--command") {
      std::string name = value();
      source.commands.emplace_back(name, ReadFile(value()));
    } else if (a == "--out") {
      out = value();
    } else if (help.empty() && a.rfind("--", 0) != 0) {
      help = a;
    } else {
      throw std::runtime_error("unexpected argument " + a);
    }
  }
  if (source.name.empty() || out.empty() || help.empty()) {
    throw std::runtime_error("--name, --out and the help file are needed");
  }
  source.help = ReadFile(help);
  std::ofstream page(out, std::ios::binary | std::ios::trunc);
  page << vellmark::manpage::RenderManPage(source);
  if (!page) throw std::runtime_error(out + ": cannot write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellmark_manpage: %s\n", e.what());
    return 2;
  }
}
