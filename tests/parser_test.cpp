// The token reader, the statement builders and the parser driver, run on
// token files and on sources in a scratch directory.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records.h"
#include "support.h"

namespace {

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override { resetStages(); }
  void TearDown() override {
    resetParser();
    resetDriver();
  }

  // Opens a token file holding bytes for readToken.
  void openTokens(const std::string& bytes) {
    test::writeFile("token.out", bytes);
    tokenFile = fopen("token.out", "r");
    ASSERT_NE(nullptr, tokenFile);
  }

  test::InScratchDir scratch;
};

// Renders a node list, one statement per entry, with its fields.
std::string render(const programNode* node) {
  std::string list;
  for (; node != nullptr; node = node->next) {
    if (!list.empty()) list += "; ";
    const char* names[] = {"main", "clrscr", "nputs", "gotoxy", "settextstyle"};
    list += names[node->statementType];
    if (node->statementType == nputsStatement) list += " " + std::to_string(node->x);
    if (node->statementType == gotoxyStatement)
      list += " " + std::to_string(node->x) + "," + std::to_string(node->y);
    if (node->text != nullptr) list += std::string(" ") + node->text;
  }
  return list;
}

// Lexes and parses source; returns the list and the error lines printed.
struct Parsed {
  std::string list, errors;
};

Parsed parseSource(const std::string& source) {
  test::writeFile("program.zv", source);
  testing::internal::CaptureStdout();
  LexicalAnalyzer("program.zv");
  programNode* head = ZorvelLangParser(nullptr);
  std::string console = testing::internal::GetCapturedStdout();
  std::string errors;
  for (const std::string& text : test::errorLines(console)) errors += text + ".";
  return {render(head), errors};
}

TEST_F(ParserTest, ReadTokenTakesEachRecordType) {
  openTokens("0 2\n4 \"a  b\"\n5 #\n1 W_ON_B\n3 -32768\n2 2.500000\n6 xyz\n");
  ASSERT_EQ(1, readToken());
  EXPECT_EQ(keywordToken, parserTokenType());
  EXPECT_EQ(2, parserTokenValue().ival);
  ASSERT_EQ(1, readToken());
  EXPECT_EQ(stringToken, parserTokenType());
  EXPECT_STREQ("\"a  b\"", parserTokenValue().sval);
  ASSERT_EQ(1, readToken());
  EXPECT_EQ(specialToken, parserTokenType());
  EXPECT_EQ('#', parserTokenValue().cval);
  ASSERT_EQ(1, readToken());
  EXPECT_STREQ("W_ON_B", parserTokenValue().sval);
  ASSERT_EQ(1, readToken());
  EXPECT_EQ(-32768, parserTokenValue().ival);
  ASSERT_EQ(1, readToken());
  EXPECT_DOUBLE_EQ(2.5, parserTokenValue().dval);
  // An unknown type code is read and counted; the value stays.
  ASSERT_EQ(1, readToken());
  EXPECT_EQ(6, parserTokenType());
  EXPECT_DOUBLE_EQ(2.5, parserTokenValue().dval);
  EXPECT_EQ(7, lineNumber);
  EXPECT_EQ(0, readToken());
  EXPECT_EQ(0, readToken());
  EXPECT_EQ(7, lineNumber);
  EXPECT_EQ(6, parserTokenType());
}

TEST_F(ParserTest, ReadTokenTakesCarriageReturnLineFeedAsLineBreak) {
  openTokens("4 \"x y\"\r\n1 abc\r\n");
  ASSERT_EQ(1, readToken());
  EXPECT_STREQ("\"x y\"", parserTokenValue().sval);
  ASSERT_EQ(1, readToken());
  EXPECT_STREQ("abc", parserTokenValue().sval);
}

