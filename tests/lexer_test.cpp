// The line reader, the splitter, the classifier and the token record format.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io.h"
#include "records.h"
#include "support.h"

namespace {

using namespace std::string_literals;

// The token texts the splitter cuts from one line, joined by " | ".
std::string split(const std::string& line) {
  std::string texts;
  for (int16_t first = 1; specStrTok(line.c_str(), " }{;)(", "=+-/*,", first); first = 0) {
    if (!texts.empty()) texts += " | ";
    texts += lexTokenBuffer();
  }
  return texts;
}

TEST(Splitter, CutsLinesIntoTokenTexts) {
  struct Case {
    const char* line;
    const char* texts;
  } cases[] = {
      {"1,2", "1 | , | 2"},
      {"a=b", "a | = | b"},
      {"a = b", "a | = | b"},
      {"x=-5", "x | = | - | 5"},
      {"gotoxy(2,3);", "gotoxy | 2 | , | 3"},
      {"ab\"cd\"", "ab\"cd\""},
      {"nputs(\"a b;c,d\");", "nputs | \"a b;c,d\""},
      {"\"ab\"cd", "\"ab\" | cd"},
      {"\"ab\"+", "\"ab\" | +"},
      {"+-", "+ | -"},
      {"\"\"", "\"\""},
      {"nputs(\"Hi);", "nputs"},
      {"", ""},
      {" ;(){} ", ""},
      {"\"", ""},
      {"\tclrscr();", "\tclrscr"},
      {"clrscr\t();", "clrscr\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.texts, split(c.line)) << "line: " << c.line;
}

// A character in both lists is a token of its own where a token could
// begin, and is passed over inside a run of delimiters.
TEST(Splitter, CharacterInBothListsIsSpecialOnlyWhereATokenCouldBegin) {
  struct Case {
    const char* line;
    const char* texts;
  } cases[] = {
      {"a,b", "a | , | b"}, {",a", ", | a"},           {"a ,b", "a | b"},
      {"a , ,b", "a | b"},  {"a,,b", "a | , | , | b"},
  };
  for (const Case& c : cases) {
    std::string texts;
    for (int16_t first = 1; specStrTok(c.line, " ,", ",", first); first = 0) {
      if (!texts.empty()) texts += " | ";
      texts += lexTokenBuffer();
    }
    EXPECT_EQ(c.texts, texts) << "line: " << c.line;
  }
}

TEST(Splitter, TokenOverTheLimitIsFlaggedNotCut) {
  const std::string at29(29, 'a'), at30(30, 'a');
  EXPECT_EQ(at29, split(at29));
  EXPECT_FALSE(lexTokenTooLong());
  specStrTok((at30 + " b").c_str(), " ", ",", 1);
  EXPECT_TRUE(lexTokenTooLong());
  EXPECT_EQ(at29, lexTokenBuffer());  // bounded copy; the lexer rejects it
  EXPECT_EQ(1, specStrTok((at30 + " b").c_str(), " ", ",", 0));
  EXPECT_STREQ("b", lexTokenBuffer());
  EXPECT_FALSE(lexTokenTooLong());
  // A string counts both of its quotes.
  specStrTok(("\"" + std::string(27, 's') + "\"").c_str(), " ", ",", 1);
  EXPECT_FALSE(lexTokenTooLong());
  specStrTok(("\"" + std::string(28, 's') + "\"").c_str(), " ", ",", 1);
  EXPECT_TRUE(lexTokenTooLong());
}

TEST(Splitter, IsOneOfNeverMatchesTheTerminator) {
  EXPECT_EQ(1, isOneOf(',', "=+-/*,"));
  EXPECT_EQ(0, isOneOf('#', "=+-/*,"));
  EXPECT_EQ(0, isOneOf('\0', "=+-/*,"));
}

// The lines readline delivers from a file's bytes, each in brackets.
std::string readLines(const std::string& bytes) {
  test::MemoryStream file(bytes);
  auto blocks = std::make_unique<blockReader>();
  startBlocks(*blocks, file.file());
  char buffer[lineBufferSize + 8];
  memset(buffer, 'X', sizeof buffer);
  std::string lines;
  while (readline(*blocks, buffer)) {
    EXPECT_EQ('X', buffer[lineBufferSize]) << "wrote past the line buffer";
    for (size_t i = lineBufferSize; i < sizeof buffer; ++i)
      EXPECT_EQ('X', buffer[i]) << "wrote past the line buffer at " << i;
    lines += "[" + std::string(buffer) + "]";
  }
  return lines;
}

// The lines of bytes as a reader of one character at a time finds them: a
// piece ends at a line feed, which a carriage return right before it joins,
// or after 254 characters; each in brackets, up to a NUL, as readLines
// renders them.
std::string referenceLines(const std::string& bytes) {
  std::string lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t count = 0;
    std::string piece;
    while (count < size_t{maxLinePiece} && at < bytes.size()) {
      char c = bytes[at++];
      if (c == '\r' && at < bytes.size() && bytes[at] == '\n') c = bytes[at++];
      if (c == '\n') break;
      piece += c;
      ++count;
    }
    lines += "[" + std::string(piece.c_str()) + "]";
  }
  return lines;
}

// A reader may take a word from anywhere before the block's end: behind what
// was read stand terminators only, however the block was last filled, even
// where a longer block had left its characters.
TEST(BlockReader, OnlyTerminatorsStandBehindTheEnd) {
  std::string bytes(streamBufferSize + 300, 'x');
  test::MemoryStream file(bytes);
  auto blocks = std::make_unique<blockReader>();
  startBlocks(*blocks, file.file());
  auto slackIsClear = [&] {
    for (size_t i = 0; i < blockSlack; ++i)
      if (blocks->end[i] != '\0') return false;
    return true;
  };
  EXPECT_TRUE(slackIsClear());
  size_t total = 0;
  while (refillBlocks(*blocks)) {
    EXPECT_TRUE(slackIsClear());
    total += static_cast<size_t>(blocks->end - blocks->next);
    blocks->next = blocks->end - 100;  // a shift keeps the last 100 characters
    total -= 100;
    shiftBlocks(*blocks);
    EXPECT_TRUE(slackIsClear());
    total += static_cast<size_t>(blocks->end - blocks->next);
    blocks->next = blocks->end;
  }
  EXPECT_EQ(bytes.size(), total);
}

TEST(LineReader, SplitsLinesAndPieces) {
  const std::string a254(254, 'a'), b253(253, 'b');
  struct Case {
    std::string bytes, lines;
  } cases[] = {
      {"", ""},
      {"\n", "[]"},
      {"ab\ncd\n", "[ab][cd]"},
      {"last", "[last]"},
      {std::string("ab\0cd\nef\n", 9), "[ab][ef]"},
      {a254 + "\n", "[" + a254 + "][]"},
      {a254 + "cd\n", "[" + a254 + "][cd]"},
      {b253 + "\n", "[" + b253 + "]"},
      // Carriage return and line feed are one line break.
      {"ab\r\ncd\r\n", "[ab][cd]"},
      {b253 + "\r\n", "[" + b253 + "]"},
      {a254 + "\r\n", "[" + a254 + "][]"},
      // A carriage return anywhere else is an ordinary character.
      {"a\rb\n", "[a\rb]"},
      {"ab\r", "[ab\r]"},
      {"a\r\r\nb", "[a\r][b]"},
      {"\r\n", "[]"},
      {"ab\r\n\r\ncd\r\n", "[ab][][cd]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, readLines(c.bytes)) << "bytes: " << c.bytes;
}

// A short line is copied without a call, a longer one with memcpy: every
// length around the limit between them, each character in its place, with
// and without a carriage return, and as the last line without a line feed.
TEST(LineReader, CopiesLinesOfEveryLengthWhole) {
  for (size_t length = 0; length <= 70; ++length) {
    std::string line;
    for (size_t i = 0; i < length; ++i) line += static_cast<char>('!' + i % 90);
    EXPECT_EQ("[" + line + "][z]", readLines(line + "\nz\n")) << length;
    EXPECT_EQ("[" + line + "][z]", readLines(line + "\r\nz")) << length;
    if (length > 0) {
      EXPECT_EQ("[z][" + line + "]", readLines("z\n" + line)) << length;
    }
  }
}

// The line is looked through a word of eight characters at a time: every
// length up to past two pieces, a line feed and a carriage return at each
// place of a word, around the 254th character and at the file's end, where
// only the block's terminators follow. A vertical tab differs from a line
// feed in one bit only, which the word test must not take for one.
TEST(LineReader, FindsTheLineBreakAtEveryPlaceOfAWord) {
  for (size_t length = 0; length <= 300; ++length) {
    std::string line;
    for (size_t i = 0; i < length; ++i) line += i % 7 == 3 ? '\v' : static_cast<char>('a' + i % 26);
    for (const char* end : {"\n", "\r\n", "\r", "\r\r\n", "\n\n", ""}) {
      for (const char* behind : {"z\n", ""}) {
        const std::string bytes = line + end + behind;
        ASSERT_EQ(referenceLines(bytes), readLines(bytes)) << length << " " << end << behind;
      }
    }
  }
}

// Lines that cross the end of the first block, where the reader moves what
// is left to the front and reads on: every place of the break in a word
// around that end, with and without a carriage return.
TEST(LineReader, ReadsLinesAcrossTheBlocksEnd) {
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{247}, size_t{253},
                        size_t{254}, size_t{255}}) {
    for (size_t shift = 0; shift < 16; ++shift) {
      std::string bytes(shift, 'y');
      std::string line(length, 'q');
      while (bytes.size() < streamBufferSize + 2 * lineBufferSize)
        bytes += line + (bytes.size() % 3 == 0 ? "\r\n" : "\n");
      ASSERT_EQ(referenceLines(bytes), readLines(bytes)) << length << " " << shift;
    }
  }
}

// Puts text whole into the splitter's token buffer, as a line cut with no
// delimiters and no special characters gives it.
void takeText(const std::string& text) {
  ASSERT_EQ(1, specStrTok(text.c_str(), "", "", 1)) << text;
}

// Classifies text as the lexer would and renders the result.
std::string classify(const std::string& text) {
  takeText(text);
  if (!identifyToken()) return "rejected";
  const tokenValueRecord& value = lexTokenValue();
  char rendered[80];
  switch (lexTokenType()) {
    case keywordToken: snprintf(rendered, sizeof rendered, "keyword %d", value.ival); break;
    case identifierToken: snprintf(rendered, sizeof rendered, "identifier %s", value.sval); break;
    case realToken: snprintf(rendered, sizeof rendered, "real %g", value.dval); break;
    case integerToken: snprintf(rendered, sizeof rendered, "integer %d", value.ival); break;
    case stringToken: snprintf(rendered, sizeof rendered, "string %s", value.sval); break;
    case specialToken: snprintf(rendered, sizeof rendered, "special %c", value.cval); break;
    default: snprintf(rendered, sizeof rendered, "type %d", lexTokenType());
  }
  return rendered;
}

TEST(Classifier, SortsTextsIntoTokenTypes) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"MAIN", "keyword 0"},
      {"main", "keyword 0"},
      {"CLRSCR", "keyword 1"},
      {"ClrScr", "keyword 1"},
      {"nputs", "keyword 2"},
      {"GoToXy", "keyword 3"},
      {"settextstyle", "keyword 4"},
      {"clrscrx", "identifier clrscrx"},
      // Prefixes of keywords, and the last letter, which begins no keyword.
      {"mai", "identifier mai"},
      {"Clr", "identifier Clr"},
      {"NPUT", "identifier NPUT"},
      {"gotox", "identifier gotox"},
      {"settextstyl", "identifier settextstyl"},
      {"zeta", "identifier zeta"},
      {"Z", "identifier Z"},
      {"clrscr2", "identifier clrscr2"},
      {"mains", "identifier mains"},
      {"Abc", "identifier Abc"},
      {"a_1", "identifier a_1"},
      {"B_ON_W", "identifier B_ON_W"},
      {"a.b", "identifier a.b"},
      {"x#1", "identifier x#1"},
      {"0", "integer 0"},
      {"007", "integer 7"},
      {"32767", "integer 32767"},
      {"32768", "integer -32768"},
      {"40000", "integer -25536"},
      {"65535", "integer -1"},
      {"65536", "integer 0"},
      {"70000", "integer 4464"},
      {"100000", "integer -31072"},
      {"4294967296", "integer 0"},
      {"4294967297", "integer 1"},
      // Twenty-nine digits: 10^29 - 1 is -1 modulo 65536, reached without overflow.
      {"99999999999999999999999999999", "integer -1"},
      {"12345678901234567890", "integer 2770"},
      {"3.", "real 3"},
      {"0.5", "real 0.5"},
      {"1.5", "real 1.5"},
      {"007.50", "real 7.5"},
      {".5", "rejected"},
      {"1.2.3", "rejected"},
      {"1e5", "rejected"},
      {"1.5x", "rejected"},
      {"12ab", "rejected"},
      {"5_", "rejected"},
      {"_abc", "rejected"},
      {"#", "rejected"},
      {"?", "rejected"},
      {"\tclrscr", "rejected"},
      {"\"\"", "string \"\""},
      {"\"a b\"", "string \"a b\""},
      {"=", "special ="},
      {"+", "special +"},
      {"-", "special -"},
      {"/", "special /"},
      {"*", "special *"},
      {",", "special ,"},
      // Bytes of 128 and above are neither letters nor digits.
      {"\xc3\xa9t\xc3\xa9", "rejected"},
      {"x\xc3\xa9", "identifier x\xc3\xa9"},
      {"5\xc3\xa9", "rejected"},
      {"5.\xc3\xa9", "rejected"},
      {"5.1\xc3\xa9", "rejected"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, classify(c.text)) << "text: " << c.text;
}

