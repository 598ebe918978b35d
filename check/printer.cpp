// zorvel-check's printer: the diagnostics in the form gcc prints them, each
// with its source line behind a line-number gutter, cut to fit a terminal,
// the token it names underlined from a caret at its column, and the mend
// under that.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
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

// Each diagnostic is put together in buffer, whose first used bytes hold
// it, and written at once; the buffer keeps its room from one to the next
// and grows when one needs more, so that a byte costs a copy, not a call.
struct printer {
  FILE* out;
  const char* fileName;
  const fileReport& report;
  const printSettings& settings;
  std::string buffer;
  size_t used;
};

// Room for count more bytes, at the end of what is used.
char* room(printer& p, size_t count) {
  if (p.used + count > p.buffer.size())
    p.buffer.resize(std::max(p.used + count, 2 * p.buffer.size()));
  char* at = &p.buffer[p.used];
  p.used += count;
  return at;
}

void put(printer& p, const char* text, size_t length) {
  if (length != 0) memcpy(room(p, length), text, length);
}

void put(printer& p, const std::string& text) { put(p, text.data(), text.size()); }

void put(printer& p, char c) { *room(p, 1) = c; }

void fill(printer& p, size_t count, char c) {
  if (count != 0) memset(room(p, count), c, count);
}

void append(printer& p, const char* text) { put(p, text, strlen(text)); }

void appendNumber(printer& p, int32_t value) {
  char digits[16];
  auto written = std::to_chars(digits, digits + sizeof digits, value);
  put(p, digits, static_cast<size_t>(written.ptr - digits));
}

void startColor(printer& p, const char* color) {
  if (p.settings.color) append(p, color);
}

void endColor(printer& p) {
  if (p.settings.color) append(p, reset);
}

// The gutter in front of a quoted line, "  8 | ", and the one in front of
// the lines under it, "    | ": the number right-aligned in three places at
// least.
constexpr size_t gutterDigits = 3;

void appendGutter(printer& p, int32_t line, bool numbered) {
  char digits[16];
  auto written = std::to_chars(digits, digits + sizeof digits, line);
  size_t count = static_cast<size_t>(written.ptr - digits);
  size_t width = std::max(gutterDigits, count);
  if (numbered) {
    fill(p, width - count, ' ');
    put(p, digits, count);
  } else {
    fill(p, width, ' ');
  }
  append(p, " | ");
}

// Under the quoted text [from, to) of buffer: mark under each character, a
// tab kept as a tab, the continuation bytes of a UTF-8 character taking no
// place; the marks go in runs, not a byte at a time.
void appendUnder(printer& p, size_t from, size_t to, char mark) {
  size_t marks = 0;
  for (size_t i = from; i < to; ++i) {
    auto byte = static_cast<unsigned char>(p.buffer[i]);
    if (byte == '\t') {
      fill(p, marks, mark);
      marks = 0;
      put(p, '\t');
    } else if ((byte & 0xC0) != 0x80) {
      ++marks;
    }
  }
  fill(p, marks, mark);
}

// Under the quoted text [from, to) of buffer, up to the byte at: blanks, a
// tab kept as a tab, the continuation bytes of a UTF-8 character taking no
// place, so that what follows stands under that byte on a terminal.
void appendBlanksUnder(printer& p, size_t from, size_t to, size_t at) {
  appendUnder(p, from, std::min(to, at), ' ');
}

