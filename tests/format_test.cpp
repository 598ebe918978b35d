// The formats and readers against references: decimal output against printf, token records against
// the fprintf formats, the token reader's numbers against sscanf, and the block readers of the
// lexer and the parser against readers of single characters kept here, on the same bytes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io.h"
#include "records.h"
#include "support.h"

namespace {

// ---- putDecimal -----------------------------------------------------------

std::string printed(int32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return text;
}

// The decimal between two texts, so that a character written past its
// length, or one too few, shows.
std::string formatted(int32_t value) {
  std::string text = test::throughOutputBuffer([value](outputBuffer& out) {
    put(out, "<");
    putDecimal(out, value);
    put(out, ">");
  });
  EXPECT_EQ('<', text.front()) << value;
  EXPECT_EQ('>', text.back()) << "wrote past its length: " << value;
  return text.substr(1, text.size() - 2);
}

TEST(FastFormat, DecimalMatchesPrintfAtEveryDigitCount) {
  std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
  // Both sides of every power of ten, with either sign.
  for (int64_t power = 1; power <= 1000000000; power *= 10) {
    for (int64_t near : {power - 1, power, power + 1}) {
      values.push_back(static_cast<int32_t>(near));
      values.push_back(static_cast<int32_t>(-near));
    }
  }
  for (int32_t value : values) EXPECT_EQ(printed(value), formatted(value));
}

TEST(FastFormat, DecimalMatchesPrintfOverSixteenBitsAndBeyond) {
  // Every 16-bit value, signed and unsigned, and label numbers past them;
  // in one buffer, so that the decimals cross its blocks.
  std::string expected;
  std::vector<int32_t> values;
  for (int32_t value = -32768; value <= 140000; ++value) values.push_back(value);
  std::mt19937 random(12345);
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<int32_t>(random()));
  for (int32_t value : values) expected += printed(value) + " ";
  EXPECT_TRUE(expected == test::throughOutputBuffer([&values](outputBuffer& out) {
                for (int32_t value : values) {
                  putDecimal(out, value);
                  put(out, " ");
                }
              }));
}

// ---- texts put ---------------------------------------------------------------

TEST(FastFormat, TextsPutStayInsideTheirBlock) {
  // Guard bytes around the block: a write outside it shows here; the
  // sanitized build checks the reads of the source.
  char from[40], block[48];
  for (size_t i = 0; i < sizeof from; ++i) from[i] = static_cast<char>('A' + i);
  for (size_t length = 0; length <= 32; ++length) {
    for (size_t offset = 0; offset + length <= 36; offset += 3) {
      memset(block, '#', sizeof block);
      outputBuffer out = {nullptr, block + 2, 40, 3};
      put(out, from + offset, length);
      std::string expected(sizeof block, '#');
      expected.replace(5, length, from + offset, length);
      ASSERT_EQ(expected, std::string(block, sizeof block))
          << "length " << length << " at " << offset;
      ASSERT_EQ(3 + length, out.used);
    }
  }
}

// A text put into the output buffer, or kept by allocateString: lengths on
// both sides of the longest token, every character in its place, behind
// text already put.
TEST(FastFormat, TextsPutAndKeptMatchTheirSourceAtEveryLength) {
  for (size_t length = 0; length <= 70; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('!' + i % 90);
    EXPECT_EQ("ab" + text + "|", test::throughOutputBuffer([&](outputBuffer& out) {
                put(out, "ab");
                put(out, text.data(), text.size());
                put(out, "|");
              }))
        << length;
    char* kept = allocateString(text.data(), text.size());
    EXPECT_EQ(text, std::string(kept)) << length;
    EXPECT_EQ(text, allocateString(text.c_str())) << length;
  }
  resetDriver();
}

// ---- token records ------------------------------------------------------

// writeToken's record for a text, and the same record by the fprintf format
// of its type.
struct RecordPair {
  std::string written, printed;
};

