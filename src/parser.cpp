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

#include "io.h"
#include "observer.h"
#include "records.h"

int32_t lineNumber = 0;

namespace {

// The last record read: its type code and its value.
int16_t tokenType = 0;
tokenValueRecord tokenValue;
// The length of the text in tokenValue.sval, once a record has put one there.
size_t textLength = 0;
// The token file in large blocks, while tokenFile is read; file is null
// until the first record of a token file is read.
blockReader tokenBlocks;
// Set once an nputs string has the largest label number: past it the record
// count stops, so a later nputs would repeat the label.
bool lastLabelTaken = false;

// One line of the token file: where it starts in the block and how many
// characters it has before its line break. A line too long for a record
// has length maxRecordLine, its text being of no use.
struct recordLine {
  const char* start;
  size_t length;
};

// What the reader keeps readable ahead: a record line and CR LF.
constexpr size_t recordWindow = maxRecordLine + 2;

// The white space of scanf: blank, tab, line feed, vertical tab, form feed
// and carriage return, as a table: one load instead of a chain of tests.
struct spaceTable {
  bool of[256];
};

constexpr spaceTable whiteSpace() {
  spaceTable table = {};
  for (const char* c = " \t\n\v\f\r"; *c != '\0'; ++c)
    table.of[static_cast<unsigned char>(*c)] = true;
  return table;
}

constexpr spaceTable spaces = whiteSpace();

bool isSpace(char c) { return spaces.of[static_cast<unsigned char>(c)]; }
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10u; }

const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
  return p;
}

// The first line feed in the next count characters of the block, as far as
// it holds them; null when there is none.
const char* findLineFeed(const blockReader& file, size_t count) {
  size_t left = static_cast<size_t>(file.end - file.next);
  return static_cast<const char*>(memchr(file.next, '\n', left < count ? left : count));
}

// Moves the reader past the next line feed from from on, or to the end.
void skipPastLineFeed(blockReader& file, const char* from) {
  file.next = from;
  for (;;) {
    const char* lineFeed = findLineFeed(file, streamBufferSize);
    if (lineFeed != nullptr) {
      file.next = lineFeed + 1;
      return;
    }
    file.next = file.end;
    if (!refillBlocks(file)) return;
  }
}

// Hands out the next line of the block, a carriage return right before the
// line feed belonging to the line break, and moves past it; false at the end
// of the file. The last line of a file may lack its line feed and loses
// nothing. A line without a line feed in its first 257 characters is too
// long for a record whatever follows, and is passed over up to its line feed.
bool readRecordLine(blockReader& file, recordLine& line) {
  constexpr size_t window = recordWindow;
  fillBlocks(file, window);
  const char* text = file.next;
  size_t left = static_cast<size_t>(file.end - text);
  if (left == 0) return false;
  size_t scan = left < window ? left : window;
  const char* lineFeed = findLineFeed(file, window);
  line.start = text;
  if (lineFeed != nullptr) {
    line.length = static_cast<size_t>(lineFeed - text);
    if (line.length > 0 && text[line.length - 1] == '\r') --line.length;
    file.next = lineFeed + 1;
  } else if (scan == left) {
    line.length = left;
    file.next = file.end;
  } else {
    line.length = maxRecordLine;
    skipPastLineFeed(file, text + scan);
  }
  if (line.length > static_cast<size_t>(maxRecordLine)) line.length = maxRecordLine;
  return true;
}

// The 16-bit two's complement value of a magnitude below 65536 and a sign.
int16_t wrapped(uint32_t magnitude, bool negative) {
  uint32_t bits = negative ? (0x10000u - magnitude) & 0xffffu : magnitude;
  return static_cast<int16_t>(bits >= 0x8000u ? static_cast<int32_t>(bits) - 0x10000
                                              : static_cast<int32_t>(bits));
}

// A decimal integer as scanf's %d reads it: white space, a sign, digits. The
// value is kept modulo 65536 in unsigned arithmetic; *fits tells whether it
// lies within the 16-bit range. Returns what follows it, or null.
const char* scanInteger(const char* p, const char* end, int16_t* value, bool* fits) {
  p = skipSpace(p, end);
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* digits = p;
  uint32_t magnitude = 0;
  bool large = false;
  for (; p != end && isDigit(*p); ++p) {
    magnitude = magnitude * 10u + static_cast<uint32_t>(*p - '0');
    large |= magnitude > 0xffffu;
    magnitude &= 0xffffu;
  }
  if (p == digits) return nullptr;
  *value = wrapped(magnitude, negative);
  *fits = !large && magnitude <= (negative ? 0x8000u : 0x7fffu);
  return p;
}

