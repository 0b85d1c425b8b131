// Man pages made from a program's --help text at build time, so the page
// and --help never disagree: the help is the one source, and this unit
// only lays it out in roff (man(7)).
//
// What the help text's layout becomes:
//   "usage: ..." block            SYNOPSIS (the lines as they are)
//   "word:" alone on a line       a section heading (.SH WORD)
//   "exit status: ...",
//   "environment: ..."            a section of that name with the text
//   lines at column 0             a filled paragraph
//   indented "term  description"  a tagged list (.TP), continuation lines
//   rows                          joined to their description
//   other indented lines          kept line by line (examples, commands)
// A program with commands ("halvex hash ...") gets one subsection per
// command with that command's --help, laid out the same way.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellmark::manpage {

struct TManPageSource {
  std::string name;     // "halvex": the page's title and file name
  std::string section;  // "1"
  std::string summary;  // the NAME line after "name - "
  std::string source;   // the footer, "Vellmark 0.1.0"
  std::string help;     // the output of "name --help"
  // ("halvex hash", the output of "halvex hash --help") in help order.
  std::vector<std::pair<std::string, std::string>> commands;
  std::vector<std::string> see_also;  // "vellmarkctl(1)"
};

// The whole page in roff.
std::string RenderManPage(const TManPageSource& source);

// The names listed under the help's "commands:" heading, in order.
std::vector<std::string> ListedCommands(std::string_view help);

// One line of text for roff: backslashes and hyphens escaped, a leading
// control character neutralised, non-ASCII as \[uXXXX].
std::string RoffText(std::string_view line);

}  // namespace vellmark::manpage