RecordPair records(const std::string& text) {
  RecordPair pair;
  if (!specStrTok(text.c_str(), "", "", 1) || !identifyToken()) return pair;
  std::string written = test::throughOutputBuffer(writeToken);
  char printed[128] = {};
  const tokenValueRecord& value = lexTokenValue();
  int type = lexTokenType();
  switch (type) {
    case keywordToken:
    case integerToken: snprintf(printed, sizeof printed, "%d %d\n", type, value.ival); break;
    case identifierToken:
    case stringToken: snprintf(printed, sizeof printed, "%d %s\n", type, value.sval); break;
    case realToken: snprintf(printed, sizeof printed, "%d %lf\n", type, value.dval); break;
    case specialToken: snprintf(printed, sizeof printed, "%d %c\n", type, value.cval); break;
    default: break;
  }
  return {written, printed};
}

TEST(FastFormat, TokenRecordsMatchTheirPrintfFormats) {
  const char* const texts[] = {
      "main",
      "NPUTS",
      "SetTextStyle",
      "gotoxy",
      "clrscr",
      "B_ON_W",
      "x",
      "abc123",
      "0",
      "7",
      "32767",
      "32768",
      "65535",
      "65536",
      "99999",
      "12345678901234567890",
      "0.",
      "2.5",
      "007.50",
      "123456.7890123",
      "99999999999999999999999999999",
      "9999999999999999999999999999.",
      "\"\"",
      "\"a, b()\"",
      "\"12345678901234567890123456\"",
      "=",
      "+",
      "-",
      "/",
      "*",
      ",",
  };
  for (const char* text : texts) {
    RecordPair pair = records(text);
    EXPECT_FALSE(pair.written.empty()) << text;
    EXPECT_EQ(pair.printed, pair.written) << text;
  }
}

// ---- numbers read back from records --------------------------------------

// The parser's tests start and end with the driver and the parser reset.
class ParserReset : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDriver();
    resetParser();
  }
  void TearDown() override {
    resetParser();
    resetDriver();
  }
};

class TokenReading : public ParserReset {
 protected:
  // Reads the one record line through the stream reader.
  void readRecord(const std::string& line) {
    resetParser();  // a new stream may lie where the last one did
    test::writeFile("token.out", line + "\n");
    tokenFile = fopen("token.out", "r");
    ASSERT_NE(nullptr, tokenFile);
    ASSERT_EQ(1, readToken());
    fclose(tokenFile);
    tokenFile = nullptr;
  }

  test::InScratchDir scratch;
};

// A 16-bit value as the compiler keeps a scanned integer: modulo 65536.
int16_t sixteenBits(long long value) {
  unsigned long long bits = static_cast<unsigned long long>(value) & 0xffffu;
  return static_cast<int16_t>(bits >= 0x8000u ? static_cast<long long>(bits) - 0x10000
                                              : static_cast<long long>(bits));
}

TEST_F(TokenReading, IntegersMatchSscanf) {
  const char* const values[] = {"0",      "7",      "-1",    "+5",     "007",        "-0",
                                "32767",  "-32768", "32768", "-32769", "65535",      "65536",
                                "-65536", "70000",  "  42",  "12abc",  "2147483647", "-2147483648"};
  for (const char* value : values) {
    for (int type : {keywordToken, integerToken}) {
      std::string line = std::to_string(type) + " " + value;
      readRecord(line);
      int code;
      long long expected;
      ASSERT_EQ(2, sscanf(line.c_str(), "%d %lld", &code, &expected)) << line;
      EXPECT_EQ(code, parserTokenType()) << line;
      EXPECT_EQ(sixteenBits(expected), parserTokenValue().ival) << line;
    }
  }
  for (const char* bad : {"3 -", "3 x", "3", "0 +"}) {
    int code, number;
    EXPECT_GT(2, sscanf(bad, "%d %d", &code, &number)) << bad;
    readRecord(bad);
    EXPECT_EQ(invalidToken, parserTokenType()) << bad;
  }
}

TEST_F(TokenReading, TypeCodesMatchSscanf) {
  // The lexer writes one digit and a blank; any other spelling of the code
  // is read as scanf's %d would read it.
  const char* const lines[] = {"3 9", "03 9", "+3 9", "  3 9", "3\t9", "003 9"};
  for (const char* line : lines) {
    readRecord(line);
    int code, number;
    ASSERT_EQ(2, sscanf(line, "%d %d", &code, &number)) << line;
    EXPECT_EQ(code, parserTokenType()) << line;
    EXPECT_EQ(number, parserTokenValue().ival) << line;
  }
}

