// Every character a ZorvelLang string can hold reaches the screen and the
// program's bytes as itself through zorvel-preview, backslashes included.
#include <gtest/gtest.h>

#include <sstream>

#include "assembly.h"
#include "emu_test_support.h"
#include "process.h"

namespace {

// A program that shows text at the top left; its string is on line 13.
std::string showing(const std::string& text) {
  return "#include \"ti-85.h\"\n.org 0\n.db \"T\",0\n     ROM_CALL(CLEARLCD)\n"
         "     ld hl,$0000\n     ld (CURSOR_ROW),hl\n     ld de,LB1\n"
         "     ld hl,(PROGRAM_ADDR)\n     add hl,de\n     ROM_CALL(D_ZT_STR)\n     ret\n"
         "LB1:\n     .db \"" +
         text + "\",0\n.end\n";
}
constexpr int stringLine = 13;

// The bytes the listing gives a line: "  13 0031 48 65 6C 6C \t..." and its
// continuations "  13      6F 00 ".
std::string listedBytes(const std::string& listing, int line) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%4d ", line);
  std::string bytes;
  std::istringstream in(listing);
  for (std::string text; std::getline(in, text);) {
    if (text.rfind(prefix, 0) != 0 || text.size() < 10) continue;
    std::istringstream field(text.substr(10, text.find('\t') - 10));
    for (std::string pair; field >> pair;) bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
  }
  return bytes;
}

// The first screen row of the preview's picture: "|text...|  |marks|".
std::string firstRow(const std::string& output) {
  const size_t begin = output.find("\n|");
  if (begin == std::string::npos) return "";
  return output.substr(begin + 2, emu::screenColumns);
}

std::vector<std::string> strings() {
  std::vector<std::string> out;
  // Each printable character but the quote that ends a string, 19 at a
  // time: with the zero, as many bytes as the listing shows of one line.
  std::string printable;
  for (char c = ' '; c <= '~'; ++c)
    if (c != '"') printable += c;
  for (size_t at = 0; at < printable.size(); at += 19) out.push_back(printable.substr(at, 19));
  for (const char* text : {"\\abc", "ab\\cd", "abc\\", "a\\\\b", "\\\\", "\\",
                           "/\\/\\ ZORVEL /\\/\\", "[\\]^", "x\\", "\\n\\t\\0\\x41\\101"})
    out.push_back(text);
  return out;
}

class PreviewString : public testing::TestWithParam<std::string> {};

TEST_P(PreviewString, showsEachCharacterAsItself) {
  const std::string& text = GetParam();
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), showing(text)));
  const proc::processResult result =
      proc::runProcess({ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, "--listing",
                        "program.lst", "complr.out"},
                       dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.output();
  EXPECT_EQ(firstRow(result.out), text + std::string(emu::screenColumns - text.size(), ' '))
      << result.out;
  std::string listing;
  ASSERT_TRUE(proc::readFile(dir.file("program.lst"), listing));
  EXPECT_EQ(listedBytes(listing, stringLine), text + '\0') << listing;
}

INSTANTIATE_TEST_SUITE_P(Preview, PreviewString, testing::ValuesIn(strings()));

// A backslash leaves a string as its byte's value; nothing else changes,
// and no line is added or lost.
TEST(PrepareForGnuAs, writesABackslashInAStringAsItsValue) {
  struct {
    const char* from;
    const char* to;
  } const cases[] = {
      {".db \"ab\",0\n", ".db \"ab\",0\n"},
      {".db \"a\\b\",0\n", ".db \"a\",$5C,\"b\",0\n"},
      {".db \"\\ab\\\",0", ".db $5C,\"ab\",$5C,0"},
      {".db \"\\\\\"\n\n", ".db $5C,$5C\n\n"},
      {".db \"x\\\",0 ; a \\ comment \"\\\"\n", ".db \"x\",$5C,0 ; a \\ comment \"\\\"\n"},
      {".db \"a;\\\",\"\\b\"\n", ".db \"a;\",$5C,$5C,\"b\"\n"},
      {"#define A \"\\\"\n  # 1 \"a\\b\"\n", "#define A \"\\\"\n  # 1 \"a\\b\"\n"},
      {".db \"open \\\n", ".db \"open \\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(calculator::prepareForGnuAs(c.from), c.to) << c.from;
}

}  // namespace
