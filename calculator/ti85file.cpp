// The .85s layout: the header ("**TI85**", 1A 0C 00, the comment, the data
// section's length at $35), one entry (its header length 4 + m, the data
// length, the type, m, the name, the data length again, then the data: the
// string's length and its bytes) and the low 16 bits of the sum of the data
// section's bytes. The reader checks the fields in the order that lets each
// damaged field be named for itself: the lengths first, since a wrong one
// moves every field after it, then what they frame, and the file's checksum,
// which any damage in the data section breaks, last.
#include "ti85file.h"

#include <algorithm>
#include <string>
#include <utility>

namespace calculator {
namespace {

constexpr std::string_view signature = "**TI85**";
constexpr std::uint8_t headerMark[] = {0x1A, 0x0C, 0x00};
constexpr std::size_t commentOffset = 0x0B;
constexpr std::size_t dataSectionLengthOffset = 0x35;
// The entry's fields, from the start of the data section.
constexpr std::size_t entryHeaderLengthOffset = headerLength;
constexpr std::size_t dataLengthOffset = headerLength + 2;
constexpr std::size_t typeOffset = headerLength + 4;
constexpr std::size_t nameLengthOffset = headerLength + 5;
constexpr std::size_t nameOffset = headerLength + 6;
// The entry's header length counts the data length, type and name length.
constexpr std::size_t entryHeaderFixed = 4;
// The entry's bytes beyond the name and the data: both header words, the
// type, the name's length and the second data length.
constexpr std::size_t entryFixed = 8;
// A ZShell string starts with these two bytes, then the title's length.
constexpr std::uint8_t zshellMark[] = {0x00, 0xFD};
// The mark, the title's length and the checksum around the binary.
constexpr std::size_t zshellOverhead = 4;
constexpr std::string_view zshellCommentMark = "ZS4";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A character as a message shows it: itself when printable, else \xNN.
std::string shownCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 0x20 && code < 0x7F) return std::string(1, c);
  const char digits[] = "0123456789ABCDEF";
  return std::string("\\x") + digits[code >> 4] + digits[code & 0x0F];
}

std::string quotedCharacter(char c) { return "'" + shownCharacter(c) + "'"; }

std::string shownText(std::string_view text) {
  std::string shown;
  for (char c : text) shown += shownCharacter(c);
  return shown;
}

std::string hexDigits(unsigned value, int width) {
  const char digits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = digits[value & 0x0F];
  }
  return text;
}

std::string hexBytes(const std::vector<std::uint8_t>& file, std::size_t offset, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += hexDigits(file[offset + i], 2);
  }
  return text;
}

std::string at(std::size_t offset, const std::string& text) {
  return "offset $" + hexDigits(static_cast<unsigned>(offset), 4) + ": " + text;
}

std::string truncatedIn(const std::vector<std::uint8_t>& file, const char* region) {
  return at(file.size(), std::string("the file ends inside ") + region);
}

unsigned wordAt(const std::vector<std::uint8_t>& file, std::size_t offset) {
  return file[offset] | (file[offset + 1] << 8);
}

void putWord(std::vector<std::uint8_t>& bytes, std::size_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

bool holds(const std::vector<std::uint8_t>& file, std::size_t offset, std::size_t count) {
  return offset <= file.size() && count <= file.size() - offset;
}

// The title's length: the bytes before the binary's first zero, if it has one.
std::optional<std::size_t> titleLength(const std::uint8_t* binary, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (binary[i] == 0) return i;
  }
  return std::nullopt;
}