TEST_F(TokenReading, RealsMatchSscanf) {
  const char* const values[] = {
      "2.500000",     "0.000000", "-1.25", "1e3",    "7",
      ".5",           "1.5x",     "0x1p4", "  3.75", "9999999999999999583119736832.000000",
      "123456.789012"};
  for (const char* value : values) {
    std::string line = std::string("2 ") + value;
    readRecord(line);
    int code;
    double expected;
    ASSERT_EQ(2, sscanf(line.c_str(), "%d %lf", &code, &expected)) << line;
    EXPECT_EQ(realToken, parserTokenType()) << line;
    EXPECT_EQ(expected, parserTokenValue().dval) << line;
  }
}

// A terminator ends a record line, as it ends the line for the standard
// library: each value is what the text before it gives.
TEST_F(TokenReading, ATerminatorEndsTheRecord) {
  using namespace std::string_literals;
  const std::string lines[] = {"1 ab\0cd"s,
                               "1 \0ab"s,
                               "1\0 ab"s,
                               "5 \0"s,
                               "5\0 x"s,
                               "5 x\0"s,
                               "4 \"a\0b\""s,
                               "4\0 \"ab\""s,
                               "4 \0\"ab\""s,
                               "3 12\0 3"s,
                               "3 \0 12"s,
                               "0\0 2"s,
                               "\0"s
                               "4 x"s,
                               "4 \"ab\"\0"s + std::string(40, 's'),
                               "1 ab\0"s + std::string(40, 's')};
  for (const std::string& line : lines) {
    readRecord(line);
    const char* text = line.c_str();  // the line as far as the terminator
    int code;
    char word[maxRecordLine + 1];
    char special;
    int number;
    const char* blank = strchr(text, ' ');
    int expected = invalidToken;
    if (sscanf(text, "%d", &code) == 1) {
      if (code == identifierToken && sscanf(text, "%d %s", &code, word) == 2)
        expected = strlen(word) <= maxTokenText ? code : invalidToken;
      else if (code == specialToken && sscanf(text, "%d %c", &code, &special) == 2)
        expected = code;
      else if (code == stringToken && blank != nullptr && strlen(blank + 1) <= maxTokenText)
        expected = code;
      else if (code == integerToken && sscanf(text, "%d %d", &code, &number) == 2)
        expected = code;
    }
    std::string shown = line;
    for (char& c : shown)
      if (c == '\0') c = '@';
    ASSERT_EQ(expected, parserTokenType()) << shown;
    if (expected == identifierToken) {
      EXPECT_STREQ(word, parserTokenValue().sval) << shown;
    }
    if (expected == specialToken) {
      EXPECT_EQ(special, parserTokenValue().cval) << shown;
    }
    if (expected == stringToken) {
      EXPECT_STREQ(blank + 1, parserTokenValue().sval) << shown;
    }
    if (expected == integerToken) {
      EXPECT_EQ(number, parserTokenValue().ival) << shown;
    }
  }
}

// ---- the common records against a reference decoder ------------------------

// A record as scanf and the standard library's line input would read it,
// written here from the record format alone: the type, and the value that
// type carries.
struct DecodedRecord {
  int type = invalidToken;
  int16_t number = 0;  // keyword and integer
  char special = 0;
  std::string text;  // identifier and string
  double real = 0;

  std::string shown() const {
    return std::to_string(type) + " [" + std::to_string(number) + "|" +
           std::string(1, special == '\0' ? '@' : special) + "|" + text + "|" +
           std::to_string(real) + "]";
  }
};

