#include "platform/shell.h"

#include "platform/win32/win32_support.h"

namespace vellmark::platform {

using win32::Owned;
using win32::Wide;

namespace {

// One argument as the C runtime's command-line parser reads it back
// unchanged: quoted when it is empty or holds blanks or quotes, with
// every quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::optional<ProcessIdentity> ShellStart(const std::string& program,
                                          const std::vector<std::string>& arguments) {
  if (program.empty() || program.find('\0') != std::string::npos) return std::nullopt;
  // An argument with a NUL cannot be passed whole: nothing is started.
  for (const std::string& a : arguments) {
    if (a.find('\0') != std::string::npos) return std::nullopt;
  }
  // The program is named apart from the command line, so no search path
  // and no text of the arguments decides what runs.
  const std::wstring application = Wide(program);
  std::wstring line;
  AppendQuoted(line, application);
  for (const std::string& a : arguments) {
    line += L' ';
    AppendQuoted(line, Wide(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Detached: no console of ours, a process group of its own, no handle
  // inherited.
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &started)) {
    return std::nullopt;
  }
  auto process = Owned(started.hProcess);
  auto thread = Owned(started.hThread);
  const int pid = static_cast<int>(started.dwProcessId);
  // A program that has already ended is known by its id alone.
  return IdentifyProcess(pid).value_or(ProcessIdentity{pid, 0});
}

bool ShellOpen(const std::string& program, const std::vector<std::string>& arguments) {
  return ShellStart(program, arguments).has_value();
}

}  // namespace vellmark::platform