// Copies a value of at most 29 characters into sval; a terminator inside
// it ends the text, as it ends the line for the standard library.
bool takeText(const char* text, size_t length) {
  const void* nul = memchr(text, '\0', length);
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  if (length > maxTokenText) return false;
  memcpy(tokenValue.sval, text, length);
  tokenValue.sval[length] = '\0';
  textLength = length;
  return true;
}

// A real as scanf's %lf reads it; the text is copied first, since strtod
// needs it terminated.
bool takeReal(const char* rest, const char* end) {
  char text[maxRecordLine + 1];
  size_t length = static_cast<size_t>(end - rest);
  memcpy(text, rest, length);
  text[length] = '\0';
  char* after;
  double value = strtod(text, &after);
  if (after == text) return false;
  tokenValue.dval = value;
  return true;
}

// Takes the value of a record whose type code has been read; rest is what
// follows the code. False when the line holds no value of that type, or one
// too long to keep. A terminator ends the line, as it does for the standard
// library's line input and scanning: no scan passes one, and a text is cut
// at it.
bool takeValue(const recordLine& line, const char* rest) {
  const char* end = line.start + line.length;
  switch (tokenType) {
    case specialToken: {
      const char* c = skipSpace(rest, end);
      if (c == end || *c == '\0') return false;
      tokenValue.cval = *c;
      return true;
    }
    case keywordToken:
    case integerToken: {
      int16_t value;
      bool fits;
      if (scanInteger(rest, end, &value, &fits) == nullptr) return false;
      tokenValue.ival = value;
      return true;
    }
    case stringToken: {
      // Not scanned: everything behind the first blank, so that the blanks
      // inside the string and both its quotes are kept. The scan of the code
      // passed no terminator.
      const char* blank = static_cast<const char*>(memchr(line.start, ' ', line.length));
      if (blank == nullptr ||
          (blank > rest && memchr(rest, '\0', static_cast<size_t>(blank - rest))))
        return false;
      return takeText(blank + 1, static_cast<size_t>(end - blank - 1));
    }
    case identifierToken: {
      const char* word = skipSpace(rest, end);
      const char* after = word;
      while (after != end && !isSpace(*after) && *after != '\0') ++after;
      return after != word && takeText(word, static_cast<size_t>(after - word));
    }
    case realToken: return takeReal(rest, end);
    default: return true;  // other type codes carry nothing
  }
}

// Whether c ends a value that scanf reads as a word: white space, or the
// terminator, which ends a line for the standard library.
bool endsWord(char c) { return c == '\0' || isSpace(c); }

// A record of the lexer's form, read where it lies: a type code of one
// digit, one blank, a value with nothing around it (a special, a number of
// at most five digits, a text of 1 to 29 characters) and the line feed. Returns what
// follows the line feed, or null for any other line, which the general path
// reads the same way or tells why not. The terminators behind the block's
// end stop every scan here: a record that the end cuts fails and is read
// whole by the general path.
const char* decodeLexerRecord(const char* text) {
  if (text[1] != ' ') return nullptr;
  const char* value = text + 2;
  switch (text[0]) {
    case '5':
      if (endsWord(value[0]) || value[1] != '\n') return nullptr;
      tokenType = specialToken;
      tokenValue.cval = value[0];
      return value + 2;
    case '0':
    case '3': {
      const char* p = value;
      uint32_t magnitude = 0;
      for (; isDigit(*p) && p - value < 5; ++p)
        magnitude = magnitude * 10u + static_cast<uint32_t>(*p - '0');
      if (p == value || *p != '\n') return nullptr;
      tokenType = text[0] == '0' ? keywordToken : integerToken;
      tokenValue.ival = wrapped(magnitude & 0xffffu, false);
      return p + 1;
    }
    case '1':
    case '4': {
      const bool word = text[0] == '1';
      size_t at = 0;
      for (; value[at] != '\n'; ++at) {
        char c = value[at];
        if (at == static_cast<size_t>(maxTokenText) || c == '\0' || (word && isSpace(c)))
          return nullptr;
        tokenValue.sval[at] = c;
      }
      // A carriage return before the line feed belongs to the line break.
      if (at == 0 || value[at - 1] == '\r') return nullptr;
      tokenValue.sval[at] = '\0';
      textLength = at;
      tokenType = word ? identifierToken : stringToken;
      return value + at + 1;
    }
    default: return nullptr;  // a real, or no record of the lexer's
  }
}