bool isScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of a %d scan, kept modulo 65536; false when no digits follow.
bool scanSixteenBits(const char* text, int16_t* value) {
  while (isScanSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  unsigned bits = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    bits = (bits * 10u + unsigned(*text - '0')) & 0xffffu;
  if (negative) bits = (0x10000u - bits) & 0xffffu;
  *value = sixteenBits(bits);
  return true;
}

// line: one line of the token file without its line feed; a carriage return
// at its end belongs to the line break, when there is one (ended).
DecodedRecord referenceDecode(std::string line, bool ended) {
  DecodedRecord record;
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() >= static_cast<size_t>(maxRecordLine)) return record;
  const char* text = line.c_str();  // a terminator inside ends the line
  long long code;
  int after = 0;
  if (sscanf(text, "%lld%n", &code, &after) != 1 || code < INT16_MIN || code > INT16_MAX)
    return record;
  const char* rest = text + after;
  char word[maxRecordLine + 1];
  switch (code) {
    case keywordToken:
    case integerToken:
      if (!scanSixteenBits(rest, &record.number)) return record;
      break;
    case specialToken:
      if (sscanf(rest, " %c", &record.special) != 1) return record;
      break;
    case identifierToken:
      if (sscanf(rest, "%255s", word) != 1 || strlen(word) > maxTokenText) return record;
      record.text = word;
      break;
    case stringToken: {
      const char* blank = strchr(text, ' ');
      if (blank == nullptr || strlen(blank + 1) > maxTokenText) return record;
      record.text = blank + 1;
      break;
    }
    case realToken: {
      // Reals are never decoded in place; strtod reads them, which differs
      // from glibc's scanf on such texts as "0x" (a 0 for strtod).
      char* end;
      record.real = strtod(rest, &end);
      if (end == rest) return record;
      break;
    }
    default: break;  // other codes carry nothing
  }
  record.type = static_cast<int>(code);
  return record;
}

DecodedRecord lastRead() {
  DecodedRecord record;
  record.type = parserTokenType();
  const tokenValueRecord& value = parserTokenValue();
  switch (record.type) {
    case keywordToken:
    case integerToken: record.number = value.ival; break;
    case specialToken: record.special = value.cval; break;
    case identifierToken:
    case stringToken: record.text = value.sval; break;
    case realToken: record.real = value.dval; break;
    default: break;
  }
  return record;
}

std::string visible(const std::string& line) {
  std::string shown;
  for (char c : line) {
    if (c == '\0')
      shown += "\\0";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\t')
      shown += "\\t";
    else
      shown += c;
  }
  return shown;
}

// Reads the lines back from one token file and compares each record with
// the reference; the last line goes without its line feed when lastEnds is
// false.
void expectReferenceRecords(const std::vector<std::string>& lines, bool lastEnds) {
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  if (!lastEnds && !file.empty()) file.pop_back();
  resetParser();
  test::writeFile("token.out", file);
  tokenFile = fopen("token.out", "r");
  ASSERT_NE(nullptr, tokenFile);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(1, readToken()) << visible(lines[i]);
    bool ended = lastEnds || i + 1 < lines.size();
    EXPECT_EQ(referenceDecode(lines[i], ended).shown(), lastRead().shown()) << visible(lines[i]);
  }
  EXPECT_EQ(0, readToken());
  fclose(tokenFile);
  tokenFile = nullptr;
  resetParser();
}

// A record of the lexer's form that the block's end cuts, at any of its
// characters, fails its tests at the terminator and is read whole by the
// record reader. A long first line puts
// the end of the first block k characters into the records behind it.
TEST_F(TokenReading, RecordsCutByTheBlockEndMatchTheReference) {
  const std::vector<std::string> records = {"5 ,",       "5 #",
                                            "0 3",       "3 7",
                                            "3 65535",   "3 99999",
                                            "1 W_ON_B",  "1 " + std::string(29, 'i'),
                                            "4 \"\"",    "4 \"" + std::string(27, 's') + "\"",
                                            "2 2.500000"};
  for (const std::string& record : records) {
    for (size_t k = 0; k <= 40; ++k) {
      std::vector<std::string> lines = {std::string(streamBufferSize - 1 - k, 'z')};
      for (int i = 0; i < 4; ++i) lines.push_back(record);
      expectReferenceRecords(lines, true);
    }
  }
}