// Over several blocks of records, those of the lexer's form and others, the
// count rises by one per record and stops at its largest value, from well
// below it and from right at the limit.
TEST_F(ParserTest, RecordCountStopsAtItsLargestValueOverManyBlocks) {
  const int32_t records = 150000;  // four characters each, a few five: over four blocks
  std::string tokens;
  for (int32_t i = 0; i < records; ++i) tokens += i % 40000 == 1 ? "5 #\r\n" : "5 #\n";
  const int32_t top = INT32_MAX;
  for (int32_t start : {top - records, top - records / 2, top - 1, top}) {
    openTokens(tokens);
    lineNumber = start;
    for (int32_t i = 1; i <= records; ++i) {
      ASSERT_EQ(1, readToken());
      ASSERT_EQ(specialToken, parserTokenType());
      ASSERT_EQ(start < top - i ? start + i : top, lineNumber)
          << "from " << start << ", record " << i;
    }
    EXPECT_EQ(0, readToken());
    fclose(tokenFile);
    tokenFile = nullptr;
    resetParser();
  }
}

// A file left before its end leaves nothing behind for the next one.
TEST_F(ParserTest, NextTokenFileStartsAfresh) {
  openTokens("3 7\n3 8\n3 9\n");
  ASSERT_EQ(1, readToken());
  fclose(tokenFile);
  tokenFile = nullptr;
  resetParser();
  openTokens("1 abc\n");
  ASSERT_EQ(1, readToken());
  EXPECT_EQ(identifierToken, parserTokenType());
  EXPECT_STREQ("abc", parserTokenValue().sval);
  EXPECT_EQ(0, readToken());
  EXPECT_EQ(1, lineNumber);
}

TEST_F(ParserTest, MalformedRecordsAreInvalidAndNeverOverrun) {
  const std::string long30(30, 'a');
  struct Case {
    std::string line;
  } cases[] = {
      {"x 1"},                                 // no type code
      {""},                                    // empty line
      {"0"},                                   // keyword without its index
      {"3 -"},                                 // integer without digits
      {"5"},                                   // special without its character
      {"4"},                                   // string without a blank
      {"1 " + long30},                         // identifier over 29 characters
      {"4 \"" + std::string(28, 's') + "\""},  // string over 29 characters
      {"99999 1"},                             // type code beyond 16 bits
      {"65536 0"},                             // would wrap to the keyword code
      {"0 " + std::string(300, '1')},          // line over the record limit
  };
  for (const Case& c : cases) {
    openTokens("3 7\n" + c.line + "\n");
    ASSERT_EQ(1, readToken());
    ASSERT_EQ(1, readToken()) << c.line;
    EXPECT_EQ(invalidToken, parserTokenType()) << c.line;
    EXPECT_EQ(0, readToken());
    fclose(tokenFile);
    tokenFile = nullptr;
    resetParser();
  }
}

TEST_F(ParserTest, InvalidRecordFailsTheBuilderInsteadOfRepeatingTheLastType) {
  // The string record is followed by a line without a type code: a reader
  // that kept the previous type would build a second nputs from it.
  test::writeFile("token.out", "0 2\n4 \"a\"\n0 2\nbogus\n");
  testing::internal::CaptureStdout();
  programNode* head = ZorvelLangParser(nullptr);
  EXPECT_EQ("Zorvel Parsing Engine v2.0\nError: Unable to build (nputs) statement\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("nputs 2 \"a\"", render(head));
}

