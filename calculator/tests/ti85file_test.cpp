// The .85s writer against bytes spelled out by hand, the reader on every
// field damaged in turn, the round trip, the name rules and the size limit,
// and file(1)'s verdict on a file we wrote.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ti85file.h"
#include "ti85file_test_support.h"

extern char** environ;

namespace {

using packtest::bytes;

// The .85s layout built field by field with no limit and no check, for the
// files the writer refuses to make.
bytes unlimitedFile(const std::string& name, const bytes& string) {
  bytes section;
  auto word = [&](std::size_t value) {
    section.push_back(static_cast<std::uint8_t>(value & 0xFF));
    section.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
  };
  word(4 + name.size());
  word(string.size() + 2);
  section.push_back(0x0C);
  section.push_back(static_cast<std::uint8_t>(name.size()));
  section.insert(section.end(), name.begin(), name.end());
  word(string.size() + 2);
  word(string.size());
  section.insert(section.end(), string.begin(), string.end());
  unsigned sum = 0;
  for (std::uint8_t b : section) sum += b;
  bytes file = packtest::helloFile();
  file.resize(calculator::headerLength - 2);
  file.push_back(static_cast<std::uint8_t>(section.size() & 0xFF));
  file.push_back(static_cast<std::uint8_t>(section.size() >> 8 & 0xFF));
  file.insert(file.end(), section.begin(), section.end());
  file.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  file.push_back(static_cast<std::uint8_t>(sum >> 8 & 0xFF));
  return file;
}

std::string readProblem(const bytes& file) {
  calculator::stringVariable variable;
  return calculator::readStringFile(file, variable).value_or("");
}

TEST(StringFile, helloIsWrittenByteForByteAsTheLayoutGives) {
  bytes string;
  ASSERT_FALSE(calculator::makeZshellString(packtest::helloBinary(), string));
  EXPECT_EQ(string,
            (bytes{0x00, 0xFD, 0x05, 'H', 'e', 'l', 'l', 'o', 0x00, 0x3E, 0x01, 0xC9, 0x01}));
  bytes file;
  ASSERT_FALSE(calculator::writeStringFile("HELLO", packtest::helloComment(), string, file));
  EXPECT_EQ(file, packtest::helloFile());
}

TEST(StringFile, readingHelloGivesItsNameStringAndBinary) {
  calculator::stringVariable variable;
  const std::optional<std::string> problem =
      calculator::readStringFile(packtest::helloFile(), variable);
  ASSERT_FALSE(problem) << *problem;
  EXPECT_EQ(variable.name, "HELLO");
  EXPECT_EQ(variable.binary, packtest::helloBinary());
  const bytes file = packtest::helloFile();
  EXPECT_EQ(variable.string, bytes(file.begin() + 0x46, file.begin() + 0x53));
}

// Binaries at the edges of the layout: an empty title, sums past a byte and
// past a word, and the largest program the calculator holds.
TEST(StringFile, writeThenReadGivesTheSameNameAndBinary) {
  bytes heavy(3000, 0xFF);
  heavy[0] = 'T';
  heavy[1] = 0x00;
  bytes largest(calculator::maxBinaryLength, 0xC9);
  largest[8] = 0x00;
  const struct {
    std::string name;
    bytes binary;
  } cases[] = {
      {"A", {0x00}},
      {"ABCDEFGH", packtest::helloBinary()},
      {"prog9", {'T', 'i', 't', 'l', 'e', 0x00}},
      {"Heavy", heavy},
      {"Big", largest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes string;
    ASSERT_FALSE(calculator::makeZshellString(c.binary, string));
    bytes file;
    ASSERT_FALSE(calculator::writeStringFile(c.name, "", string, file));
    calculator::stringVariable variable;
    const std::optional<std::string> problem = calculator::readStringFile(file, variable);
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(variable.name, c.name);
    EXPECT_EQ(variable.binary, c.binary);
    EXPECT_EQ(variable.string, string);
  }
}

// One damaged field per row of hello's file, each named for itself.
TEST(StringFile, eachDamagedFieldIsToldWithItsOffset) {
  enum class Damage { set, cut, append };
  const struct {
    const char* field;
    Damage damage;
    std::size_t offset;  // the byte set, or the length the file is cut to
    std::uint8_t value;
    const char* expected;
  } cases[] = {
      {"signature", Damage::set, 0x00, 'X',
       "offset $0000: the file does not start with **TI85**: it is no TI-85 file"},
      {"signature's last byte", Damage::set, 0x07, '-',
       "offset $0000: the file does not start with **TI85**: it is no TI-85 file"},
      {"header bytes", Damage::set, 0x0A, 0x01,
       "offset $0008: the header's bytes after **TI85** are 1A 0C 01, not 1A 0C 00"},
      {"comment, which nothing checks", Damage::set, 0x14, '?', ""},
      {"ZS4 mark, which nothing checks", Damage::set, 0x32, 'X', ""},
      {"data-section length", Damage::set, 0x35, 0x1D,
       "offset $0035: the data section's length is 29, but its entry takes 28 bytes"},
      {"data-section length's high byte", Damage::set, 0x36, 0x01,
       "offset $0035: the data section's length is 284, but its entry takes 28 bytes"},
      {"entry header length", Damage::set, 0x37, 0x0A,
       "offset $0037: the entry's header length is 10, not 4 + 5 for the name"},
      {"data length", Damage::set, 0x39, 0x10,
       "offset $0039: the data length is 16, but its copy after the name is 15"},
      {"data length's copy", Damage::set, 0x42, 0x10,
       "offset $0042: the data length after the name is 16, but before the type it is 15"},
      {"type", Damage::set, 0x3B, 0x12, "offset $003B: the type is $12, not a string ($0C)"},
      {"name length", Damage::set, 0x3C, 0x04,
       "offset $003C: the name's length is 4, but the entry's header length gives 5"},
      {"name", Damage::set, 0x3E, '-',
       "offset $003D: the name 'H-LLO' holds '-' at position 2; a variable name holds only "
       "letters and digits"},
      {"string length", Damage::set, 0x44, 0x0E,
       "offset $0044: the string's length is 14, but the data length gives 13"},
      {"$00 $FD", Damage::set, 0x47, 0xFE,
       "offset $0046: the string starts with 00 FE, not 00 FD: it is no ZShell program"},
      {"title's length", Damage::set, 0x48, 0x04,
       "offset $0048: the title's length is 4, but its zero follows 5 characters"},
      {"title's zero", Damage::set, 0x4E, 0x01, "offset $0049: no zero ends the program's title"},
      {"code", Damage::set, 0x4F, 0x3F,
       "offset $0052: the string's checksum is $01, but its title's length and binary give $02"},
      {"string checksum", Damage::set, 0x52, 0x02,
       "offset $0052: the string's checksum is $02, but its title's length and binary give $01"},
      {"file checksum", Damage::set, 0x54, 0x04,
       "offset $0053: the file checksum is $04B8, but the data section gives $05B8"},
      {"cut in the header", Damage::cut, 40, 0, "offset $0028: the file ends inside the header"},
      {"cut after the signature", Damage::cut, 8, 0,
       "offset $0008: the file ends inside the header"},
      {"cut in the entry", Damage::cut, 0x3E, 0, "offset $003E: the file ends inside the entry"},
      {"cut in the string", Damage::cut, 0x4B, 0, "offset $004B: the file ends inside the string"},
      {"cut in the file checksum", Damage::cut, 0x54, 0,
       "offset $0054: the file ends inside the file checksum"},
      {"empty", Damage::cut, 0, 0, "offset $0000: the file ends inside the header"},
      {"a trailing byte", Damage::append, 0, 0x00,
       "offset $0055: 1 byte follows the file checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    bytes file = packtest::helloFile();
    switch (c.damage) {
      case Damage::set:
        ASSERT_NE(file[c.offset], c.value);
        file[c.offset] = c.value;
        break;
      case Damage::cut: file.resize(c.offset); break;
      case Damage::append: file.push_back(c.value); break;
    }
    EXPECT_EQ(readProblem(file), c.expected);
  }
}

// Outside the comment, which no checksum covers, no byte of the file can
// change, and no prefix of it be cut off, without the reader saying so.
TEST(StringFile, everyChangedByteAndEveryCutIsCaught) {
  const bytes hello = packtest::helloFile();
  for (std::size_t offset = 0; offset < hello.size(); ++offset) {
    if (offset >= 0x0B && offset < 0x35) continue;
    for (unsigned value = 0; value < 256; ++value) {
      if (value == hello[offset]) continue;
      bytes file = hello;
      file[offset] = static_cast<std::uint8_t>(value);
      ASSERT_NE(readProblem(file), "") << "offset " << offset << " set to " << value;
    }
  }
  for (std::size_t length = 0; length < hello.size(); ++length) {
    ASSERT_NE(readProblem(bytes(hello.begin(), hello.begin() + static_cast<long>(length))), "")
        << "cut to " << length;
  }
}

// A name's length that leaves the header length alone still breaks the
// entry; the reader tells it rather than read past the end.
TEST(StringFile, lengthsThatDisagreeEverywhereAreToldAtTheEntry) {
  bytes file = packtest::helloFile();
  file[0x37] = 0x00;
  file[0x3C] = 0xFF;
  EXPECT_EQ(readProblem(file),
            "offset $0037: the entry's header length is 0, and the name's length 255 does not "
            "give it");
  file = packtest::helloFile();
  file[0x37] = 4;
  file[0x3C] = 0;
  EXPECT_EQ(readProblem(file),
            "offset $003C: the name's length is 0; a name has 1 to 8 characters");
}

TEST(StringFile, aStringTooShortOrTooLargeForTheCalculatorIsRejected) {
  EXPECT_EQ(readProblem(unlimitedFile("A", {0x00, 0xFD, 0x00, 0x00})),
            "offset $0040: the string's 4 bytes are too few for a ZShell program");
  bytes huge(calculator::maxBinaryLength + 1 + 4, 0x00);
  huge[1] = 0xFD;
  EXPECT_EQ(readProblem(unlimitedFile("A", huge)),
            "offset $0040: the program is 28221 bytes, more than the 28220 a TI-85's memory can "
            "hold");
}

TEST(StringFile, aProgramTooLargeOrWithoutTitleZeroMakesNoString) {
  bytes string;
  bytes binary(calculator::maxBinaryLength + 1, 0x00);
  EXPECT_EQ(calculator::makeZshellString(binary, string).value_or(""),
            "the program is 28221 bytes, more than the 28220 a TI-85's memory can hold");
  binary.resize(calculator::maxBinaryLength);
  EXPECT_FALSE(calculator::makeZshellString(binary, string));
  EXPECT_EQ(calculator::makeZshellString({'N', 'o', 'Z', 'e', 'r', 'o'}, string).value_or(""),
            "no zero ends the program's title");
  EXPECT_EQ(calculator::makeZshellString({}, string).value_or(""),
            "no zero ends the program's title");
  bytes file;
  EXPECT_EQ(calculator::writeStringFile("A", "", bytes(calculator::maxBinaryLength + 5, 0x00), file)
                .value_or(""),
            "the program is 28221 bytes, more than the 28220 a TI-85's memory can hold");
}

// The title's length is one byte of the string: 255 characters fit, 256
// would be written as 0 and are refused before any byte is made.
TEST(StringFile, aTitleLongerThanItsLengthByteMakesNoString) {
  const struct {
    std::size_t title;
    const char* expected;  // empty: the string is made
  } cases[] = {
      {0, ""},
      {255, ""},
      {256,
       "the program's title has 256 characters; its length is one byte of the string, so it has "
       "at most 255"},
      {1000,
       "the program's title has 1000 characters; its length is one byte of the string, so it has "
       "at most 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    bytes binary(c.title, 'T');
    binary.push_back(0x00);
    binary.push_back(0xC9);
    bytes string;
    EXPECT_EQ(calculator::makeZshellString(binary, string).value_or(""), c.expected);
    if (*c.expected != '\0') continue;
    ASSERT_EQ(string.size(), binary.size() + 4);
    EXPECT_EQ(string[2], c.title);
  }
}

// Only a string's type code is taken: every other, below $0C and above it.
TEST(StringFile, everyTypeCodeButAStringsIsRefused) {
  for (unsigned code : {0x00u, 0x01u, 0x04u, 0x0Au, 0x0Bu, 0x0Du, 0x12u, 0xFFu}) {
    SCOPED_TRACE(code);
    bytes file = packtest::helloFile();
    file[0x3B] = static_cast<std::uint8_t>(code);
    calculator::stringVariable variable;
    const char digits[] = "0123456789ABCDEF";
    const std::string shown = {digits[code >> 4], digits[code & 0x0F]};
    EXPECT_EQ(calculator::readStringFile(file, variable).value_or(""),
              "offset $003B: the type is $" + shown + ", not a string ($0C)");
    EXPECT_TRUE(variable.name.empty());
  }
}

TEST(VariableName, theCalculatorsRulesWithAMessageForEachFault) {
  const struct {
    std::string name;
    const char* expected;  // empty: accepted
  } cases[] = {
      {"A", ""},
      {"z", ""},
      {"ABCDEFGH", ""},
      {"Prog2", ""},
      {"x1y2z3", ""},
      {"", "the name is empty; a variable name has 1 to 8 characters"},
      {"ABCDEFGHI", "the name 'ABCDEFGHI' has 9 characters; a variable name has at most 8"},
      {"1ABC", "the name '1ABC' starts with '1'; a variable name starts with a letter"},
      {"_X", "the name '_X' starts with '_'; a variable name starts with a letter"},
      {" A", "the name ' A' starts with ' '; a variable name starts with a letter"},
      {"A B",
       "the name 'A B' holds ' ' at position 2; a variable name holds only letters and "
       "digits"},
      {"AB-C",
       "the name 'AB-C' holds '-' at position 3; a variable name holds only letters and "
       "digits"},
      {"A\x80",
       "the name 'A\\x80' holds '\\x80' at position 2; a variable name holds only "
       "letters and digits"},
      {std::string("A\0B", 3),
       "the name 'A\\x00B' holds '\\x00' at position 2; a variable name "
       "holds only letters and digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calculator::variableNameProblem(c.name).value_or(""), c.expected);
    bytes file;
    EXPECT_EQ(
        calculator::writeStringFile(c.name, "", {0x00, 0xFD, 0x00, 0x00, 0x00}, file).value_or(""),
        c.expected);
  }
}

TEST(StringFile, theCommentIsPrintableAndLeavesRoomForTheMark) {
  bytes file;
  const std::string longest(calculator::maxCommentLength, 'c');
  ASSERT_FALSE(calculator::writeStringFile("A", longest, {0x00, 0xFD, 0x00, 0x00, 0x00}, file));
  EXPECT_EQ(std::string(file.begin() + 0x0B, file.begin() + 0x35), longest + "ZS4");
  EXPECT_EQ(calculator::writeStringFile("A", longest + "c", {0x00, 0xFD, 0x00, 0x00, 0x00}, file)
                .value_or(""),
            "the comment has 40 characters; it holds at most 39");
  EXPECT_EQ(calculator::writeStringFile("A", "tab\there", {0x00, 0xFD, 0x00, 0x00, 0x00}, file)
                .value_or(""),
            "the comment holds '\\x09' at position 4; it holds only printable ASCII characters");
}

// file -b PATH's output, run without a shell.
std::string fileVerdict(const packtest::ScratchFile& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, file.outputPath().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = ZORVEL_FILE_PROGRAM;
  std::string brief = "-b";
  std::string path = file.path();
  char* argv[] = {program.data(), brief.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return "not started";
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(file.outputPath());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StringFile, fileNamesItATi85StringOfZShell4) {
  if (std::string(ZORVEL_FILE_PROGRAM).empty()) GTEST_SKIP() << "file(1) is not installed";
  const packtest::ScratchFile written("HELLO.85s", packtest::helloFile());
  ASSERT_TRUE(written.written());
  EXPECT_EQ(fileVerdict(written), "TI-85 Graphing Calculator (string) - ZShell Version 4 File.\n");
}

}  // namespace