std::uint8_t zshellChecksum(std::size_t title, const std::uint8_t* binary, std::size_t length) {
  unsigned sum = static_cast<unsigned>(title);
  for (std::size_t i = 0; i < length; ++i) sum += binary[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

std::string tooLarge(std::size_t binaryLength) {
  return "the program is " + std::to_string(binaryLength) + " bytes, more than the " +
         std::to_string(maxBinaryLength) + " a TI-85's memory can hold";
}

std::optional<std::string> commentProblem(std::string_view comment) {
  if (comment.size() > maxCommentLength) {
    return "the comment has " + std::to_string(comment.size()) + " characters; it holds at most " +
           std::to_string(maxCommentLength);
  }
  for (std::size_t i = 0; i < comment.size(); ++i) {
    const auto code = static_cast<unsigned char>(comment[i]);
    if (code < 0x20 || code >= 0x7F) {
      return "the comment holds " + quotedCharacter(comment[i]) + " at position " +
             std::to_string(i + 1) + "; it holds only printable ASCII characters";
    }
  }
  return std::nullopt;
}

// The name's length, taken from the byte that gives it or from the entry's
// header length, whichever puts the second data length where it equals the
// first; told as a fault when neither or both do while they disagree.
std::optional<std::string> entryNameLength(const std::vector<std::uint8_t>& file,
                                           std::size_t& nameLength) {
  const unsigned headerWord = wordAt(file, entryHeaderLengthOffset);
  const unsigned dataLength = wordAt(file, dataLengthOffset);
  const unsigned lengthByte = file[nameLengthOffset];
  auto framesEntry = [&](unsigned m) {
    return m >= 1 && m <= maxNameLength && holds(file, nameOffset + m, 2) &&
           wordAt(file, nameOffset + m) == dataLength;
  };
  if (headerWord == entryHeaderFixed + lengthByte) {
    if (lengthByte < 1 || lengthByte > maxNameLength) {
      return at(nameLengthOffset, "the name's length is " + std::to_string(lengthByte) +
                                      "; a name has 1 to " + std::to_string(maxNameLength) +
                                      " characters");
    }
    nameLength = lengthByte;
    return std::nullopt;
  }
  const bool byteFits = framesEntry(lengthByte);
  const bool headerFits =
      headerWord >= entryHeaderFixed && framesEntry(headerWord - entryHeaderFixed);
  if (byteFits == headerFits) {
    return at(entryHeaderLengthOffset, "the entry's header length is " +
                                           std::to_string(headerWord) + ", and the name's length " +
                                           std::to_string(lengthByte) + " does not give it");
  }
  if (byteFits) {
    return at(entryHeaderLengthOffset, "the entry's header length is " +
                                           std::to_string(headerWord) + ", not 4 + " +
                                           std::to_string(lengthByte) + " for the name");
  }
  return at(nameLengthOffset, "the name's length is " + std::to_string(lengthByte) +
                                  ", but the entry's header length gives " +
                                  std::to_string(headerWord - entryHeaderFixed));
}

// Both copies of the data length, which must agree; where they differ, the
// one the data section's length confirms is taken as right.
std::optional<std::string> entryDataLength(const std::vector<std::uint8_t>& file,
                                           std::size_t nameLength, std::size_t& dataLength) {
  const std::size_t secondOffset = nameOffset + nameLength;
  const unsigned first = wordAt(file, dataLengthOffset);
  const unsigned second = wordAt(file, secondOffset);
  const unsigned section = wordAt(file, dataSectionLengthOffset);
  if (first != second) {
    const bool firstFits = section == entryFixed + nameLength + first;
    const bool secondFits = section == entryFixed + nameLength + second;
    if (secondFits && !firstFits) {
      return at(dataLengthOffset, "the data length is " + std::to_string(first) +
                                      ", but its copy after the name is " + std::to_string(second));
    }
    return at(secondOffset, "the data length after the name is " + std::to_string(second) +
                                ", but before the type it is " + std::to_string(first));
  }
  if (section != entryFixed + nameLength + first) {
    return at(dataSectionLengthOffset,
              "the data section's length is " + std::to_string(section) + ", but its entry takes " +
                  std::to_string(entryFixed + nameLength + first) + " bytes");
  }
  dataLength = first;
  return std::nullopt;
}

// The ZShell program inside a string of length bytes at offset.
std::optional<std::string> zshellProgram(const std::vector<std::uint8_t>& file, std::size_t offset,
                                         std::size_t length, stringVariable& variable) {
  if (file[offset] != zshellMark[0] || file[offset + 1] != zshellMark[1]) {
    return at(offset, "the string starts with " + hexBytes(file, offset, 2) +
                          ", not 00 FD: it is no ZShell program");
  }
  const std::uint8_t* binary = file.data() + offset + 3;
  const std::size_t binaryLength = length - zshellOverhead;
  const std::optional<std::size_t> title = titleLength(binary, binaryLength);
  const unsigned lengthByte = file[offset + 2];
  if (!title) {
    return at(offset + 3, "no zero ends the program's title");
  }
  if (lengthByte != *title) {
    return at(offset + 2, "the title's length is " + std::to_string(lengthByte) +
                              ", but its zero follows " + std::to_string(*title) + " characters");
  }
  const std::uint8_t stored = file[offset + length - 1];
  const std::uint8_t computed = zshellChecksum(*title, binary, binaryLength);
  if (stored != computed) {
    return at(offset + length - 1, "the string's checksum is $" + hexDigits(stored, 2) +
                                       ", but its title's length and binary give $" +
                                       hexDigits(computed, 2));
  }
  variable.string.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                         file.begin() + static_cast<std::ptrdiff_t>(offset + length));
  variable.binary.assign(binary, binary + binaryLength);
  return std::nullopt;
}

std::optional<std::string> checkHeader(const std::vector<std::uint8_t>& file) {
  const std::size_t signatureBytes = std::min(file.size(), signature.size());
  for (std::size_t i = 0; i < signatureBytes; ++i) {
    if (file[i] != static_cast<std::uint8_t>(signature[i])) {
      return at(0, "the file does not start with **TI85**: it is no TI-85 file");
    }
  }
  if (file.size() < headerLength) return truncatedIn(file, "the header");
  for (std::size_t i = 0; i < sizeof headerMark; ++i) {
    if (file[signature.size() + i] != headerMark[i]) {
      return at(signature.size(), "the header's bytes after **TI85** are " +
                                      hexBytes(file, signature.size(), 3) + ", not 1A 0C 00");
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> variableNameProblem(std::string_view name) {
  const std::string quoted = "the name '" + shownText(name) + "'";
  if (name.empty()) {
    return "the name is empty; a variable name has 1 to " + std::to_string(maxNameLength) +
           " characters";
  }
  if (name.size() > maxNameLength) {
    return quoted + " has " + std::to_string(name.size()) +
           " characters; a variable name has at most " + std::to_string(maxNameLength);
  }
  if (!isLetter(name[0])) {
    return quoted + " starts with " + quotedCharacter(name[0]) +
           "; a variable name starts with a letter";
  }
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (!isLetter(name[i]) && !isDigit(name[i])) {
      return quoted + " holds " + quotedCharacter(name[i]) + " at position " +
             std::to_string(i + 1) + "; a variable name holds only letters and digits";
    }
  }
  return std::nullopt;
}

std::optional<std::string> makeZshellString(const std::vector<std::uint8_t>& binary,
                                            std::vector<std::uint8_t>& string) {
  if (binary.size() > maxBinaryLength) return tooLarge(binary.size());
  const std::optional<std::size_t> title = titleLength(binary.data(), binary.size());
  if (!title) return std::string("no zero ends the program's title");
  if (*title > maxTitleLength)
    return "the program's title has " + std::to_string(*title) +
           " characters; its length is one byte of the string, so it has at most " +
           std::to_string(maxTitleLength);
  string.assign(std::begin(zshellMark), std::end(zshellMark));
  string.push_back(static_cast<std::uint8_t>(*title));
  string.insert(string.end(), binary.begin(), binary.end());
  string.push_back(zshellChecksum(*title, binary.data(), binary.size()));
  return std::nullopt;
}

std::optional<std::string> writeStringFile(std::string_view name, std::string_view comment,
                                           const std::vector<std::uint8_t>& string,
                                           std::vector<std::uint8_t>& file) {
  if (auto problem = variableNameProblem(name)) return problem;
  if (auto problem = commentProblem(comment)) return problem;
  if (string.size() > maxBinaryLength + zshellOverhead) {
    return tooLarge(string.size() - zshellOverhead);
  }
  const std::size_t dataLength = 2 + string.size();
  file.assign(signature.begin(), signature.end());
  file.insert(file.end(), std::begin(headerMark), std::end(headerMark));
  file.insert(file.end(), comment.begin(), comment.end());
  file.resize(commentOffset + maxCommentLength, 0x00);
  file.insert(file.end(), zshellCommentMark.begin(), zshellCommentMark.end());
  putWord(file, entryFixed + name.size() + dataLength);
  putWord(file, entryHeaderFixed + name.size());
  putWord(file, dataLength);
  file.push_back(stringTypeCode);
  file.push_back(static_cast<std::uint8_t>(name.size()));
  file.insert(file.end(), name.begin(), name.end());
  putWord(file, dataLength);
  putWord(file, string.size());
  file.insert(file.end(), string.begin(), string.end());
  unsigned sum = 0;
  for (std::size_t i = headerLength; i < file.size(); ++i) sum += file[i];
  putWord(file, sum & 0xFFFF);
  return std::nullopt;
}

std::optional<std::string> readStringFile(const std::vector<std::uint8_t>& file,
                                          stringVariable& variable) {
  if (auto problem = checkHeader(file)) return problem;
  if (!holds(file, headerLength, nameOffset - headerLength)) {
    return truncatedIn(file, "the entry");
  }
  std::size_t nameLength = 0;
  if (auto problem = entryNameLength(file, nameLength)) return problem;
  const std::size_t secondLengthOffset = nameOffset + nameLength;
  if (!holds(file, secondLengthOffset, 2)) return truncatedIn(file, "the entry");
  std::size_t dataLength = 0;
  if (auto problem = entryDataLength(file, nameLength, dataLength)) return problem;

  const std::size_t stringLengthOffset = secondLengthOffset + 2;
  if (!holds(file, stringLengthOffset, 2)) return truncatedIn(file, "the string");
  const std::size_t stringLength = wordAt(file, stringLengthOffset);
  if (stringLength + 2 != dataLength) {
    return at(stringLengthOffset, "the string's length is " + std::to_string(stringLength) +
                                      ", but the data length gives " +
                                      std::to_string(dataLength < 2 ? 0 : dataLength - 2));
  }
  if (stringLength < zshellOverhead + 1) {
    return at(stringLengthOffset, "the string's " + std::to_string(stringLength) +
                                      " bytes are too few for a ZShell program");
  }
  if (stringLength > maxBinaryLength + zshellOverhead) {
    return at(stringLengthOffset, tooLarge(stringLength - zshellOverhead));
  }
  const std::size_t stringOffset = stringLengthOffset + 2;
  if (!holds(file, stringOffset, stringLength)) return truncatedIn(file, "the string");
  const std::size_t checksumOffset = stringOffset + stringLength;
  if (!holds(file, checksumOffset, 2)) return truncatedIn(file, "the file checksum");
  if (file.size() > checksumOffset + 2) {
    const std::size_t extra = file.size() - checksumOffset - 2;
    return at(checksumOffset + 2, std::to_string(extra) +
                                      (extra == 1 ? " byte follows" : " bytes follow") +
                                      " the file checksum");
  }

  if (file[typeOffset] != stringTypeCode) {
    return at(typeOffset,
              "the type is $" + hexDigits(file[typeOffset], 2) + ", not a string ($0C)");
  }
  const std::string name(file.begin() + nameOffset,
                         file.begin() + static_cast<std::ptrdiff_t>(nameOffset + nameLength));
  if (auto problem = variableNameProblem(name)) return at(nameOffset, *problem);
  stringVariable read;
  read.name = name;
  if (auto problem = zshellProgram(file, stringOffset, stringLength, read)) return problem;

  unsigned sum = 0;
  for (std::size_t i = headerLength; i < checksumOffset; ++i) sum += file[i];
  const unsigned stored = wordAt(file, checksumOffset);
  if (stored != (sum & 0xFFFF)) {
    return at(checksumOffset, "the file checksum is $" + hexDigits(stored, 4) +
                                  ", but the data section gives $" + hexDigits(sum & 0xFFFF, 4));
  }
  variable = std::move(read);
  return std::nullopt;
}

}  // namespace calculator
