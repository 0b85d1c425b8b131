/*
 * Turns --help text into a roff page by reading meaning from its layout alone: blank lines,
 * indentation, trailing colons and wide gaps. The text is split into lines, then into blocks, then
 * into runs that are either indented or not, and RenderHelp picks the roff form for each run. An
 * indented run that fails the tagged list test is printed line by line rather than raising an
 * error. Output is appended to one string that PageWriter refers to; help text goes through
 * RoffText, while requests are written raw.
 */
#include "tools/manpage/man_page.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace vellmark::manpage {
namespace {

using Lines = std::vector<std::string>;

// Widest tag column kept for a tagged list; wider tags go on a line of
// their own above the description.
constexpr std::size_t kWidestTag = 24;

// Trailing blanks and carriage returns are dropped, so a line of blanks comes out empty, which
// Blocks needs to see where a block ends. A newline at the very end adds no empty line.
Lines SplitLines(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Counts blanks only: a tab ends the count, so a line indented by tabs is taken as being at column
// 0.
std::size_t Indent(const std::string& line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Blank-line separated blocks of lines.
std::vector<Lines> Blocks(const Lines& lines) {
  std::vector<Lines> blocks;
  Lines current;
  for (const std::string& line : lines) {
    if (line.empty()) {
      if (!current.empty()) blocks.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  if (!current.empty()) blocks.push_back(std::move(current));
  return blocks;
}

// Runs of consecutive lines that are all at column 0 or all indented.
std::vector<Lines> Runs(const Lines& block) {
  std::vector<Lines> runs;
  for (const std::string& line : block) {
    bool indented = Indent(line) > 0;
    // The first line of the last run stands for all of it. Depth does not matter, so lines at
    // columns 2 and 6 share a run.
    if (runs.empty() || (Indent(runs.back().front()) > 0) != indented) runs.emplace_back();
    runs.back().push_back(line);
  }
  return runs;
}

// "commands:" alone on a line.
bool IsHeading(const std::string& line) {
  // An indented line fails on its first character. Since SplitLines drops trailing blanks, a bare
  // "usage:" is a heading too and not a usage block, which needs the blank after the colon.
  if (line.size() < 2 || line.back() != ':' || !std::islower(static_cast<unsigned char>(line[0]))) {
    return false;
  }
  return std::all_of(line.begin(), line.end() - 1, [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || c == ' ' || c == '-';
  });
}

// The section a line opens with its label ("exit status: 0 success ..."),
// and the text after the label.
std::optional<std::pair<std::string, std::string>> LabelledLine(const std::string& line) {
  static const char* const kLabels[] = {"exit status", "environment"};
  for (const char* label : kLabels) {
    std::string prefix = std::string(label) + ": ";
    if (line.rfind(prefix, 0) == 0) return std::make_pair(Upper(label), line.substr(prefix.size()));
  }
  return std::nullopt;
}

// The column just after the last run of two or more blanks in the line,
// or 0 when it has none.
std::size_t LastGapEnd(const std::string& line) {
  std::size_t from = Indent(line);
  std::size_t found = 0;
  // The scan starts after the indentation, which would otherwise count as a gap. In "  --out FILE
  // the page" the tag fills columns 2 to 11 and the gap 12 and 13, so the result is 14.
  for (std::size_t i = from; i + 2 < line.size(); ++i) {
    if (line[i] == ' ' && line[i + 1] == ' ') {
      std::size_t j = i;
      while (j < line.size() && line[j] == ' ') ++j;
      if (j < line.size()) found = j;
      i = j;
    }
  }
  return found;
}

bool GapEndsAt(const std::string& line, std::size_t column) {
  return column >= 2 && line.size() > column && line[column] != ' ' && line[column - 1] == ' ' &&
         line[column - 2] == ' ';
}

struct ListEntry {
  std::string tag;
  Lines description;
};

struct TaggedList {
  std::size_t tag_width = 0;
  std::vector<ListEntry> entries;
};

// An indented run read as "tag  description" rows, each row's
// description starting at one common column and continued on lines
// indented to it; nothing when the run is not laid out that way.
std::optional<TaggedList> ReadTaggedList(const Lines& run) {
  // The first line sets the tag column. Lines at that column open a row and deeper ones continue
  // it; rows.back() has a row to use because the first line is itself at the base.
  const std::size_t base = Indent(run.front());
  std::vector<Lines> rows;
  for (const std::string& line : run) {
    std::size_t indent = Indent(line);
    if (indent < base) return std::nullopt;
    if (indent == base) {
      rows.push_back({line});
    } else {
      rows.back().push_back(line);
    }
  }
  std::size_t column = 0;
  for (const Lines& row : rows) {
    // The first row that shows a column decides it for the whole list: the indentation of its
    // continuation line where there is one, else the end of its last gap.
    column = row.size() > 1 ? Indent(row[1]) : LastGapEnd(row[0]);
    if (column != 0) break;
  }
  // At least one tag character and two blanks must fit before the description. This also turns
  // away column 0, which means that no row showed a column.
  if (column < base + 3) return std::nullopt;
  TaggedList list;
  bool any_gap = false;
  for (const Lines& row : rows) {
    ListEntry entry;
    const std::string& first = row[0];
    // A row has its description on the tag's line, or below it when the tag stands alone. A single
    // line without the gap has no description, so the whole run is not a list.
    if (GapEndsAt(first, column)) {
      any_gap = true;
      entry.tag = Collapse(first.substr(base, column - base));
      entry.description.push_back(first.substr(column));
    } else if (row.size() > 1) {
      entry.tag = Collapse(first.substr(base));
    } else {
      return std::nullopt;
    }
    for (std::size_t i = 1; i < row.size(); ++i) {
      if (Indent(row[i]) < column) return std::nullopt;
      entry.description.push_back(row[i].substr(column));
    }
    list.entries.push_back(std::move(entry));
  }
  // When no row holds tag and description on one line, the run is taken as ordinary indented text
  // with deeper lines in it and is kept literally.
  if (!any_gap) return std::nullopt;
  list.tag_width = column - base;
  return list;
}

class PageWriter {
 public:
  explicit PageWriter(std::string& out) : out_(out) {}

  void Request(const std::string& request) { out_ += request + "\n"; }
  void Text(const std::string& line) { out_ += RoffText(line) + "\n"; }

  // Lines kept as they are, less the indentation they share.
  void Literal(const Lines& lines, std::size_t strip) {
    Request(".nf");
    for (const std::string& line : lines) {
      Text(line.size() > strip ? line.substr(std::min(strip, Indent(line))) : std::string());
    }
    Request(".fi");
  }

  void List(const TaggedList& list) {
    // The tag column carries over to the page: base 2 and column 14 give ".TP 12n". Above
    // kWidestTag no width is given and the macro's own indentation applies.
    std::string tp = list.tag_width <= kWidestTag ? ".TP " + std::to_string(list.tag_width) + "n"
                                                  : std::string(".TP");
    Request(".PD 0");  // rows follow each other as in the help
    for (const ListEntry& entry : list.entries) {
      Request(tp);
      // The tag's first word (a command, an option) in bold.
      std::size_t space = std::min(entry.tag.find(' '), entry.tag.size());
      out_ += "\\fB" + RoffText(entry.tag.substr(0, space)) + "\\fR" +
              RoffText(entry.tag.substr(space)) + "\n";
      for (const std::string& line : entry.description) Text(line);
    }
    // Without an argument .PD restores the normal paragraph distance, which would otherwise stay 0
    // for what follows.
    Request(".PD");
  }

 private:
  std::string& out_;
};

// The lines of a "usage:" block without the label and the indentation
// that lines it up under the label.
Lines SynopsisLines(const Lines& block) {
  static constexpr std::size_t kLabel = 7;  // "usage: "
  Lines lines;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::string& line = block[i];
    if (i == 0) {
      lines.push_back(line.substr(kLabel));
    } else {
      // At most seven blanks go, so a continuation line indented by 11 keeps 4 and one indented by
      // 2 loses just those.
      lines.push_back(line.substr(std::min(kLabel, Indent(line))));
    }
  }
  return lines;
}

bool IsUsageBlock(const Lines& block) { return block.front().rfind("usage: ", 0) == 0; }

// One help text. At the top of the page its headings are sections; in
// a command's subsection they are bold labels.
void RenderHelp(PageWriter& page, const std::string& help, bool top) {
  // Set after a leading synopsis, so that DESCRIPTION is opened only once ordinary content
  // follows. A heading or labelled line clears it, since it opens a section of its own.
  bool need_description = false;
  auto begin_content = [&] {
    if (need_description) page.Request(".SH DESCRIPTION");
    need_description = false;
  };
  bool first_block = true;
  for (const Lines& block : Blocks(SplitLines(help))) {
    if (IsUsageBlock(block)) {
      if (top && first_block) {
        page.Request(".SH SYNOPSIS");
        need_description = true;
      } else {
        begin_content();
        page.Request(".PP");
      }
      page.Literal(SynopsisLines(block), 0);
      first_block = false;
      continue;
    }
    first_block = false;
    // Tells whether text may follow without a new .PP. Each block starts afresh, so a blank line
    // in the help separates paragraphs.
    bool paragraph_open = false;
    for (const Lines& run : Runs(block)) {
      if (Indent(run.front()) > 0) {
        begin_content();
        if (!paragraph_open) page.Request(".PP");
        paragraph_open = true;
        if (auto list = ReadTaggedList(run)) {
          page.List(*list);
          paragraph_open = false;  // a list ends with its own indentation
        } else {
          page.Literal(run, Indent(run.front()));
        }
        continue;
      }
      for (const std::string& line : run) {
        if (IsHeading(line)) {
          if (top) {
            page.Request(".SH " + Upper(line.substr(0, line.size() - 1)));
            need_description = false;
          } else {
            page.Request(".PP");
            page.Request(".B " + RoffText(line));
          }
          paragraph_open = true;
          continue;
        }
        auto labelled = top ? LabelledLine(line) : std::nullopt;
        if (labelled) {
          page.Request(".SH \"" + labelled->first + "\"");
          need_description = false;
          page.Request(".PP");
          page.Text(labelled->second);
          paragraph_open = true;
          continue;
        }
        begin_content();
        if (!paragraph_open) page.Request(".PP");
        paragraph_open = true;
        page.Text(line);
      }
    }
  }
}

// One UTF-8 sequence starting at text[i] as a roff glyph, i left on its
// last byte; a malformed sequence gives the replacement character.
void AppendUtf8Escape(std::string& out, std::string_view text, std::size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // The last continuation byte must lie inside the text. A stray continuation byte has extra 0 and
  // fails here too; i then stays put, so the bytes after it are read on their own.
  bool whole = extra > 0 && i + extra < text.size();
  for (std::size_t k = 1; whole && k <= extra; ++k) {
    whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  }
  if (!whole) {
    out += "\\[uFFFD]";
    return;
  }
  // The mask keeps the lead byte's payload. For the bytes C3 A9 it is 1F, giving 3, and the loop
  // makes (3 << 6) | 0x29 = 0xE9, written as \[u00E9].
  std::uint32_t code = lead & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  }
  i += extra;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\[u%04X]", static_cast<unsigned>(code));
  out += buffer;
}

}  // namespace

std::string RoffText(std::string_view line) {
  std::string out;
  // roff reads a line starting with a dot or an apostrophe as a request; the zero-width \& in
  // front makes it text.
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) out += "\\&";
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      AppendUtf8Escape(out, line, i);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> ListedCommands(std::string_view help) {
  std::vector<std::string> names;
  Lines lines = SplitLines(help);
  auto heading = std::find(lines.begin(), lines.end(), "commands:");
  if (heading == lines.end()) return names;
  // The list ends at the first empty or unindented line. Names sit at exactly two blanks, and
  // deeper lines are passed over. "  hash    digest" has its next blank at 6, so 4 characters are
  // taken.
  for (auto it = heading + 1; it != lines.end() && Indent(*it) > 0; ++it) {
    if (Indent(*it) != 2) continue;
    std::string name = it->substr(2, it->find(' ', 2) - 2);
    names.push_back(name);
  }
  return names;
}

std::string RenderManPage(const TManPageSource& source) {
  std::string out;
  PageWriter page(out);
  page.Request(".TH " + Upper(source.name) + " " + source.section + " \"\" \"" + source.source +
               "\" \"User Commands\"");
  page.Request(".nh");
  page.Request(".ad l");
  page.Request(".SH NAME");
  page.Text(source.name + " - " + source.summary);
  RenderHelp(page, source.help, true);
  if (!source.commands.empty()) page.Request(".SH \"COMMAND DETAILS\"");
  for (const auto& [name, help] : source.commands) {
    page.Request(".SS \"" + RoffText(name) + "\"");
    RenderHelp(page, help, false);
  }
  if (!source.see_also.empty()) {
    page.Request(".SH \"SEE ALSO\"");
    for (std::size_t i = 0; i < source.see_also.size(); ++i) {
      const std::string& ref = source.see_also[i];
      // "vellmarkctl(1)" becomes ".BR vellmarkctl (1)", a bold name and a roman section. A
      // reference without a parenthesis leaves the second part empty.
      std::size_t paren = std::min(ref.find('('), ref.size());
      std::string line = ".BR " + RoffText(ref.substr(0, paren)) + " " + ref.substr(paren);
      if (i + 1 < source.see_also.size()) line += ",";
      page.Request(line);
    }
  }
  return out;
}

}  // namespace vellmark::manpage
