// A document as the editor holds it: its text, where each line starts, the
// conversion between the protocol's positions (line, UTF-16 code unit) and
// bytes, and the tokens of its lines as the lexer cuts them.
#ifndef ZORVEL_LSP_DOCUMENT_H
#define ZORVEL_LSP_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

struct position {
  size_t line;
  size_t character;  // UTF-16 code units from the line's start
};

struct range {
  position start;
  position end;
};

// The UTF-16 code units of the first bytes of a line: a UTF-8 character of
// four bytes takes two, any other one; a byte that starts no well-formed
// character takes one, as the replacement character an editor shows for it.
size_t utf16Length(std::string_view line, size_t bytes);
// The byte where the character that many code units into line starts; past
// the line's end, its end. A unit inside a pair leads past the character.
size_t byteOffset(std::string_view line, size_t units);

// An editor may send a buffer's bytes as they are, a byte that starts no
// UTF-8 character among them, which no JSON reader takes. Such a message is
// read with each of those bytes standing for a character of the private use
// area (U+F780 to U+F7FF, 0x80 to 0xFF); the document's text then gets the
// bytes back, so that it is checked as zorvel-check checks the file.
// changed tells whether any byte was taken.
std::string bytesAsCharacters(std::string_view text, bool& changed);
void charactersAsBytes(std::string& text);

class document {
 public:
  explicit document(std::string text = "");

  const std::string& text() const { return text_; }
  size_t lineCount() const { return lineStarts_.size(); }
  // Line index (from 0) without its line break: a CR before the '\n' is part
  // of the break, as the lexer reads it.
  std::string_view line(size_t index) const;
  size_t lineStart(size_t index) const { return lineStarts_[index]; }

  // The position of a byte column (from 0) of a line.
  position at(size_t line, size_t byteColumn) const;
  // The byte offset in the text of a position; false for a line past the
  // last. A character past the line's end stands for its end.
  bool offsetOf(position p, size_t& offset) const;
  // Replaces the text of r; false, the document unchanged, when r lies
  // outside it or ends before it starts.
  bool replace(const range& r, const std::string& with);

 private:
  void findLines();
  std::string text_;
  std::vector<size_t> lineStarts_;
};

// A token of a line as the lexer cuts it: blanks, parentheses, braces and
// semicolons separate tokens and are dropped, each of "=+-/*," is a token
// of its own, and a double quote at a token's start opens a string that
// runs to the next one (or, unclosed, to the line's end). Braces are kept
// as tokens of their own for the formatter, which keeps them; the lexer
// drops them as it drops the other separators.
enum class tokenKind { keyword, integer, string, word, special, brace };
struct token {
  tokenKind kind;
  size_t line;
  size_t start;  // byte column in the line, from 0
  size_t length;
  int keyword;  // a keyword's statement type, -1 for any other token
};

std::vector<token> tokensOf(const document& doc);
std::vector<token> tokensOfLine(std::string_view text, size_t line);
std::string_view textOf(const document& doc, const token& t);

}  // namespace lsp

#endif