TEST_F(TokenReading, RecordsAtTheirLimitsMatchTheReference) {
  using namespace std::string_literals;
  const std::string s28(28, 's'), s29(29, 's'), s30(30, 's');
  const std::vector<std::string> values = {
      // keyword and integer values: one to six digits, the 16-bit limits
      "0", "4", "9", "10", "255", "9999", "32767", "32768", "65535", "65536", "99999", "100000",
      "000001", "00000", "-1", "+1", "-32768", "12x", "1 2", "", "x",
      // special values
      ",", "#", "=", "a", ",,", ", ", "\t,", "\"",
      // characters around the blank and the highest ones, alone and in a word
      "\x01", "\x1f", "\x21", "\x7f", "\xff", "a\x01", "\037b", "\377z",
      // identifiers and strings at 28, 29 and 30 characters
      s28, s29, s30, "\"" + s28 + "\"", "\"" + std::string(27, 's') + "\"", "\"" + s29 + "\"",
      "B_ON_W", "W_ON_B x", "\"a b\"", "\"\"",
      // a value that runs past the longest record line, to the end of the file
      std::string(300, 'i'), "\"" + std::string(300, 'i'), std::string(300, '7'),
      // reals
      "2.500000", "1.", "0.000000", "-1.5", "1e999",
      // terminators, carriage returns and blanks inside
      "a\0b"s, "\0"s, "1\0"s, "a\rb", "\r", " 7", "  ,", "7 ", "\v7"};
  std::vector<std::string> lines;
  for (int code = 0; code <= 6; ++code) {
    for (const std::string& value : values) {
      lines.push_back(std::to_string(code) + " " + value);
      lines.push_back(std::to_string(code) + " " + value + "\r");  // CR LF
    }
    lines.push_back(std::to_string(code));
    lines.push_back(std::to_string(code) + "  5");
    lines.push_back(std::to_string(code) + "\t5");
    lines.push_back(" " + std::to_string(code) + " 5");
  }
  lines.push_back("");
  lines.push_back("# 5");
  lines.push_back("-1 5");
  lines.push_back("32768 5");
  lines.push_back("03 5");
  expectReferenceRecords(lines, true);
  // Each line once more as the last of its file, without a line feed.
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    expectReferenceRecords({"5 #", line}, false);
  }
}

TEST_F(TokenReading, RandomShortRecordsMatchTheReference) {
  // Lines of the bytes that decide a record's reading, most of them close to
  // a record as the lexer writes it.
  static const char bytes[] = "0123455555  ,#\"abAB_.-+\t\r\0x9";
  std::mt19937 random(2026);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      std::string line(1, static_cast<char>('0' + random() % 7));
      if (random() % 8 != 0) line += ' ';
      size_t length = random() % 33;
      for (size_t k = 0; k < length; ++k) line += bytes[random() % (sizeof bytes - 1)];
      lines.push_back(line);
    }
    expectReferenceRecords(lines, round % 2 == 0);
  }
}

// ---- the lexer's block reader ---------------------------------------------

// The line reader of single characters that readline's blocks replace: up to
// 254 characters, a carriage return right before a line feed being part of
// the line break.
bool readPieceByCharacters(FILE* file, char* line) {
  int count = 0;
  int c = EOF;
  bool readAny = false;
  while (count < maxLinePiece && (c = getc(file)) != EOF) {
    readAny = true;
    if (c == '\r') {
      int next = getc(file);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        ungetc(next, file);
    }
    if (c == '\n') break;
    line[count++] = static_cast<char>(c);
  }
  if (!readAny) return false;
  line[count] = '\0';
  return true;
}

// The token file that the reference reader, the splitter, the classifier and
// writeToken make of a source, a piece at a time.
std::string tokensThroughReference(const std::string& sourceName) {
  FILE* source = fopen(sourceName.c_str(), "r");
  EXPECT_NE(nullptr, source);
  if (source == nullptr) return "";
  std::string tokens;
  char line[lineBufferSize];
  while (readPieceByCharacters(source, line)) {
    for (int16_t first = 1; specStrTok(line, " }{;)(", "=+-/*,", first); first = 0) {
      if (lexTokenTooLong() || !identifyToken()) continue;
      tokens += test::throughOutputBuffer(writeToken);
    }
    tokens += "5 #\n";
  }
  fclose(source);
  return tokens;
}

std::string tokensThroughLexer(const std::string& sourceName) {
  testing::internal::CaptureStdout();
  int16_t lexed = LexicalAnalyzer(sourceName.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, lexed);
  return test::readFile("token.out");
}

