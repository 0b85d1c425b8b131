// A stand-in for a program the platform starts (the manager "Vellmark.exe"):
// it writes the arguments it was given, as the C runtime parsed its command
// line, to "arguments.txt" beside itself:
//   argc=2
//   arg=<first>
//   arg=<second>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string self = argv[0];
  const auto slash = self.find_last_of("/\\");
  const std::string out =
      (slash == std::string::npos ? "" : self.substr(0, slash + 1)) + "arguments";
  const std::string temp = out + ".tmp";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return 1;
  std::fprintf(file, "argc=%d\n", argc - 1);
  for (int i = 1; i < argc; ++i) std::fprintf(file, "arg=%s\n", argv[i]);
  std::fclose(file);
  // Whole or not at all, for the test that waits for it.
  std::remove((out + ".txt").c_str());
  return std::rename(temp.c_str(), (out + ".txt").c_str()) == 0 ? 0 : 1;
}
