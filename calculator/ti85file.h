// The .85s file a user sends to a TI-85: one string variable holding a
// ZShell 4 program. makeZshellString wraps a flat binary (the title, a zero,
// then the code) in the string the shell runs, writeStringFile puts a string
// under a name into the file's bytes, and readStringFile checks such a file
// from its signature to its last checksum and hands the program back. All
// words in the file are little-endian. Nothing here touches the file system.
#ifndef ZORVEL_CALCULATOR_TI85FILE_H
#define ZORVEL_CALCULATOR_TI85FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calculator {

// The calculator shows a variable name of at most 8 characters.
constexpr std::size_t maxNameLength = 8;
// The comment field is 42 bytes; its last three hold "ZS4", the mark of a
// ZShell 4 file, which leaves 39 for the text.
constexpr std::size_t commentFieldLength = 42;
constexpr std::size_t maxCommentLength = commentFieldLength - 3;
// An empty TI-85 has 28226 bytes of user memory. A string takes its 2-byte
// length and its bytes, and a ZShell string adds 4 bytes to the binary, so a
// larger binary can never be stored, whatever else the memory holds (the
// shell's own bytes come on top of this).
constexpr std::size_t calculatorUserMemory = 28226;
constexpr std::size_t maxBinaryLength = calculatorUserMemory - 2 - 4;
// The title's length is one byte of the ZShell string.
constexpr std::size_t maxTitleLength = 255;
// The type code of a string variable.
constexpr std::uint8_t stringTypeCode = 0x0C;
// The bytes of the header, before the data section.
constexpr std::size_t headerLength = 0x37;

// What a checked .85s file holds.
struct stringVariable {
  std::string name;                  // 1 to 8 characters
  std::vector<std::uint8_t> string;  // the string's bytes after its length
  std::vector<std::uint8_t> binary;  // title, zero and code, as assembled
};

// Why the calculator would not take name as a variable's name, if it would not:
// 1 to 8 characters, a letter first, then letters and digits.
std::optional<std::string> variableNameProblem(std::string_view name);

// The ZShell string of a flat binary: $00 $FD, the title's length, the binary,
// and the checksum of the title's length and the binary's bytes. Fails when no
// zero ends the title, the title is longer than maxTitleLength, or the
// binary is larger than maxBinaryLength.
std::optional<std::string> makeZshellString(const std::vector<std::uint8_t>& binary,
                                            std::vector<std::uint8_t>& string);

// The .85s file of string under name, with comment (at most maxCommentLength
// printable ASCII characters) padded with zeros and ended by "ZS4". The same
// arguments always give the same bytes. Fails on a bad name or comment, or a
// string longer than a ZShell string of maxBinaryLength.
std::optional<std::string> writeStringFile(std::string_view name, std::string_view comment,
                                           const std::vector<std::uint8_t>& string,
                                           std::vector<std::uint8_t>& file);

// Checks the bytes of a .85s file holding a ZShell program and fills
// variable. A fault is told as "offset $0035: ...", at the first byte of the
// field that is wrong.
std::optional<std::string> readStringFile(const std::vector<std::uint8_t>& file,
                                          stringVariable& variable);

}  // namespace calculator

#endif