// Text that is hard on a line reader: line feeds, carriage returns alone and
// before line feeds, NUL bytes, quotes, and lines longer than a piece.
std::string awkwardSource(size_t size, unsigned seed) {
  static const char pieces[][8] = {"a",  "b1", " ",  "2.5",  "(", ")",     ",", ";",
                                   "\"", "\n", "\r", "\r\n", "x", "nputs", "7", "\t"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    unsigned pick = random() % 40;
    if (pick < 16)
      text += pieces[pick];
    else if (pick < 18)
      text += '\0';
    else if (pick == 18)
      text += std::string(random() % 600, 'q');  // a line of several pieces
    else
      text += static_cast<char>('a' + random() % 26);
  }
  return text;
}

// Short lines of exactly length characters in all.
std::string linesUpTo(size_t length) {
  std::string lines;
  while (lines.size() + 100 <= length) lines += std::string(99, 'y') + "\n";
  if (lines.size() < length) lines += std::string(length - lines.size() - 1, 'z') + "\n";
  return lines;
}

// Lines that make the most record text per character, over several blocks,
// must come out as record by record.
TEST(LexerBlocks, LinesOfTheLongestRecordsMatchTheReference) {
  test::InScratchDir scratch;
  std::string commas(maxLinePiece, ','), reals, rounded;
  while (reals.size() + 3 <= static_cast<size_t>(maxLinePiece)) reals += "9.,";
  // 28 nines round up to a real of 29 digits and six decimals.
  while (rounded.size() + 30 <= static_cast<size_t>(maxLinePiece))
    rounded += std::string(28, '9') + ". ";
  std::string source;
  while (source.size() < 3 * streamBufferSize)
    source += commas + "\n" + reals + "\n" + rounded + "\n";
  test::writeFile("program.zv", source);
  std::string tokens = tokensThroughLexer("program.zv");
  EXPECT_GT(tokens.size(), 3 * source.size());
  EXPECT_EQ(tokensThroughReference("program.zv"), tokens);
}

TEST(LexerBlocks, MatchTheCharacterReaderAtPieceAndBlockEdges) {
  test::InScratchDir scratch;
  const std::string a254(254, 'a'), b253(253, 'b');
  const std::vector<std::string> sources = {
      "",
      "\n",
      "last",
      "ab\r",
      "\r",
      "\r\r\n",
      std::string("ab\0cd\nef\n", 9),
      a254 + "\n",
      a254 + "\r\n",
      a254 + "\r",
      b253 + "\r\n",
      b253 + "\rx\n",
      a254 + a254 + "cd",
      "a\rb\nc\r\r\nd",
  };
  for (const std::string& source : sources) {
    test::writeFile("program.zv", source);
    EXPECT_EQ(tokensThroughReference("program.zv"), tokensThroughLexer("program.zv"))
        << "source: " << source;
  }
  // Sources of several blocks, so that pieces and line breaks fall on the
  // edges between the blocks in many ways.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    test::writeFile("program.zv", awkwardSource(3 * streamBufferSize + seed * 977, seed));
    ASSERT_EQ(tokensThroughReference("program.zv"), tokensThroughLexer("program.zv"))
        << "seed " << seed;
  }
  // A piece of 253 characters and CR LF, starting at each place from a
  // little more than a piece before the first block edge to that edge.
  for (size_t start = streamBufferSize - 260; start <= streamBufferSize; ++start) {
    test::writeFile("program.zv", linesUpTo(start) + std::string(253, 'w') + "\r\nend\r\r\n");
    ASSERT_EQ(tokensThroughReference("program.zv"), tokensThroughLexer("program.zv"))
        << "piece at " << start;
  }
}

// ---- the parser's block reader --------------------------------------------

// Token files of clrscr records and of nputs records each followed by one
// line: ZorvelLangParser reads them in blocks; the expected statements come
// from a reader of single characters and sscanf, kept here.
class ParserBlocks : public ParserReset {
 protected:
  static std::string render(const programNode* node) {
    std::string list;
    for (; node != nullptr; node = node->next)
      list += std::to_string(node->statementType) + " " + std::to_string(node->x) + " " +
              (node->text != nullptr ? node->text : "") + "\n";
    return list;
  }