// The keyword a text is, compared a character at a time ignoring the case of
// letters, or -1.
int referenceKeyword(const std::string& text) {
  for (int16_t index = 0; index < numberOfKeywords; ++index) {
    std::string keyword = keywordText(index);
    if (keyword.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
      same = same && c == keyword[i];
    }
    if (same) return index;
  }
  return -1;
}

int classifiedKeyword(const std::string& text) {
  if (!specStrTok(text.c_str(), "", "", 1)) return -2;
  return identifyToken() && lexTokenType() == keywordToken ? lexTokenValue().ival : -1;
}

TEST(Classifier, KeywordsMatchTheCharacterComparisonForEveryByte) {
  // Every keyword with each of its characters replaced by every byte (those
  // that differ from a letter only in bit 5 among them), cut short, and
  // made longer; the text behind each is left over from a longer token.
  for (int16_t index = 0; index < numberOfKeywords; ++index) {
    const std::string keyword = keywordText(index);
    std::vector<std::string> texts = {keyword, keyword.substr(0, keyword.size() - 1), keyword + "S",
                                      keyword.substr(1)};
    for (size_t at = 0; at < keyword.size(); ++at) {
      for (int byte = 1; byte < 256; ++byte) {
        std::string text = keyword;
        text[at] = static_cast<char>(byte);
        texts.push_back(text);
        for (char& c : text)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        texts.push_back(text);
      }
    }
    for (const std::string& text : texts) {
      if (text.empty() || text[0] == '"') continue;  // a string, not a word
      classifiedKeyword(std::string(29, 'Z'));       // a longer token before it
      EXPECT_EQ(referenceKeyword(text), classifiedKeyword(text)) << text;
    }
  }
}