// Decodes a record line where it lies in the block, as scanf would read
// it. A line that is no valid record gets a type that starts no statement
// and that no builder accepts. Kept out of line: behind decodeLexerRecord it
// is rare, and a copy of it at every read of a builder would crowd the
// common path.
[[gnu::noinline]] void decodeRecord(const recordLine& line) {
  int16_t code = 0;
  bool fits = true;
  const char* rest = nullptr;
  if (line.length < static_cast<size_t>(maxRecordLine))
    rest = scanInteger(line.start, line.start + line.length, &code, &fits);
  if (rest == nullptr || !fits) {
    tokenType = invalidToken;
    return;
  }
  tokenType = code;
  if (!takeValue(line, rest)) tokenType = invalidToken;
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

// Past the largest label number every record shares it, rather than wrap.
void countRecord() {
  if (lineNumber < INT32_MAX) ++lineNumber;
}

}  // namespace

// A token file is started at its first record. A record of the lexer's
// form is decoded where it lies, not after memchr has found its line (the
// plain form, readRecordLine and decodeRecord for every record): that saves
// a quarter of the parser's user time.
int16_t readToken() {
  if (tokenBlocks.file != tokenFile) startBlocks(tokenBlocks, tokenFile);
  if (const char* next = decodeLexerRecord(tokenBlocks.next)) {
    tokenBlocks.next = next;
  } else {
    recordLine line;
    if (!readRecordLine(tokenBlocks, line)) return 0;
    decodeRecord(line);
  }
  countRecord();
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
  if (lineNumber == INT32_MAX) {
    if (lastLabelTaken) {
      error("Too many tokens");
      return failed(node);
    }
    lastLabelTaken = true;
  }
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

// The token reader and the builders are built into its loop, as the
// lexer's operations are into the lexer's. Kept out of line itself, so that
// a profile shows the stage by its name.
[[gnu::flatten, gnu::noinline]] programNode* ZorvelLangParser(programNode* program) {
  lineNumber = 0;
  lastLabelTaken = false;
  // The statements built, linked behind a node of no statement, so that
  // the first one needs no test of its own; linked behind program once the
  // list is known.
  programNode start = {};
  programNode* tail = &start;
  banner("Zorvel Parsing Engine v2.0");
  tokenFile = fopen(stageFiles.tokenFileName, "r");
  if (tokenFile == nullptr) {
    explainOpenFailure(stageFiles.tokenFileName);
    error("Cannot open token file for input");
    return nullptr;
  }
  // Another run's records would be taken for this one's.
  if (!isWrittenTokenFile(fileno(tokenFile))) {
    fclose(tokenFile);
    tokenFile = nullptr;
    error("Token file was removed or replaced during the run");
    return nullptr;
  }
  tokenBlocks.file = nullptr;  // the first record starts the file
  while (readToken()) {
    if (tokenType != keywordToken) {
      observeRecordSkipped(lineNumber);
      continue;
    }
    observeStatementStarted(lineNumber);
    programNode* node = buildStatement(tokenValue.ival);
    observeStatementBuilt(node, lineNumber);
    if (node == nullptr) continue;
    tail->next = node;
    tail = node;
  }
  programNode* head = start.next;
  if (program != nullptr && head != nullptr) program->next = head;
  // The records before a read error are parsed, as if the file ended there.
  if (tokenBlocks.failed) error("Unable to read token file");
  fclose(tokenFile);
  tokenFile = nullptr;
  tokenBlocks.file = nullptr;
  if (head == nullptr) error("Unable to parse program");
  return head;
}

// ---- the current token and a fresh start, for the companions and tests ---

int16_t parserTokenType() { return tokenType; }
const tokenValueRecord& parserTokenValue() { return tokenValue; }

void resetParser() {
  tokenBlocks.file = nullptr;
  if (tokenFile != nullptr) fclose(tokenFile);
  tokenFile = nullptr;
  lineNumber = 0;
  lastLabelTaken = false;
  tokenType = 0;
  memset(&tokenValue, 0, sizeof tokenValue);
}