  // One line, a carriage return right before the line feed belonging to the
  // line break; false at the end of the file.
  static bool readLineByCharacters(FILE* file, std::string& line) {
    line.clear();
    int c = getc(file);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = getc(file)) line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r' && c == '\n') line.pop_back();
    return true;
  }

  // The record's type, with its value in keyword or text; -1 for a line that
  // is no record of the kinds these files hold.
  static int decode(const std::string& line, int* keyword, std::string* text) {
    if (line.size() >= static_cast<size_t>(maxRecordLine)) return -1;
    const char* start = line.c_str();  // a terminator inside ends the line
    int code;
    if (sscanf(start, "%d", &code) != 1) return -1;
    if (code == keywordToken) return sscanf(start, "%d %d", &code, keyword) == 2 ? code : -1;
    const char* blank = strchr(start, ' ');
    if (code != stringToken || blank == nullptr || strlen(blank + 1) > maxTokenText) return -1;
    *text = blank + 1;
    return code;
  }

  std::string throughReference() {
    FILE* file = fopen("token.out", "r");
    EXPECT_NE(nullptr, file);
    std::string list, line, text;
    int records = 0, keyword = 0;
    bool nputs = false;
    while (readLineByCharacters(file, line)) {
      ++records;
      int type = decode(line, &keyword, &text);
      if (nputs && type == stringToken) list += "2 " + std::to_string(records) + " " + text + "\n";
      nputs = false;
      if (type != keywordToken) continue;
      if (keyword == clrscrStatement) list += "1 0 \n";
      nputs = keyword == nputsStatement;
    }
    fclose(file);
    return list;
  }

  std::string throughParser() {
    testing::internal::CaptureStdout();
    programNode* head = ZorvelLangParser(nullptr);
    testing::internal::GetCapturedStdout();
    return render(head);
  }

  test::InScratchDir scratch;
};

TEST_F(ParserBlocks, MatchTheCharacterReaderAtLineAndBlockEdges) {
  const std::vector<std::string> seconds = {
      "4 \"ab\"\n",
      "4 \"\xc3\xa9t\xc3\xa9\"\n",  // bytes above 127, and 0x8a beside the line feed's 0x0a
      "4 \x8a\x8a\x0b\x8a\x8a\x8a\n",
      "4 \"ab\"\r\n",
      "4 \"a\rb\"\n",
      "4 \"ab\"\r\r\n",
      std::string("4 \"a\0b\"\n", 8),
      "4 " + std::string(27, 's') + "\n",
      "4 \"" + std::string(248, 's') + "\"\n",    // 253 characters
      "4 \"" + std::string(249, 's') + "\"\r\n",  // 254 and CR LF
      "4 \"" + std::string(250, 's') + "\"\n",    // 255: too long
      "4 \"" + std::string(251, 's') + "\"\r\n",
      "4 \"" + std::string(260, 's') + "\"\n",
      "4 \"" + std::string(300000, 's') + "\"\n",  // longer than a block
      "\n",
      "\r\n",
      "4\n",
  };
  // A clrscr record padded with blanks is valid up to 254 characters.
  std::vector<std::string> clrscrs;
  for (size_t length = 250; length <= 258; ++length) {
    clrscrs.push_back("0 1" + std::string(length - 3, ' ') + "\n");
    clrscrs.push_back("0 1" + std::string(length - 3, ' ') + "\r\n");
  }
  std::mt19937 random(99);
  std::string file;
  while (file.size() < 4 * streamBufferSize) {
    if (random() % 3 == 0) {
      file += clrscrs[random() % clrscrs.size()];
      continue;
    }
    file += "0 2\n";
    file += seconds[random() % seconds.size()];
  }
  file += "0 2\n4 \"end\"";  // the last line without a line feed
  test::writeFile("token.out", file);
  std::string expected = throughReference();
  EXPECT_NE("", expected);
  EXPECT_EQ(expected, throughParser());
  // The same records shifted by one character at a time, so that each line
  // break meets a block edge in turn.
  for (size_t shift = 1; shift <= 300; shift += 7) {
    test::writeFile("token.out", std::string(shift, 'z') + "\n" + file);
    expected = throughReference();
    ASSERT_EQ(expected, throughParser()) << "shift " << shift;
  }
}

}  // namespace