TEST(Classifier, RejectionKeepsThePreviousToken) {
  classify("42");
  EXPECT_EQ("rejected", classify("?"));
  EXPECT_EQ(integerToken, lexTokenType());
  EXPECT_EQ(42, lexTokenValue().ival);
}

// The record writeToken writes for a classified text.
std::string record(const std::string& text) {
  takeText(text);
  EXPECT_TRUE(identifyToken()) << text;
  return test::throughOutputBuffer(writeToken);
}

TEST(TokenRecord, WritesEachTypeInItsFormat) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"main", "0 0\n"},
      {"CLRSCR", "0 1\n"},
      {"Nputs", "0 2\n"},
      {"gotoXY", "0 3\n"},
      {"SetTextStyle", "0 4\n"},
      {"Abc", "1 Abc\n"},
      {"2.5", "2 2.500000\n"},
      {"3.", "2 3.000000\n"},
      {"0.1234567", "2 0.123457\n"},
      {"65535", "3 -1\n"},
      {"32768", "3 -32768\n"},
      {"70000", "3 4464\n"},
      {"007", "3 7\n"},
      {"\"a, b()\"", "4 \"a, b()\"\n"},
      {"*", "5 *\n"},
      {"9999999999999999999999999999.", "2 9999999999999999583119736832.000000\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, record(c.text)) << "text: " << c.text;
}

