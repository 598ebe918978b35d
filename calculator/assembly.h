// What the GNU tools are given of a complr.out, and how assembly text is
// told from a ZorvelLang source: shared by zorvel-preview and zorvel-pack,
// so that both read a program alike. Needs no tool; the source is told by
// the compiler's own lexer.
#ifndef ZORVEL_CALCULATOR_ASSEMBLY_H
#define ZORVEL_CALCULATOR_ASSEMBLY_H

#include <optional>
#include <string>
#include <vector>

namespace calculator {

// complr.out as the GNU assembler reads it: each byte of a string stands for
// itself there, as it does in complr.out, where a backslash is a character
// like any other. Every line stays where it is, so that the assembler's line
// numbers are complr.out's.
std::string prepareForGnuAs(const std::string& assembly);

// Why prepared text (what prepareForGnuAs gives) may not go to the tools,
// if it may not: a program may read no file but the include file and may
// build no directive of its own. No '#' line but the include line passes,
// whatever blanks or control bytes stand before the '#'.
struct refusal {
  size_t line = 0;  // from 1
  std::string reason;
};
std::optional<refusal> refusalOf(const std::string& prepared);
// Whether the line is the program's one include line, #include "ti-85.h",
// blanks aside: the include file's text takes its place.
bool isIncludeLine(const std::string& line);

// The text without the blanks at its ends.
std::string trim(const std::string& text);
// The lines the assembler acts on, trimmed: no comments, blank lines or
// '#' lines.
std::vector<std::string> statements(const std::string& assembly);
// Whether a statement is the directive (".org", ".end"), in any letter case.
bool isDirective(const std::string& statement, const char* directive);
bool isOrigin(const std::string& statement);
// Whether text is a ZorvelLang source rather than assembly: a source has no
// origin, and its first token, as the compiler's own lexer cuts and
// classifies it, is a keyword.
bool looksLikeSource(const std::string& text);

}  // namespace calculator

#endif
