// zorvel-check's printer: the diagnostics in the form gcc prints them, each
// with its source line, cut to fit a terminal, and a caret under its column.
#include <algorithm>
#include <cstdio>
#include <string>

#include "checker.h"

namespace check {

namespace {

// A quoted source line is cut to this many characters around the caret, so
// that a diagnostic on a long line still fits a terminal's line; a cut end
// shows cutMark.
constexpr size_t maxQuoteWidth = 72;
constexpr char cutMark[] = "...";
constexpr size_t cutMarkWidth = sizeof cutMark - 1;

// The part of a source line a diagnostic quotes, and its column in it.
struct quotedLine {
  std::string text;
  int32_t column;
};

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The bytes of a UTF-8 character. A longer run of continuation bytes is no
// text: a walk over count characters goes no further than count of the
// longest, so that a line of such bytes is quoted in part as well.
constexpr size_t maxCharacterBytes = 4;

// Where count characters after at end, or end: a UTF-8 character is one,
// so that no cut falls inside one.
size_t forward(const std::string& s, size_t at, size_t end, size_t count) {
  end = std::min(end, at + (count + 1) * maxCharacterBytes);
  for (; at < end; ++at)
    if (startsCharacter(s[at]) && count-- == 0) break;
  return at;
}

// Where the character count characters before at begins, or begin.
size_t backward(const std::string& s, size_t at, size_t begin, size_t count) {
  begin = std::max(begin, at - std::min(at, (count + 1) * maxCharacterBytes));
  while (at > begin && count != 0) {
    --at;
    if (startsCharacter(s[at])) --count;
  }
  while (at > begin && !startsCharacter(s[at])) --at;
  return at;
}

// The line whole when it fits maxQuoteWidth, otherwise the characters around
// the column, half of them before it where the line has them. Only the part
// shown is read, so that a diagnostic on a line of millions of characters
// costs no more than one on a short line.
quotedLine quoteLine(const fileReport& report, int32_t line, int32_t column) {
  if (line < 1 || static_cast<size_t>(line) > report.lineStarts.size()) return {"", column};
  const std::string& s = report.source;
  size_t lineStart = report.lineStarts[static_cast<size_t>(line) - 1];
  // Each line but the last ends with a line break just before the next.
  size_t lineEnd = static_cast<size_t>(line) < report.lineStarts.size()
                       ? report.lineStarts[static_cast<size_t>(line)] - 1
                       : s.size() - (!s.empty() && s.back() == '\n' ? 1 : 0);
  lineEnd = std::max(lineEnd, lineStart);
  if (forward(s, lineStart, lineEnd, maxQuoteWidth) == lineEnd)
    return {s.substr(lineStart, lineEnd - lineStart), column};
  size_t caret =
      lineStart + std::min(static_cast<size_t>(std::max(column, 1)) - 1, lineEnd - lineStart);
  caret = backward(s, caret, lineStart, 0);
  // A caret behind the last character takes a place of its own.
  size_t width = maxQuoteWidth - (caret == lineEnd ? 1 : 0);
  size_t begin = backward(s, caret, lineStart, (width - 2 * cutMarkWidth) / 2);
  size_t end = begin == lineStart ? forward(s, begin, lineEnd, width - cutMarkWidth)
                                  : forward(s, begin, lineEnd, width - 2 * cutMarkWidth);
  if (end == lineEnd) begin = backward(s, lineEnd, lineStart, width - cutMarkWidth);
  std::string text = begin == lineStart ? "" : cutMark;
  text.append(s, begin, end - begin);
  if (end != lineEnd) text += cutMark;
  size_t mark = begin == lineStart ? 0 : cutMarkWidth;
  return {std::move(text), static_cast<int32_t>(mark + caret - begin) + 1};
}

// Blanks up to the column, a tab kept as a tab, the continuation bytes of a
// UTF-8 character taking no place, so that the caret stands under the column
// on a terminal.
std::string caretLine(const std::string& text, int32_t column) {
  std::string caret;
  for (size_t i = 0; i + 1 < static_cast<size_t>(column) && i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t')
      caret += '\t';
    else if ((byte & 0xC0) != 0x80)
      caret += ' ';
  }
  return caret + "^";
}

// gcc's colours (its GCC_COLORS defaults), each ended by reset.
constexpr char locusColor[] = "\33[01m\33[K";
constexpr char errorColor[] = "\33[01;31m\33[K";
constexpr char warningColor[] = "\33[01;35m\33[K";
constexpr char noteColor[] = "\33[01;36m\33[K";
constexpr char caretColor[] = "\33[01;32m\33[K";
constexpr char reset[] = "\33[m\33[K";

struct printer {
  FILE* out;
  const char* fileName;
  const fileReport& report;
  const printSettings& settings;
};

// text in color, when colours are on.
std::string painted(const printer& p, const char* color, const std::string& text) {
  return p.settings.color ? color + text + reset : text;
}

// FILE:LINE:COLUMN: KIND: TEXT, its tag, then the quoted line and caret.
void printOne(const printer& p, int32_t line, int32_t column, const char* kind, const char* color,
              const std::string& text, const std::string& tag) {
  std::string locus = p.fileName;
  if (line != 0) locus += ":" + std::to_string(line) + ":" + std::to_string(column);
  std::string shown = painted(p, locusColor, locus + ":") + " " +
                      painted(p, color, std::string(kind) + ":") + " " + text;
  if (!tag.empty()) shown += " [" + painted(p, color, tag) + "]";
  fprintf(p.out, "%s\n", shown.c_str());
  if (p.settings.brief || line == 0) return;
  quotedLine quote = quoteLine(p.report, line, column);
  fwrite(quote.text.data(), 1, quote.text.size(), p.out);
  std::string caret = caretLine(quote.text, quote.column);
  if (p.settings.color) caret.insert(caret.size() - 1, caretColor).append(reset);
  fprintf(p.out, "\n%s\n", caret.c_str());
}

}  // namespace

void printReport(FILE* out, const char* fileName, const fileReport& report,
                 const printSettings& settings) {
  const printer p{out, fileName, report, settings};
  for (const diagnostic* d : sourceOrder(report)) {
    bool asError = d->kind == severity::error || settings.werror;
    std::string tag;
    if (d->warningKind != nullptr)
      tag = (settings.werror ? "-Werror=" : "-W") + std::string(d->warningKind);
    printOne(p, d->line, d->column, asError ? "error" : "warning",
             asError ? errorColor : warningColor, d->text, tag);
    for (const note& n : d->notes) printOne(p, n.line, n.column, "note", noteColor, n.text, "");
  }
}

}  // namespace check