// The quoted line behind its gutter; under it a caret at the column and a
// tilde under each further character of the token (within the part shown);
// under that, when there is one on this line, the fix-it's replacement
// where it begins.
void appendQuote(printer& p, int32_t line, int32_t column, int32_t length,
                 const std::vector<fixIt>& fixes) {
  bool known = line >= 1 && static_cast<size_t>(line) <= p.report.lineStarts.size();
  const quotedLine quote =
      known ? quoteLine(p.report, line, column) : quotedLine{0, 0, false, false, 0};
  const std::string& s = p.report.source;
  appendGutter(p, line, true);
  size_t start = p.used;
  size_t shift = start + (quote.cutBefore ? cutMarkWidth : 0);
  if (quote.cutBefore) append(p, cutMark);
  put(p, s.data() + quote.begin, quote.end - quote.begin);
  size_t textEnd = p.used;
  if (quote.cutAfter) append(p, cutMark);
  size_t quoteEnd = p.used;
  size_t caretAt = shift + (quote.caret - quote.begin);
  put(p, '\n');
  appendGutter(p, line, false);
  appendBlanksUnder(p, start, quoteEnd, caretAt);
  startColor(p, caretColor);
  put(p, '^');
  size_t underEnd = std::min(textEnd, caretAt + static_cast<size_t>(std::max(length, 1)));
  if (caretAt + 1 < underEnd) appendUnder(p, caretAt + 1, underEnd, '~');
  endColor(p);
  put(p, '\n');
  for (const fixIt& fix : fixes) {
    if (fix.line != line || !known) continue;
    size_t lineStart = p.report.lineStarts[static_cast<size_t>(line) - 1];
    size_t fixAt = lineStart + static_cast<size_t>(std::max(fix.column, 1)) - 1;
    if (fixAt < quote.begin || fixAt > quote.end) continue;
    appendGutter(p, line, false);
    appendBlanksUnder(p, start, quoteEnd, shift + (fixAt - quote.begin));
    startColor(p, caretColor);
    put(p, fix.replacement);
    endColor(p);
    put(p, '\n');
  }
}

// What a diagnostic or note shows: its place, the first line's words, the
// token it spans and its mend.
struct shownItem {
  int32_t line;
  int32_t column;
  int32_t length;
  const std::string& text;
  const std::string& cause;
  const std::vector<fixIt>& fixes;
};

// FILE:LINE:COLUMN: KIND: TEXT: CAUSE, its tag, then the quoted line and
// what stands under it.
void printOne(printer& p, const shownItem& item, const char* kind, const char* color,
              const char* tagStart, const char* tagKind) {
  p.used = 0;
  startColor(p, locusColor);
  append(p, p.fileName);
  if (item.line != 0) {
    put(p, ':');
    appendNumber(p, item.line);
    put(p, ':');
    appendNumber(p, item.column);
  }
  put(p, ':');
  endColor(p);
  put(p, ' ');
  startColor(p, color);
  append(p, kind);
  put(p, ':');
  endColor(p);
  put(p, ' ');
  put(p, item.text);
  if (!item.cause.empty()) {
    append(p, ": ");
    put(p, item.cause);
  }
  if (tagKind != nullptr) {
    append(p, " [");
    startColor(p, color);
    append(p, tagStart);
    append(p, tagKind);
    endColor(p);
    put(p, ']');
  }
  put(p, '\n');
  if (!p.settings.brief && item.line != 0)
    appendQuote(p, item.line, item.column, item.length, item.fixes);
  fwrite(p.buffer.data(), 1, p.used, p.out);
}

const std::string noCause;

// A diagnostic and its notes; true when it is printed as an error.
bool printDiagnostic(printer& p, const diagnostic& d) {
  bool asError = d.kind == severity::error || p.settings.werror;
  printOne(p, shownItem{d.line, d.column, d.length, d.text, d.cause, d.fixes},
           asError ? "error" : "warning", asError ? errorColor : warningColor,
           p.settings.werror ? "-Werror=" : "-W", d.warningKind);
  for (const note& n : d.notes)
    printOne(p, shownItem{n.line, n.column, n.length, n.text, noCause, n.fixes}, "note", noteColor,
             nullptr, nullptr);
  return asError;
}

}  // namespace

void printReport(FILE* out, const char* fileName, const fileReport& report,
                 const printSettings& settings) {
  printer p{out, fileName, report, settings, {}, 0};
  for (const diagnostic* d : sourceOrder(report)) printDiagnostic(p, *d);
}

printedCounts printChecked(FILE* out, const char* fileName, const checkedSource& checked,
                           const std::vector<std::string>& silenced,
                           const printSettings& settings) {
  printer p{out, fileName, checked.report, settings, {}, 0};
  printedCounts counted{0, 0};
  visitInOrder(checked, silenced, [&p, &counted](const diagnostic& d) {
    ++(printDiagnostic(p, d) ? counted.errors : counted.warnings);
  });
  return counted;
}

std::string summaryLine(size_t errors, size_t warnings) {
  auto counted = [](size_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
  };
  if (errors != 0 && warnings != 0)
    return counted(errors, "error") + " and " + counted(warnings, "warning");
  if (errors != 0) return counted(errors, "error");
  if (warnings != 0) return counted(warnings, "warning");
  return "";
}

}  // namespace check