// An integer's record for every 16-bit value, the small values whose digits
// are kept ready and the larger ones alike: the text of a value from 32768
// on stands for that value less 65536.
TEST(TokenRecord, IntegersOfEverySixteenBitValueMatchPrintf) {
  for (long text = 0; text < 65536; ++text) {
    long value = text < 32768 ? text : text - 65536;
    char printed[16];
    snprintf(printed, sizeof printed, "3 %ld\n", value);
    ASSERT_EQ(printed, record(std::to_string(text))) << "text: " << text;
  }
}

// The record of an identifier and of a string of every length they can
// have, each after the longest text: a text's move carries what lies behind
// it, which its line break must cut off.
TEST(TokenRecord, TextsOfEveryLengthEndAtTheirLineBreak) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABC";
  for (size_t length = 1; length <= letters.size(); ++length) {
    const std::string identifier = letters.substr(0, length);
    record(std::string(29, 'Z'));
    EXPECT_EQ("1 " + identifier + "\n", record(identifier)) << identifier;
    if (length < 2) continue;
    const std::string string = '"' + letters.substr(0, length - 2) + '"';
    record(std::string(29, 'Z'));
    EXPECT_EQ("4 " + string + "\n", record(string)) << string;
  }
}

// What the lexer makes of a whole source: the token file and the number of
// errors it reported.
struct Lexed {
  std::string tokens;
  int errors;
};

