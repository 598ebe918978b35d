// The parser: reads "token.out" back record by record, lets every keyword
// record start a statement, and links the statements that could be built into
// a list of programNode records in source order. Every record read is
// counted; the count names the string constant of each nputs statement.
//
// A statement is its keyword record followed by a fixed sequence of records.
// A builder reads its sequence and stops at the first record that is missing
// or of the wrong type; whatever it does not read is passed over by the
// driver up to the next keyword record.
#include <cstdlib>
#include <cstring>

#include "records.h"

int32_t lineNumber = 0;

namespace {

// The last record read: its type code and its value.
int16_t tokenType = 0;
tokenValueRecord tokenValue;
// The length of the text in tokenValue.sval, once a record has put one there.
size_t textLength = 0;
// The token file in large blocks while ZorvelLangParser reads it from start
// to end; any other reader of tokenFile goes through the stream.
blockReader tokenBlocks;
bool readingBlocks = false;
// The record line being read: at most 254 characters and its line break.
char recordLine[maxRecordLine + 2];

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

// Reads one line whole, whatever its length; a carriage return right before
// the line feed belongs to the line break. Returns the line's length, or -1
// at the end of the file. A line too long for a record is reported as
// maxRecordLine, its text being of no use.
template <typename Source>
int readRecordLine(Source& file) {
  int length = 0;
  int c = readChar(file);
  if (c == EOF) return -1;
  for (; c != EOF && c != '\n'; c = readChar(file)) {
    if (c == '\r') {
      int next = readChar(file);
      if (next == '\n') break;
      if (next != EOF) unreadChar(file, next);
    }
    if (length < maxRecordLine) recordLine[length] = static_cast<char>(c);
    if (length <= maxRecordLine) ++length;
  }
  recordLine[length < maxRecordLine ? length : maxRecordLine] = '\0';
  return length;
}

// Moves the reader past the next line feed from from on, or to the end.
void skipPastLineFeed(blockReader& file, const char* from) {
  file.next = from;
  for (;;) {
    size_t left = static_cast<size_t>(file.end - file.next);
    const void* lineFeed = memchr(file.next, '\n', left);
    if (lineFeed != nullptr) {
      file.next = static_cast<const char*>(lineFeed) + 1;
      return;
    }
    file.next = file.end;
    if (!refillBlocks(file)) return;
  }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZORVEL_WORD_SCAN 1
// The eight characters at text as one word, the first in the lowest byte.
uint64_t wordAt(const char* text) {
  uint64_t word;
  memcpy(&word, text, 8);
  return word;
}

// The top bit set in each byte of word that equals c, and maybe in bytes
// above one that does: the lowest set bit is exact (that of the lowest zero
// byte of word ^ "cccccccc").
uint64_t bytesEqualTo(uint64_t word, unsigned char c) {
  uint64_t x = word ^ (0x0101010101010101ull * c);
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// The index of the byte whose top bit is the lowest set one in found.
size_t firstFound(uint64_t found) { return static_cast<size_t>(__builtin_ctzll(found)) / 8; }
#endif

// The first line feed among the scan characters at text, or null. Most
// records are shorter than eight characters: one word test finds their line
// feed without a call.
const char* findLineFeed(const char* text, size_t scan) {
#ifdef ZORVEL_WORD_SCAN
  if (scan >= 8) {
    uint64_t lineFeeds = bytesEqualTo(wordAt(text), '\n');
    if (lineFeeds != 0) return text + firstFound(lineFeeds);
    return static_cast<const char*>(memchr(text + 8, '\n', scan - 8));
  }
#endif
  return static_cast<const char*>(memchr(text, '\n', scan));
}

// readRecordLine on the token file's blocks, with memchr finding the line
// feed. A line without one in its first 257 characters is too long for a
// record whatever follows, and is passed over up to its line feed.
int readRecordLine(blockReader& file) {
  constexpr size_t window = maxRecordLine + 2;  // a record line and CR LF
  fillBlocks(file, window);
  const char* text = file.next;
  size_t left = static_cast<size_t>(file.end - text);
  if (left == 0) return -1;
  size_t scan = left < window ? left : window;
  const char* lineFeed = findLineFeed(text, scan);
  size_t length = left;  // the last line, without a line feed
  if (lineFeed != nullptr) {
    length = static_cast<size_t>(lineFeed - text);
    if (length > 0 && text[length - 1] == '\r') --length;
  } else if (scan < left) {
    length = maxRecordLine;
  }
  size_t kept = length < static_cast<size_t>(maxRecordLine) ? length : maxRecordLine;
  // Most records are short: a copy of a fixed size, where the block holds
  // it, spares the branches of one sized to the line.
  constexpr size_t shortCopy = 32;
  if (kept < shortCopy && left >= shortCopy)
    memcpy(recordLine, text, shortCopy);
  else
    memcpy(recordLine, text, kept);
  recordLine[kept] = '\0';
  if (lineFeed != nullptr) {
    file.next = lineFeed + 1;
  } else if (scan == left) {
    file.next = file.end;
  } else {
    skipPastLineFeed(file, text + scan);
  }
  return static_cast<int>(kept);
}

// The 16-bit two's complement value of a magnitude below 65536 and a sign.
int16_t wrapped(uint32_t magnitude, bool negative) {
  uint32_t bits = negative ? (0x10000u - magnitude) & 0xffffu : magnitude;
  return static_cast<int16_t>(bits >= 0x8000u ? static_cast<int32_t>(bits) - 0x10000
                                              : static_cast<int32_t>(bits));
}

// A decimal integer as scanf's %d reads it: blanks, a sign, digits. The
// value is kept modulo 65536 in unsigned arithmetic; *fits tells whether it
// lies within the 16-bit range.
const char* scanInteger(const char* p, int16_t* value, bool* fits) {
  p = skipSpace(p);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!isDigit(*p)) return nullptr;
  uint32_t magnitude = 0;
  bool large = false;
  for (; isDigit(*p); ++p) {
    magnitude = magnitude * 10u + static_cast<uint32_t>(*p - '0');
    if (magnitude > 0xffffu) {
      large = true;
      magnitude &= 0xffffu;
    }
  }
  *value = wrapped(magnitude, negative);
  *fits = !large && (negative ? magnitude <= 0x8000u : magnitude <= 0x7fffu);
  return p;
}

// Copies a value of at most 29 characters into sval.
bool takeText(const char* text, size_t length) {
  if (length > maxTokenText) return false;
  memcpy(tokenValue.sval, text, length);
  tokenValue.sval[length] = '\0';
  textLength = length;
  return true;
}

// Takes the value of a record whose type code has been read; false when the
// line holds no value of that type, or one too long to keep.
bool takeValue(const char* rest) {
  switch (tokenType) {
    case keywordToken:
    case integerToken: {
      int16_t value;
      bool fits;
      if (scanInteger(rest, &value, &fits) == nullptr) return false;
      tokenValue.ival = value;
      return true;
    }
    case identifierToken: {
      const char* word = skipSpace(rest);
      const char* end = word;
      while (*end != '\0' && !isSpace(*end)) ++end;
      return end != word && takeText(word, static_cast<size_t>(end - word));
    }
    case realToken: {
      char* end;
      double value = strtod(rest, &end);
      if (end == rest) return false;
      tokenValue.dval = value;
      return true;
    }
    case stringToken: {
      // Not scanned: everything behind the first blank, so that the blanks
      // inside the string and both its quotes are kept.
      const char* blank = strchr(recordLine, ' ');
      return blank != nullptr && takeText(blank + 1, strlen(blank + 1));
    }
    case specialToken: {
      const char* c = skipSpace(rest);
      if (*c == '\0') return false;
      tokenValue.cval = *c;
      return true;
    }
    default: return true;  // other type codes carry nothing
  }
}

// A line that is no valid record gets a type that starts no statement and
// that no builder accepts.
void decodeRecord(int length) {
  int16_t code = 0;
  bool fits = true;
  const char* rest = nullptr;
  if (length < maxRecordLine) {
    // The lexer's records start with one digit and a blank, which
    // scanInteger would read the same way.
    if (isDigit(recordLine[0]) && recordLine[1] == ' ') {
      code = static_cast<int16_t>(recordLine[0] - '0');
      rest = recordLine + 1;
    } else {
      rest = scanInteger(recordLine, &code, &fits);
    }
  }
  if (rest == nullptr || !fits) {
    tokenType = invalidToken;
    return;
  }
  tokenType = code;
  if (!takeValue(rest)) tokenType = invalidToken;
}

// ---- the lexer's own records, decoded in the block ----------------------
// Nearly every record of the token file is one the lexer wrote: a type
// digit, a blank, the value in the lexer's form and a line feed. Such a
// record is decoded where it lies in the block, with no copy of its line;
// any other line is left to readRecordLine and decodeRecord, which take it
// the same way.

// The characters the lexer writes for an integer: "-32768" to "32767".
constexpr size_t longestLexerInteger = 6;

// Each of the takers below reads a value of the lexer's form that ends at a
// line feed, sets its length and keeps the value; for any other text it
// returns false and changes nothing.
bool takeLexerInteger(const char* value, size_t* length) {
  bool negative = value[0] == '-';
  size_t at = negative ? 1 : 0;
  uint32_t magnitude = 0;
  for (; isDigit(value[at]); ++at) {
    if (at == longestLexerInteger) return false;
    magnitude = magnitude * 10u + static_cast<uint32_t>(value[at] - '0');
  }
  if (at == (negative ? 1u : 0u) || value[at] != '\n' || magnitude > 0xffffu) return false;
  tokenValue.ival = wrapped(magnitude, negative);
  *length = at;
  return true;
}

bool takeLexerSpecial(const char* value, size_t* length) {
  if (isSpace(value[0]) || value[0] == '\0' || value[1] != '\n') return false;
  tokenValue.cval = value[0];
  *length = 1;
  return true;
}

// The characters readable at a value: the longest text and its line feed,
// rounded up to whole words.
constexpr size_t valueWindow = 32;
static_assert(valueWindow > maxTokenText, "the window holds a text and its line feed");

// The length of the text at value: the characters before its line feed, or
// more than 29 when there is a terminator or a carriage return first, or no
// line feed within 30 characters.
size_t lexerTextLength(const char* value) {
#ifdef ZORVEL_WORD_SCAN
  // A word at a time: the strings of the token file are mostly longer than
  // a word, and a loop of single characters costs a branch each.
  for (size_t at = 0; at < valueWindow; at += 8) {
    uint64_t word = wordAt(value + at);
    uint64_t stops = bytesEqualTo(word, '\n') | bytesEqualTo(word, '\0') | bytesEqualTo(word, '\r');
    if (stops != 0) {
      size_t end = at + firstFound(stops);
      return value[end] == '\n' ? end : maxTokenText + 1;
    }
  }
  return maxTokenText + 1;
#else
  size_t at = 0;
  while (at <= maxTokenText && value[at] != '\n' && value[at] != '\0' && value[at] != '\r') ++at;
  return value[at] == '\n' ? at : maxTokenText + 1;
#endif
}

// A text of at most 29 characters with no terminator or carriage return in
// it; a word is not empty and has no blank either.
bool takeLexerText(const char* value, bool word, size_t* length) {
  size_t at = lexerTextLength(value);
  if (at > maxTokenText || (word && at == 0)) return false;
  if (word)
    for (size_t i = 0; i < at; ++i)
      if (isSpace(value[i])) return false;
  memcpy(tokenValue.sval, value, at);
  tokenValue.sval[at] = '\0';
  textLength = *length = at;
  return true;
}

// Decodes a record of the lexer's form at file.next and moves past it;
// false, with nothing changed, for any other line.
bool takeLexerRecord(blockReader& file) {
  // The longest such record, "4 " with 29 characters and a line feed, and
  // the window of its value lie in the block, or the slow way is taken.
  constexpr size_t window = 2 + valueWindow;
  fillBlocks(file, maxRecordLine + 2);
  const char* text = file.next;
  if (static_cast<size_t>(file.end - text) < window || text[1] != ' ') return false;
  const char* value = text + 2;
  size_t length = 0;
  bool taken = false;
  // Tests in the order of how often the types come, rather than a jump
  // table: each test is a branch of its own, which the processor predicts
  // better than one jump to five places. A real is left to decodeRecord.
  char code = text[0];
  if (code == '5')
    taken = takeLexerSpecial(value, &length);
  else if (code == '0' || code == '3')
    taken = takeLexerInteger(value, &length);
  else if (code == '4')
    taken = takeLexerText(value, false, &length);
  else if (code == '1')
    taken = takeLexerText(value, true, &length);
  if (!taken) return false;
  tokenType = static_cast<int16_t>(text[0] - '0');
  file.next = value + length + 1;
  return true;
}

// Reads the next record and tests its type; on failure reports message.
bool expect(int16_t type, const char* message) {
  if (readToken() && tokenType == type) return true;
  error(message);
  return false;
}

programNode* newNode(int16_t statementType) {
  auto* node = reinterpret_cast<programNode*>(getmem(sizeof(programNode)));
  node->statementType = statementType;
  node->x = 0;
  node->y = 0;
  node->text = nullptr;
  node->next = nullptr;
  return node;
}

programNode* failed(programNode* node) {
  releaseMem(node, sizeof(programNode));
  return nullptr;
}

programNode* buildStatement(int16_t keywordIndex) {
  switch (keywordIndex) {
    case mainStatement: return bldMainStmt();
    case clrscrStatement: return bldClrscrStmt();
    case nputsStatement: return bldNputsStmt();
    case gotoxyStatement: return bldGotoxyStmt();
    case settextstyleStatement: return bldSetTextStmt();
    default: return nullptr;  // no such keyword: nothing is linked
  }
}

}  // namespace

int16_t readToken() {
  if (readingBlocks && takeLexerRecord(tokenBlocks)) {
    if (lineNumber < INT32_MAX) ++lineNumber;
    return 1;
  }
  fileReader stream = {tokenFile};
  int length = readingBlocks ? readRecordLine(tokenBlocks) : readRecordLine(stream);
  if (length < 0) return 0;
  // Past the largest label number every record shares it, rather than wrap.
  if (lineNumber < INT32_MAX) ++lineNumber;
  decodeRecord(length);
  return 1;
}

// main: string
programNode* bldMainStmt() {
  programNode* node = newNode(mainStatement);
  if (!readToken()) {
    error("Unable to build(main) statement");
    return failed(node);
  }
  if (tokenType != stringToken) {
    error("Unable to build (main) statement");
    return failed(node);
  }
  node->text = allocateString(tokenValue.sval, textLength);
  return node;
}

// clrscr: nothing
programNode* bldClrscrStmt() { return newNode(clrscrStatement); }

// nputs: string, labelled by the string record's number
programNode* bldNputsStmt() {
  programNode* node = newNode(nputsStatement);
  if (!expect(stringToken, "Unable to build (nputs) statement")) return failed(node);
  node->x = lineNumber;
  node->text = allocateString(tokenValue.sval, textLength);
  return node;
}

// gotoxy: integer, any special, integer
programNode* bldGotoxyStmt() {
  const char* message = "Unable to build (gotoxy) statement";
  programNode* node = newNode(gotoxyStatement);
  if (!expect(integerToken, message)) return failed(node);
  node->x = tokenValue.ival;
  if (!expect(specialToken, message) || !expect(integerToken, message)) return failed(node);
  node->y = tokenValue.ival;
  return node;
}

// settextstyle: identifier
programNode* bldSetTextStmt() {
  programNode* node = newNode(settextstyleStatement);
  if (!expect(identifierToken, "Unable to build (settextstyle) statement")) return failed(node);
  node->text = allocateString(tokenValue.sval, textLength);
  return node;
}

programNode* ZorvelLangParser(programNode* program) {
  lineNumber = 0;
  programNode* head = nullptr;
  programNode* tail = program;
  printf("Zorvel Parsing Engine v2.0\n");
  tokenFile = fopen("token.out", "r");
  if (tokenFile == nullptr) {
    error("Cannot open token file for input");
    return nullptr;
  }
  startBlocks(tokenBlocks, tokenFile);
  readingBlocks = true;
  while (readToken()) {
    if (tokenType != keywordToken) continue;
    programNode* node = buildStatement(tokenValue.ival);
    if (node == nullptr) continue;
    if (head == nullptr) head = node;
    if (tail != nullptr) tail->next = node;
    tail = node;
  }
  readingBlocks = false;
  fclose(tokenFile);
  tokenFile = nullptr;
  if (head == nullptr) error("Unable to parse program");
  return head;
}

// ---- for tests and fuzzing ----------------------------------------------

int16_t parserTokenType() { return tokenType; }
const tokenValueRecord& parserTokenValue() { return tokenValue; }

void resetParser() {
  readingBlocks = false;
  if (tokenFile != nullptr) fclose(tokenFile);
  tokenFile = nullptr;
  lineNumber = 0;
  tokenType = 0;
  memset(&tokenValue, 0, sizeof tokenValue);
}