TEST_F(ParserTest, BuildersFollowTheirRecordSequences) {
  struct Case {
    const char* source;
    const char* list;
    const char* errors;
  } cases[] = {
      {"main(\"T\")\nclrscr();\nnputs(\"Hi\");\n", "main \"T\"; clrscr; nputs 7 \"Hi\"", ""},
      {"nputs(\"a\")\nnputs(x)\nclrscr()\n", "nputs 2 \"a\"; clrscr",
       "Unable to build (nputs) statement."},
      {"nputs(\"a\") nputs(\"a\")", "nputs 2 \"a\"; nputs 4 \"a\"", ""},
      {"gotoxy(1,2,3)", "gotoxy 1,2", ""},
      {"gotoxy(1=2)", "gotoxy 1,2", ""},
      {"gotoxy(1\n2)", "gotoxy 1,2", ""},
      {"gotoxy(1,\n2)", "", "Unable to build (gotoxy) statement.Unable to parse program."},
      {"gotoxy(1,-2)", "", "Unable to build (gotoxy) statement.Unable to parse program."},
      {"gotoxy(1.5,2) clrscr", "clrscr", "Unable to build (gotoxy) statement."},
      {"gotoxy(1 2) clrscr", "clrscr", "Unable to build (gotoxy) statement."},
      {"gotoxy(1\nclrscr()\nclrscr()", "clrscr", "Unable to build (gotoxy) statement."},
      {"settextstyle(B_ON_W)", "settextstyle B_ON_W", ""},
      {"settextstyle(w_on_b)", "settextstyle w_on_b", ""},
      {"settextstyle(\"B_ON_W\") clrscr", "clrscr", "Unable to build (settextstyle) statement."},
      {"settextstyle(Main) clrscr", "clrscr", "Unable to build (settextstyle) statement."},
      {"nputs() clrscr()\nclrscr", "clrscr", "Unable to build (nputs) statement."},
      {"clrscr(5, x)", "clrscr", ""},
      {"main\nclrscr", "clrscr", "Unable to build (main) statement."},
      {"clrscr main", "clrscr", "Unable to build (main) statement."},
      {"", "", "Unable to parse program."},
      {"\n\n\n", "", "Unable to parse program."},
      {"x = 1", "", "Unable to parse program."},
      {"clrscr\nmain(\"A\") main(\"B\")", "clrscr; main \"A\"; main \"B\"", ""},
  };
  for (const Case& c : cases) {
    Parsed parsed = parseSource(c.source);
    EXPECT_EQ(c.list, parsed.list) << "source: " << c.source;
    EXPECT_EQ(c.errors, parsed.errors) << "source: " << c.source;
    resetParser();
  }
}

TEST_F(ParserTest, MainKeywordAtTheEndOfTheTokenFile) {
  test::writeFile("token.out", "0 0\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, ZorvelLangParser(nullptr));
  EXPECT_EQ(
      "Zorvel Parsing Engine v2.0\nError: Unable to build(main) statement\n"
      "Error: Unable to parse program\n",
      testing::internal::GetCapturedStdout());
  EXPECT_EQ(2, ErrorCount);
}

TEST_F(ParserTest, NoTokenFile) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, ZorvelLangParser(nullptr));
  EXPECT_EQ("Zorvel Parsing Engine v2.0\nError: Cannot open token file for input\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(ParserTest, TextsAreCopiesThatOutliveTheTokenBuffer) {
  Parsed parsed = parseSource("main(\"First\")\nsettextstyle(b_on_w)\nnputs(\"Second\")\n");
  EXPECT_EQ("main \"First\"; settextstyle b_on_w; nputs 8 \"Second\"", parsed.list);
}

TEST_F(ParserTest, LabelNumbersKeepRisingPastSixteenBits) {
  // Each line gives three records; 20000 lines take the count past 32767
  // and 65535, where a 16-bit counter would wrap.
  std::string source;
  for (int i = 0; i < 25000; ++i) source += "nputs(\"s\")\n";
  test::writeFile("program.zv", source);
  testing::internal::CaptureStdout();
  LexicalAnalyzer("program.zv");
  programNode* head = ZorvelLangParser(nullptr);
  testing::internal::GetCapturedStdout();
  int32_t previous = 0, count = 0;
  for (const programNode* node = head; node != nullptr; node = node->next, ++count) {
    ASSERT_GT(node->x, previous);
    previous = node->x;
  }
  EXPECT_EQ(25000, count);
  EXPECT_EQ(74999, previous);
}