Lexed lexSource(const std::string& source) {
  test::InScratchDir scratch;
  test::writeFile("program.zv", source);
  resetStages();
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, LexicalAnalyzer("program.zv"));
  testing::internal::GetCapturedStdout();
  Lexed lexed = {test::readFile("token.out"), ErrorCount};
  resetDriver();
  return lexed;
}

TEST(Lexer, EmptyLinesOfCarriageReturnLineFeedSourcesGiveOnlyTheirMarkers) {
  struct Case {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"\r\n", "5 #\n"},
      {"\r\n\r\n", "5 #\n5 #\n"},
      {"main(\"A\")\r\n\r\n\r\nclrscr()\r\n", "0 0\n4 \"A\"\n5 #\n5 #\n5 #\n0 1\n5 #\n"},
      {"clrscr\r\n\r\nclrscr", "0 1\n5 #\n5 #\n0 1\n5 #\n"},
  };
  for (const Case& c : cases) {
    Lexed lexed = lexSource(c.source);
    EXPECT_EQ(c.tokens, lexed.tokens) << "source: " << c.source;
    EXPECT_EQ(0, lexed.errors) << "source: " << c.source;
  }
}

// The records the splitter, the classifier and writeToken make of a line
// that is not the lexer's own, with the lexer's lists; a token too long
// makes none, as in the lexer.
std::string recordsOfText(const std::string& line) {
  std::string records;
  for (int16_t first = 1; specStrTok(line.c_str(), " }{;)(", "=+-/*,", first); first = 0) {
    if (!lexTokenTooLong() && identifyToken()) records += test::throughOutputBuffer(writeToken);
  }
  return records + "5 #\n";
}

// A token cut from the lexer's own line is copied in one move of fixed
// length, one cut from any other text as long as it is: the same records
// for every kind and length of token, up to past the limit, at the start of
// a line and ending at the last character of the longest piece.
TEST(Lexer, TokensCutFromItsLineMatchThoseCutFromAnyText) {
  for (size_t length = 1; length <= 31; ++length) {
    std::string word, digits, text;
    for (size_t i = 0; i < length; ++i) {
      word += static_cast<char>(i % 2 ? 'a' + i % 26 : 'A' + i % 26);
      digits += static_cast<char>('1' + i % 9);
    }
    text = "\"" + word.substr(0, length > 2 ? length - 2 : 0) + "\"";
    for (const std::string& token : {word, digits, text, "main"s, "x," + word}) {
      for (size_t pad : {size_t{0}, size_t{1}, size_t{maxLinePiece} - token.size()}) {
        std::string line = std::string(pad, ' ') + token;
        Lexed lexed = lexSource(line);  // the last line: no empty piece behind it
        EXPECT_EQ(recordsOfText(line), lexed.tokens) << "line: " << line;
      }
    }
  }
}

}  // namespace
