// The GNU assembler's input scrubber reads a backslash in a string as the
// start of an escape: "\/" draws a warning, and "x\" runs on past its
// closing quote. Its .db then keeps "\\" as two backslashes, so the only
// spelling that is one backslash everywhere is the byte's value outside
// the quotes.
#include "assembly.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "io.h"
#include "records.h"

namespace calculator {
namespace {

constexpr const char* backslashByte = "$5C";

// A string's text, its quotes not included, as .db operands: "ab\c" as
// "ab",$5C,"c".
std::string stringOperands(const std::string& text) {
  if (text.find('\\') == std::string::npos) return '"' + text + '"';
  std::string out;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\\', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) out += (out.empty() ? "\"" : ",\"") + text.substr(begin, end - begin) + '"';
    if (end == text.size()) break;
    out += (out.empty() ? "" : ",") + std::string(backslashByte);
    begin = end + 1;
  }
  return out;
}

// One line: strings outside a comment are rewritten; an unclosed one is
// left as it is, for the assembler to refuse.
std::string preparedLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  // A '#' line is refused or is the include line, which the include file's
  // text replaces: its string stays as it is.
  if (first != std::string::npos && line[first] == '#') return line;
  std::string out;
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == ';') return out + line.substr(at);
    if (c != '"') {
      out += c;
      ++at;
      continue;
    }
    const size_t close = line.find('"', at + 1);
    if (close == std::string::npos) return out + line.substr(at);
    out += stringOperands(line.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return out;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The line without its strings, and whether a string was left open.
std::string outsideStrings(const std::string& line) {
  std::string out;
  bool inString = false;
  for (const char c : line) {
    if (c == '"') {
      inString = !inString;
      out += ' ';
    } else if (!inString) {
      out += c;
    }
  }
  return out;
}

// Words that read a file or make text into directives: the assembler's
// (which takes its directives with or without a dot), and the C
// preprocessor's, should the text ever reach one.
bool isForbiddenWord(const std::string& word) {
  static const char* const words[] = {
      "include", "incbin",        "include_next",       "import", "embed", "pragma",
      "_pragma", "__has_include", "__has_include_next", "macro",  "irp",   "irpc"};
  for (const char* forbidden : words)
    if (word == forbidden) return true;
  return false;
}

// A byte no reader shows: a blank or a control character. A form feed, a
// vertical tab or a NUL is a blank to a C preprocessor.
bool isBlankOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

// Whether text without its strings starts a directive: its first byte that
// is no blank or control character is '#' (or the digraph "%:"), or the
// first after a lone CR is, which some readers take for a line break.
bool startsDirective(const std::string& bare) {
  bool lineStart = true;
  for (size_t at = 0; at < bare.size(); ++at) {
    const char c = bare[at];
    if (c == '\r') {
      lineStart = true;
    } else if (!isBlankOrControl(c)) {
      if (lineStart && (c == '#' || bare.compare(at, 2, "%:") == 0)) return true;
      lineStart = false;
    }
  }
  return false;
}

std::optional<std::string> lineRefusal(const std::string& line) {
  // Without a backslash the assembler substitutes no macro argument and
  // escapes no quote: each line is read alike by the assembler and by this
  // check.
  if (line.find('\\') != std::string::npos) return "a backslash outside a string";
  const std::string bare = outsideStrings(line);
  // A C comment can hide where a directive begins.
  if (bare.find("/*") != std::string::npos) return "a C comment";
  if (startsDirective(bare)) {
    if (isIncludeLine(line)) return std::nullopt;
    return "a preprocessor directive other than #include \"ti-85.h\"";
  }
  std::string word;
  for (size_t at = 0; at <= bare.size(); ++at) {
    const char c = at < bare.size() ? bare[at] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
      word += c;
      continue;
    }
    const size_t name = word.find_first_not_of('.');
    if (name != std::string::npos && isForbiddenWord(lowered(word.substr(name))))
      return "'" + word + "', which may read another file or make directives";
    word.clear();
  }
  return std::nullopt;
}

// A ';' starts a comment unless it is inside a string.
std::string withoutComment(const std::string& line) {
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') inString = !inString;
    if (line[i] == ';' && !inString) return line.substr(0, i);
  }
  return line;
}

// Whether the text's first token, cut and classified by the compiler's own
// lexer, is a ZorvelLang keyword.
bool startsWithKeyword(const std::string& text) {
  if (text.empty()) return false;
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) return false;
  // The block is too large for the stack.
  auto reader = std::make_unique<blockReader>();
  startBlocks(*reader, file);
  char line[lineBufferSize];
  bool keyword = false;
  while (readline(*reader, line)) {
    if (!getNextToken(line)) continue;
    keyword = !lexTokenTooLong() && identifyToken() && lexTokenType() == keywordToken;
    break;
  }
  std::fclose(file);
  return keyword;
}

}  // namespace

bool isIncludeLine(const std::string& line) {
  std::string compact;
  for (const char c : line)
    if (c != ' ' && c != '\t') compact += c;
  return compact == "#include\"ti-85.h\"";
}

std::optional<refusal> refusalOf(const std::string& prepared) {
  size_t begin = 0, number = 1;
  while (begin < prepared.size()) {
    size_t end = prepared.find('\n', begin);
    if (end == std::string::npos) end = prepared.size();
    if (auto reason = lineRefusal(prepared.substr(begin, end - begin)))
      return refusal{number, *reason};
    begin = end + 1;
    ++number;
  }
  return std::nullopt;
}

std::string prepareForGnuAs(const std::string& assembly) {
  std::string out;
  out.reserve(assembly.size());
  size_t begin = 0;
  while (begin < assembly.size()) {
    size_t end = assembly.find('\n', begin);
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = assembly.size();
    out += preparedLine(assembly.substr(begin, end - begin));
    if (!lastLine) out += '\n';
    begin = end + 1;
  }
  return out;
}

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string> statements(const std::string& assembly) {
  std::vector<std::string> out;
  size_t begin = 0;
  while (begin <= assembly.size()) {
    size_t end = assembly.find('\n', begin);
    if (end == std::string::npos) end = assembly.size();
    std::string line = trim(withoutComment(assembly.substr(begin, end - begin)));
    if (!line.empty() && line[0] != '#') out.push_back(line);
    begin = end + 1;
  }
  return out;
}

bool isDirective(const std::string& statement, const char* directive) {
  return lowered(statement.substr(0, statement.find_first_of(" \t"))) == directive;
}

bool isOrigin(const std::string& statement) { return isDirective(statement, ".org"); }

// A ZorvelLang source has no origin: assembly text always needs one.
bool looksLikeSource(const std::string& text) {
  for (const std::string& line : statements(text))
    if (isOrigin(line)) return false;
  return startsWithKeyword(text);
}

}  // namespace calculator