// A node handed to the parser gets the statements behind it, and keeps its
// next when none is built.
TEST_F(ParserTest, StatementsAreLinkedBehindTheNodeGiven) {
  programNode before = {mainStatement, 0, 0, nullptr, nullptr};
  test::writeFile("token.out", "0 1\n5 #\n0 1\n");
  testing::internal::CaptureStdout();
  programNode* head = ZorvelLangParser(&before);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("clrscr; clrscr", render(head));
  EXPECT_EQ(head, before.next);
  programNode* kept = head;
  test::writeFile("token.out", "5 #\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, ZorvelLangParser(&before));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kept, before.next);
}

TEST_F(ParserTest, KeywordIndexOutsideTheTableLinksNothing) {
  test::writeFile("token.out", "0 7\n0 1\n0 -1\n");
  testing::internal::CaptureStdout();
  programNode* head = ZorvelLangParser(nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("clrscr", render(head));
}

// The record reader's limits, on token files the parser reads itself: a
// record line holds at most 254 characters before its line break, a text at
// most 29 characters, and an identifier record needs its word.
TEST_F(ParserTest, RecordLimitsDecideWhatIsBuilt) {
  const std::string clrscr254 = "0 1" + std::string(251, ' ');
  const std::string string29 = "\"" + std::string(27, 's') + "\"";
  struct Case {
    std::string tokens;
    std::string list;
  } cases[] = {
      {clrscr254 + "\n", "clrscr"},
      {clrscr254 + "\r\n", "clrscr"},
      {clrscr254 + " \n", ""},
      {"0 2\n4 " + string29 + "\n", "nputs 2 " + string29},
      {"0 2\n4 \"" + std::string(28, 's') + "\"\n", ""},
      {"0 4\n1 " + std::string(29, 'w') + "\n", "settextstyle " + std::string(29, 'w')},
      {"0 4\n1 " + std::string(30, 'w') + "\n", ""},
      {"0 4\n1 \n", ""},
      {"0 4\n1    \n", ""},
      {"0 4\n1 B_ON_W\n", "settextstyle B_ON_W"},
  };
  for (const Case& c : cases) {
    test::writeFile("token.out", c.tokens);
    testing::internal::CaptureStdout();
    programNode* head = ZorvelLangParser(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.list, render(head)) << "token file: " << c.tokens;
    resetParser();
    resetDriver();
  }
}

TEST_F(ParserTest, NoDescriptorIsLeftOpen) {
  // The run's lock on the output files is meant to stay open until the
  // process ends: take it before counting.
  parseSource("");
  const int before = test::openDescriptors();
  for (const char* source : {"main(\"T\")\nclrscr\n", "", "x = 1"}) {
    parseSource(source);
    EXPECT_EQ(before, test::openDescriptors()) << "source: " << source;
    EXPECT_EQ(nullptr, tokenFile);
  }
}

// The allocator behind the nodes and texts: over several chunks, objects of
// every small size come aligned for their size, texts unpadded, and no block
// overlaps another.
TEST(ParserMemory, BlocksAreAlignedAndApart) {
  resetStages();
  struct Block {
    const char* start;
    size_t size;
    char fill;
  };
  std::vector<Block> blocks;
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    auto size = static_cast<size_t>(1 + random() % 64);
    char fill = static_cast<char>('a' + i % 26);
    char* block;
    if (random() % 3 == 0) {
      block = allocateString(std::string(size - 1, fill).c_str(), size - 1);
    } else {
      block = getmem(static_cast<int>(size));
      size_t alignment = std::min(size & (0 - size), alignof(std::max_align_t));
      ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(block) % alignment) << "size " << size;
      memset(block, fill, size);
    }
    blocks.push_back({block, size, fill});
  }
  for (const Block& block : blocks)
    for (size_t k = 0; k + 1 < block.size; ++k) ASSERT_EQ(block.fill, block.start[k]);
  std::sort(blocks.begin(), blocks.end(),
            [](const Block& a, const Block& b) { return a.start < b.start; });
  for (size_t i = 1; i < blocks.size(); ++i)
    ASSERT_LE(blocks[i - 1].start + blocks[i - 1].size, blocks[i].start);
  resetStages();
}

}  // namespace
