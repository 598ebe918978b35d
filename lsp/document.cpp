#include "document.h"

#include <cstring>

#include "records.h"

namespace lsp {

namespace {

// The bytes of the well-formed UTF-8 character at the start of s, or 0.
size_t characterBytes(std::string_view s) {
  auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  // No overlong form, no surrogate, nothing past U+10FFFF.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) ||
      (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
    return 0;
  return length;
}

// One character's bytes (a malformed byte alone) and its code units.
struct step {
  size_t bytes;
  size_t units;
};

step stepAt(std::string_view line, size_t at) {
  size_t bytes = characterBytes(line.substr(at));
  if (bytes == 0) return {1, 1};
  return {bytes, bytes == 4 ? size_t{2} : size_t{1}};
}

bool isSeparator(char c) { return strchr(" }{;)(", c) != nullptr && c != '\0'; }
bool isSpecial(char c) { return strchr("=+-/*,", c) != nullptr && c != '\0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int keywordOf(std::string_view word) {
  for (int16_t index = 0; index < numberOfKeywords; ++index) {
    const char* keyword = keywordText(index);
    if (word.size() != strlen(keyword)) continue;
    size_t i = 0;
    while (i < word.size() && upper(word[i]) == keyword[i]) ++i;
    if (i == word.size()) return index;
  }
  return -1;
}

token classify(std::string_view text, size_t line, size_t start, size_t length) {
  std::string_view word = text.substr(start, length);
  token t{tokenKind::word, line, start, length, -1};
  if (word[0] == '"') {
    t.kind = tokenKind::string;
  } else if (length == 1 && isSpecial(word[0])) {
    t.kind = tokenKind::special;
  } else if ((t.keyword = keywordOf(word)) >= 0) {
    t.kind = tokenKind::keyword;
  } else {
    size_t digits = 0;
    while (digits < length && isDigit(word[digits])) ++digits;
    if (digits == length) t.kind = tokenKind::integer;
  }
  return t;
}

}  // namespace

size_t utf16Length(std::string_view line, size_t bytes) {
  size_t units = 0;
  for (size_t at = 0; at < bytes && at < line.size();) {
    step s = stepAt(line, at);
    at += s.bytes;
    units += s.units;
  }
  return units;
}

size_t byteOffset(std::string_view line, size_t units) {
  size_t at = 0;
  while (at < line.size() && units > 0) {
    step s = stepAt(line, at);
    at += s.bytes;
    units -= std::min(units, s.units);
  }
  return at;
}

namespace {

constexpr unsigned standIn = 0xF700;  // + the byte

}  // namespace

std::string bytesAsCharacters(std::string_view text, bool& changed) {
  std::string out;
  out.reserve(text.size());
  changed = false;
  for (size_t at = 0; at < text.size();) {
    size_t bytes = characterBytes(text.substr(at));
    if (bytes != 0) {
      out.append(text.substr(at, bytes));
      at += bytes;
      continue;
    }
    unsigned code = standIn + static_cast<unsigned char>(text[at++]);
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
    changed = true;
  }
  return out;
}

void charactersAsBytes(std::string& text) {
  size_t to = 0;
  for (size_t at = 0; at < text.size();) {
    auto byte = [&text, at](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (at + 2 < text.size() && byte(0) == 0xEF && (byte(1) == 0x9E || byte(1) == 0x9F) &&
        (byte(2) & 0xC0) == 0x80) {
      unsigned code = ((byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu)) + 0xF000 - standIn;
      text[to++] = static_cast<char>(code);
      at += 3;
    } else {
      text[to++] = text[at++];
    }
  }
  text.resize(to);
}

document::document(std::string text) : text_(std::move(text)) { findLines(); }

void document::findLines() {
  lineStarts_.assign(1, 0);
  for (size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
    lineStarts_.push_back(at + 1);
}

std::string_view document::line(size_t index) const {
  size_t start = lineStarts_[index];
  size_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] - 1 : text_.size();
  if (end > start && index + 1 < lineStarts_.size() && text_[end - 1] == '\r') --end;
  return std::string_view(text_).substr(start, end - start);
}

position document::at(size_t lineIndex, size_t byteColumn) const {
  if (lineIndex >= lineCount()) return {lineIndex, 0};
  return {lineIndex, utf16Length(line(lineIndex), byteColumn)};
}

bool document::offsetOf(position p, size_t& offset) const {
  if (p.line >= lineCount()) return false;
  offset = lineStarts_[p.line] + byteOffset(line(p.line), p.character);
  return true;
}

bool document::replace(const range& r, const std::string& with) {
  size_t from = 0;
  size_t to = 0;
  if (!offsetOf(r.start, from) || !offsetOf(r.end, to) || to < from) return false;
  text_.replace(from, to - from, with);
  findLines();
  return true;
}

std::vector<token> tokensOfLine(std::string_view text, size_t line) {
  std::vector<token> tokens;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '{' || text[at] == '}') {
      tokens.push_back(token{tokenKind::brace, line, at, 1, -1});
      ++at;
      continue;
    }
    if (isSeparator(text[at])) {
      ++at;
      continue;
    }
    size_t start = at;
    if (isSpecial(text[at])) {
      ++at;
    } else if (text[at] == '"') {
      size_t close = text.find('"', at + 1);
      at = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      while (at < text.size() && !isSeparator(text[at]) && !isSpecial(text[at])) ++at;
    }
    tokens.push_back(classify(text, line, start, at - start));
  }
  return tokens;
}

std::vector<token> tokensOf(const document& doc) {
  std::vector<token> tokens;
  for (size_t line = 0; line < doc.lineCount(); ++line) {
    std::vector<token> more = tokensOfLine(doc.line(line), line);
    tokens.insert(tokens.end(), more.begin(), more.end());
  }
  return tokens;
}

std::string_view textOf(const document& doc, const token& t) {
  return doc.line(t.line).substr(t.start, t.length);
}

}  // namespace lsp
