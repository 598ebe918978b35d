// zorvel-check's printer: the diagnostics in the form gcc prints them, each
// with its source line, cut to fit a terminal, and a caret under its column.
#include <algorithm>
#include <charconv>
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

// The part of a source line a diagnostic quotes, [begin, end) of the
// source, each end marked when cut, and the caret's byte in it.
struct quotedLine {
  size_t begin;
  size_t end;
  bool cutBefore;
  bool cutAfter;
  size_t caret;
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
  const std::string& s = report.source;
  size_t lineStart = report.lineStarts[static_cast<size_t>(line) - 1];
  // Each line but the last ends with a line break just before the next.
  size_t lineEnd = static_cast<size_t>(line) < report.lineStarts.size()
                       ? report.lineStarts[static_cast<size_t>(line)] - 1
                       : s.size() - (!s.empty() && s.back() == '\n' ? 1 : 0);
  lineEnd = std::max(lineEnd, lineStart);
  size_t caret =
      lineStart + std::min(static_cast<size_t>(std::max(column, 1)) - 1, lineEnd - lineStart);
  if (forward(s, lineStart, lineEnd, maxQuoteWidth) == lineEnd)
    return {lineStart, lineEnd, false, false, caret};
  caret = backward(s, caret, lineStart, 0);
  // A caret behind the last character takes a place of its own.
  size_t width = maxQuoteWidth - (caret == lineEnd ? 1 : 0);
  size_t begin = backward(s, caret, lineStart, (width - 2 * cutMarkWidth) / 2);
  size_t end = begin == lineStart ? forward(s, begin, lineEnd, width - cutMarkWidth)
                                  : forward(s, begin, lineEnd, width - 2 * cutMarkWidth);
  if (end == lineEnd) begin = backward(s, lineEnd, lineStart, width - cutMarkWidth);
  return {begin, end, begin != lineStart, end != lineEnd, caret};
}

// gcc's colours (its GCC_COLORS defaults), each ended by reset.
constexpr char locusColor[] = "\33[01m\33[K";
constexpr char errorColor[] = "\33[01;31m\33[K";
constexpr char warningColor[] = "\33[01;35m\33[K";
constexpr char noteColor[] = "\33[01;36m\33[K";
constexpr char caretColor[] = "\33[01;32m\33[K";
constexpr char reset[] = "\33[m\33[K";

// Each diagnostic is put together in buffer, which keeps its room from one
// to the next, and written at once.
struct printer {
  FILE* out;
  const char* fileName;
  const fileReport& report;
  const printSettings& settings;
  std::string buffer;
};

void append(printer& p, const char* text) { p.buffer += text; }

void appendNumber(printer& p, int32_t value) {
  char digits[16];
  auto written = std::to_chars(digits, digits + sizeof digits, value);
  p.buffer.append(digits, written.ptr);
}

void startColor(printer& p, const char* color) {
  if (p.settings.color) p.buffer += color;
}

void endColor(printer& p) {
  if (p.settings.color) p.buffer += reset;
}

// The quoted line, then under it blanks up to the caret, a tab kept as a
// tab, the continuation bytes of a UTF-8 character taking no place, so
// that the caret stands under the column on a terminal.
void appendQuote(printer& p, int32_t line, int32_t column) {
  bool known = line >= 1 && static_cast<size_t>(line) <= p.report.lineStarts.size();
  const quotedLine quote =
      known ? quoteLine(p.report, line, column) : quotedLine{0, 0, false, false, 0};
  const std::string& s = p.report.source;
  size_t start = p.buffer.size();
  if (quote.cutBefore) append(p, cutMark);
  p.buffer.append(s, quote.begin, quote.end - quote.begin);
  if (quote.cutAfter) append(p, cutMark);
  size_t caretAt = start + (quote.cutBefore ? cutMarkWidth : 0) + (quote.caret - quote.begin);
  size_t quoteEnd = p.buffer.size();
  p.buffer += '\n';
  for (size_t i = start; i < caretAt && i < quoteEnd; ++i) {
    auto byte = static_cast<unsigned char>(p.buffer[i]);
    if (byte == '\t')
      p.buffer += '\t';
    else if ((byte & 0xC0) != 0x80)
      p.buffer += ' ';
  }
  startColor(p, caretColor);
  p.buffer += '^';
  endColor(p);
  p.buffer += '\n';
}

// FILE:LINE:COLUMN: KIND: TEXT, its tag, then the quoted line and caret.
void printOne(printer& p, int32_t line, int32_t column, const char* kind, const char* color,
              const std::string& text, const char* tagStart, const char* tagKind) {
  p.buffer.clear();
  startColor(p, locusColor);
  append(p, p.fileName);
  if (line != 0) {
    p.buffer += ':';
    appendNumber(p, line);
    p.buffer += ':';
    appendNumber(p, column);
  }
  p.buffer += ':';
  endColor(p);
  p.buffer += ' ';
  startColor(p, color);
  append(p, kind);
  p.buffer += ':';
  endColor(p);
  p.buffer += ' ';
  p.buffer += text;
  if (tagKind != nullptr) {
    append(p, " [");
    startColor(p, color);
    append(p, tagStart);
    append(p, tagKind);
    endColor(p);
    p.buffer += ']';
  }
  p.buffer += '\n';
  if (!p.settings.brief && line != 0) appendQuote(p, line, column);
  fwrite(p.buffer.data(), 1, p.buffer.size(), p.out);
}

}  // namespace

void printReport(FILE* out, const char* fileName, const fileReport& report,
                 const printSettings& settings) {
  printer p{out, fileName, report, settings, {}};
  for (const diagnostic* d : sourceOrder(report)) {
    bool asError = d->kind == severity::error || settings.werror;
    printOne(p, d->line, d->column, asError ? "error" : "warning",
             asError ? errorColor : warningColor, d->text, settings.werror ? "-Werror=" : "-W",
             d->warningKind);
    for (const note& n : d->notes)
      printOne(p, n.line, n.column, "note", noteColor, n.text, nullptr, nullptr);
  }
}

}  // namespace check
