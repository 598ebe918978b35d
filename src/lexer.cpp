// The lexer: reads the source file a line at a time, cuts each line into
// token texts, classifies them and writes one record per accepted token, and
// an end-of-line marker after every line, to "token.out". It allocates no
// memory: a line, a token text and the current token are all it keeps,
// besides the blocks its two files pass through.
//
// A companion tool may watch it (observer.h): the lexer tells the observer
// each line piece read, each token cut and each record written, one named
// hook line at each place; without an observer the hooks do nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "io.h"
#include "observer.h"
#include "records.h"

FILE* tokenFile = nullptr;

namespace {

// The source file while the lexer runs, and the blocks it is read in.
FILE* sourceFile = nullptr;
blockReader sourceBlocks;
// Token records gathered for the token file, which gets them a block at a
// time.
char recordBlock[streamBufferSize];
outputBuffer tokenRecords = {nullptr, recordBlock, sizeof recordBlock, 0};
// The current source line (a piece of at most 254 characters), terminated.
char buffer[lineBufferSize];
// Set by readline, cleared once the first token of the line has been cut.
int16_t newLine = 0;
// Position in buffer of the next character the splitter examines.
int16_t specIndex = 0;
// Blanks, braces, semicolons and parentheses only separate tokens.
constexpr const char* tokenDelimiters = " }{;)(";
// Each of these is a token of its own wherever it stands outside a string.
constexpr const char* specialTokens = "=+-/*,";

// The current token's text as cut from the line, at most 29 characters, and
// its length.
char tokenBuffer[maxTokenText + 1];
size_t tokenBufferLength = 0;
// Set when the splitter's last token was longer than tokenBuffer holds.
bool tokenTooLong = false;
// The classified current token.
int16_t tokenType = 0;
tokenValueRecord tokenValue;
// The length of the text in tokenValue.sval, once a token has put one there.
size_t valueTextLength = 0;

constexpr const char* keywordTable[numberOfKeywords] = {"MAIN", "CLRSCR", "NPUTS", "GOTOXY",
                                                        "SETTEXTSTYLE"};

constexpr bool keywordsAreCapitals() {
  for (const char* keyword : keywordTable) {
    int length = 0;
    for (const char* c = keyword; *c != '\0'; ++c, ++length)
      if (*c < 'A' || *c > 'Z') return false;
    if (length == 0 || length > maxTokenText) return false;
  }
  return true;
}
static_assert(keywordsAreCapitals(), "keywords are 1 to 29 capital letters");

// Character classes of the 7-bit set; bytes of 128 and above are neither.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The splitter tests each character against its two lists through a table
// made from them: a set bit means the character is in that list. The
// terminator is in neither, as isOneOf never matches it, but has a class of
// its own that ends an ordinary token. The quote has one too: it begins a
// string, but inside an ordinary token it is one of its characters.
constexpr unsigned char delimiterClass = 1;
constexpr unsigned char specialClass = 2;
constexpr unsigned char terminatorClass = 4;
constexpr unsigned char quoteClass = 8;
constexpr unsigned char tokenEndClasses = delimiterClass | specialClass | terminatorClass;
// A delimiter that is not also special: where the splitter begins to look
// for a token, one of these begins a run of delimiters it passes over.
constexpr unsigned char skippedClass = 16;

struct splitClasses {
  unsigned char of[256];
};

constexpr splitClasses classesOf(const char* delimiters, const char* specTokens) {
  splitClasses classes = {};
  classes.of[0] = terminatorClass;
  classes.of[static_cast<unsigned char>('"')] = quoteClass;
  for (const char* d = delimiters; *d != '\0'; ++d)
    classes.of[static_cast<unsigned char>(*d)] |= delimiterClass;
  for (const char* t = specTokens; *t != '\0'; ++t)
    classes.of[static_cast<unsigned char>(*t)] |= specialClass;
  for (unsigned char& of : classes.of)
    if ((of & (delimiterClass | specialClass)) == delimiterClass) of |= skippedClass;
  return classes;
}

// The table of the lexer's own lists, made by the compiler; where the
// splitter is given those lists (the lexer always is), the test that picks
// this table is decided at compile time.
constexpr splitClasses lexerClasses = classesOf(tokenDelimiters, specialTokens);
// The table of other lists, made afresh whenever they change.
splitClasses otherClasses = {};
const char* otherDelimiters = nullptr;
const char* otherSpecTokens = nullptr;

const unsigned char* classesFor(const char* delimiters, const char* specTokens) {
  if (delimiters == tokenDelimiters && specTokens == specialTokens) return lexerClasses.of;
  if (delimiters != otherDelimiters || specTokens != otherSpecTokens) {
    otherClasses = classesOf(delimiters, specTokens);
    otherDelimiters = delimiters;
    otherSpecTokens = specTokens;
  }
  return otherClasses.of;
}

// Where a token lies in its line, and whether it is whole.
struct tokenPlace {
  size_t start;
  size_t length;
  bool whole;
};

// Finds the next token from specIndex on and moves specIndex past it; not
// whole when the line holds no further whole token. A string runs from its
// opening quote to the next quote on the line; an unclosed one is dropped
// together with the rest of the line. Any other token runs up to the next
// delimiter, special character or the line's end.
tokenPlace cutToken(const char* line, const unsigned char* classes) {
  size_t at = static_cast<size_t>(specIndex);
  unsigned char atClass = classes[static_cast<unsigned char>(line[at])];
  // A special character right behind a token is a token at once.
  if (atClass & skippedClass) {
    do {
      atClass = classes[static_cast<unsigned char>(line[++at])];
    } while (atClass & delimiterClass);
  }
  size_t end;
  bool whole = true;
  if (atClass == 0) {
    end = at;
    while ((classes[static_cast<unsigned char>(line[++end])] & tokenEndClasses) == 0) {
    }
  } else if (atClass & terminatorClass) {
    end = at;
    whole = false;
  } else if (atClass & specialClass) {
    end = at + 1;  // the one character
  } else {
    // A quote. strchr stops at the terminator as well as at the closing quote.
    const char* quote = strchr(line + at + 1, '"');
    whole = quote != nullptr;
    end = whole ? static_cast<size_t>(quote - line) + 1 : at + 1 + strlen(line + at + 1);
  }
  specIndex = static_cast<int16_t>(end);
  return {at, end - at, whole};
}

// The longest record: a type code, a blank, a real of 29 digits in fixed
// point with six decimals (a rounding may add one), and the line break,
// with room to spare.
constexpr size_t maxRecordText = 48;
static_assert(numberOfKeywords <= 10, "a keyword's index is one digit");

// The record of the current token into out, which has maxRecordText
// characters of room; returns its length.
size_t formatRecord(char* out) {
  out[0] = static_cast<char>('0' + tokenType);
  out[1] = ' ';
  size_t used = 2;
  switch (tokenType) {
    case keywordToken: out[used++] = static_cast<char>('0' + tokenValue.ival); break;
    case specialToken: out[used++] = tokenValue.cval; break;
    case integerToken:
      used = static_cast<size_t>(
          std::to_chars(out + used, out + maxRecordText, tokenValue.ival).ptr - out);
      break;
    case identifierToken:
    case stringToken:
      memcpy(out + used, tokenValue.sval, valueTextLength);
      used += valueTextLength;
      break;
    case realToken:
      // A real holds at most 29 characters of digits, so its fixed-point
      // form, six decimals included, fits.
      used += static_cast<size_t>(
          snprintf(out + used, maxRecordText - used - 1, "%lf", tokenValue.dval));
      break;
    default: return 0;  // no such type: nothing is written
  }
  out[used++] = '\n';
  return used;
}

bool sameFile(const struct stat& a, const char* name) {
  struct stat b;
  return stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the source for reading; a directory opens on this host but reads as
// nothing, so it is refused here like a missing file.
FILE* openSource(const char* name, struct stat& info) {
  FILE* file = fopen(name, "r");
  if (file == nullptr) return nullptr;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

// token.out is written only as a regular file of this directory: through a
// link the records could overwrite a file anywhere, and a FIFO or a device
// gives back nothing to parse. A companion tool's token file, which takes no
// lock, is its own, named as it chooses.
// The file written is the one locked, whatever token.out names by now.
FILE* openTokenFile() {
  if (!stageFiles.takeLock) return fopen(stageFiles.tokenFileName, "w");
  int descriptor = lockedTokenFile();
  if (descriptor >= 0 && ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    return nullptr;
  }
  if (descriptor < 0)
    descriptor = openRegularFile(stageFiles.tokenFileName, O_WRONLY | O_CREAT | O_TRUNC);
  if (descriptor < 0) return nullptr;
  FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) close(descriptor);
  return file;
}

void closeFile(FILE*& file) {
  if (file != nullptr) fclose(file);
  file = nullptr;
}

}  // namespace

// ---- line reader and splitter -----------------------------------------

// Reads a line, or a piece of at most 254 characters of a longer one. A
// carriage return right before a line feed belongs to the line break, as
// the text mode of the system this language came from reads it; any other
// is a character of the line. A line feed right behind 254 characters begins
// an empty piece of its own, unless a carriage return is the last of them.
// The line is copied in the loop that looks for its line feed: memchr and
// then memcpy, two calls per line, take an eighth more of the lexer's time.
int16_t readline(blockReader& file, char* buffer) {
  constexpr size_t window = maxLinePiece + 1;  // a whole piece and its line feed
  fillBlocks(file, window);
  const char* text = file.next;
  size_t left = static_cast<size_t>(file.end - text);
  if (left == 0) return 0;
  size_t limit = left < window ? left : window;
  size_t at = 0;
  for (; at < limit && text[at] != '\n'; ++at) buffer[at] = text[at];
  size_t length;
  const char* next;
  bool lineEnds = false;
  if (at < limit) {
    bool crlf = at > 0 && text[at - 1] == '\r';
    lineEnds = at < static_cast<size_t>(maxLinePiece) || crlf;
    length = at - (crlf ? 1 : 0);
    next = text + at + 1;
  }
  if (!lineEnds) {
    length = left < static_cast<size_t>(maxLinePiece) ? left : maxLinePiece;
    next = text + length;
  }
  buffer[length] = '\0';
  file.next = next;
  newLine = 1;
  observeLinePiece(buffer, length, lineEnds);
  return 1;
}

int16_t getNextToken(const char* buffer) {
  if (newLine) {
    if (!specStrTok(buffer, tokenDelimiters, specialTokens, 1)) return 0;
    newLine = 0;
    return 1;
  }
  return specStrTok(buffer, tokenDelimiters, specialTokens, 0);
}

// The text goes to tokenBuffer as far as it fits; a longer one is flagged,
// so that the lexer rejects it instead of cutting it. It is copied by a
// loop: a memcpy of a length known to be this short is built as rep movsb,
// whose start costs more than the few characters of a token.
int16_t specStrTok(const char* buffer, const char* delimiters, const char* specTokens,
                   int16_t newBuffer) {
  if (newBuffer) specIndex = 0;
  tokenPlace token = cutToken(buffer, classesFor(delimiters, specTokens));
  if (token.length != 0)
    observeTokenCut(static_cast<int>(token.start), static_cast<int>(token.length), token.whole);
  if (!token.whole) return 0;
  bool tooLong = token.length > static_cast<size_t>(maxTokenText);
  size_t kept = tooLong ? static_cast<size_t>(maxTokenText) : token.length;
  for (size_t at = 0; at < kept; ++at) tokenBuffer[at] = buffer[token.start + at];
  tokenBuffer[kept] = '\0';
  tokenBufferLength = kept;
  tokenTooLong = tooLong;
  return 1;
}

int16_t isOneOf(char c, const char* list) {
  for (; *list != '\0'; ++list)
    if (*list == c) return 1;
  return 0;
}

// ---- classifier ---------------------------------------------------------
// Each test reads the text in tokenBuffer and sets tokenType and tokenValue
// only when the text is of its kind.

namespace {

// The number of digits text begins with.
int countDigits(const char* text) {
  int count = 0;
  while (isDigit(text[count])) ++count;
  return count;
}

// Whether text is keyword, a word of capitals, in either case.
bool isKeywordText(const char* text, const char* keyword) {
  for (; *keyword != '\0'; ++text, ++keyword)
    if (*text != *keyword && *text != *keyword - 'A' + 'a') return false;
  return true;
}

// The length of every keyword, so that most are passed over at one compare.
struct keywordLengthTable {
  size_t of[numberOfKeywords];
};

constexpr keywordLengthTable lengthsOfKeywords() {
  keywordLengthTable lengths = {};
  for (int index = 0; index < numberOfKeywords; ++index)
    for (const char* c = keywordTable[index]; *c != '\0'; ++c) ++lengths.of[index];
  return lengths;
}

constexpr keywordLengthTable keywordLength = lengthsOfKeywords();

int16_t isTokenKeyword() {
  for (int16_t index = 0; index < numberOfKeywords; ++index) {
    if (keywordLength.of[index] == tokenBufferLength &&
        isKeywordText(tokenBuffer, keywordTable[index])) {
      tokenValue.ival = index;
      tokenType = keywordToken;
      return 1;
    }
  }
  return 0;
}

// Any text that begins with a letter and is no keyword.
int16_t isTokenIdentifier() {
  if (!isLetter(tokenBuffer[0])) return 0;
  tokenType = identifierToken;
  memcpy(tokenValue.sval, tokenBuffer, tokenBufferLength + 1);
  valueTextLength = tokenBufferLength;
  return 1;
}

// Digits, a full stop, digits (possibly none); digits is the number of
// digits the text begins with.
int16_t isTokenReal(int digits) {
  int p = digits;
  if (tokenBuffer[p] != '.') return 0;
  ++p;
  p += countDigits(tokenBuffer + p);
  if (tokenBuffer[p] != '\0') return 0;
  tokenType = realToken;
  tokenValue.dval = strtod(tokenBuffer, nullptr);
  return 1;
}

// Digits only; value is that of the digits, taken modulo 65536 and read
// as two's complement.
int16_t isTokenInteger(int digits, uint32_t value) {
  if (tokenBuffer[digits] != '\0') return 0;
  tokenType = integerToken;
  tokenValue.ival = static_cast<int16_t>(value >= 0x8000u ? static_cast<int32_t>(value) - 0x10000
                                                          : static_cast<int32_t>(value));
  return 1;
}

// The number of digits the text begins with, and their value modulo 65536,
// in unsigned arithmetic so that a digit run of any length cannot overflow:
// it wraps modulo 2^32, a multiple of 65536, so one mask at the end keeps
// what a mask after every digit would.
// A character below '0' wraps to a large digit, so one compare tests both ends.
int leadingDigits(const char* text, uint32_t* value) {
  const char* c = text;
  uint32_t sum = 0;
  for (uint32_t digit; (digit = static_cast<unsigned char>(*c) - uint32_t{'0'}) < 10u; ++c)
    sum = sum * 10u + digit;
  *value = sum & 0xffffu;
  return static_cast<int>(c - text);
}

int16_t isTokenString() {
  if (tokenBuffer[0] != '"') return 0;
  tokenType = stringToken;
  memcpy(tokenValue.sval, tokenBuffer, tokenBufferLength + 1);
  valueTextLength = tokenBufferLength;
  return 1;
}

int16_t isSpecialToken() {
  // The class table holds the lexer's specials, and no terminator among them.
  if ((lexerClasses.of[static_cast<unsigned char>(tokenBuffer[0])] & specialClass) == 0) return 0;
  tokenValue.cval = tokenBuffer[0];
  tokenType = specialToken;
  return 1;
}

}  // namespace

// By the first character of the text; the families do not mix, so they are
// tested in the order of how often they come: numbers, words, strings.
int16_t identifyToken() {
  char first = tokenBuffer[0];
  if (isDigit(first)) {
    uint32_t value;
    int digits = leadingDigits(tokenBuffer, &value);
    return isTokenReal(digits) || isTokenInteger(digits, value);
  }
  if (isLetter(first)) return isTokenKeyword() || isTokenIdentifier();
  if (first == '"') return isTokenString();
  return isSpecialToken();
}

// ---- token file ---------------------------------------------------------

// Each record makes its own room, that of the longest record.
void writeToken(outputBuffer& file) {
  char* out = room(file, maxRecordText);
  written(file, formatRecord(out));
}

// ---- lexer driver -------------------------------------------------------

namespace {

void writeRecord() {
  writeToken(tokenRecords);
  observeRecordWritten(tokenType, tokenValue);
}

}  // namespace

// The operations it runs per line and per token are built into its loop:
// the calls between them would cost more than most tokens do.
[[gnu::flatten]] int16_t LexicalAnalyzer(const char* sourceFilename) {
  struct stat sourceInfo;
  sourceFile = openSource(sourceFilename, sourceInfo);
  if (sourceFile == nullptr) {
    explainOpenFailure(sourceFilename);
    error("Cannot open source file");
    return 0;
  }
  // Writing either output over the source would destroy it.
  if (sameFile(sourceInfo, "token.out") || sameFile(sourceInfo, "complr.out")) {
    closeFile(sourceFile);
    error("Source file is an output file");
    return 0;
  }
  lockOutputFiles();
  tokenFile = openTokenFile();
  if (tokenFile == nullptr) {
    explainOpenFailure(stageFiles.tokenFileName);
    closeFile(sourceFile);
    error("Unable to open output file (token)");
    return 0;
  }
  // The parser must read back this file, not one that took its name.
  rememberTokenFile(fileno(tokenFile));
  // The records go out a whole block at a time: one write each, not the
  // rest of stdio's buffer first and then the block.
  setvbuf(tokenFile, nullptr, _IONBF, 0);
  banner("Zorvel Token Engine v1.0");
  startBlocks(sourceBlocks, sourceFile);
  tokenRecords = {tokenFile, recordBlock, sizeof recordBlock, 0};
  // A failed write ends the reading: an endless source must not go on
  // filling the disk.
  while (!tokenRecords.failed && readline(sourceBlocks, buffer)) {
    while (getNextToken(buffer)) {
      if (tokenTooLong)
        error("Token too long");
      else if (identifyToken())
        writeRecord();
      else
        error("Unknow Symbol");
    }
    tokenType = specialToken;
    tokenValue.cval = endOfLineMarker;
    writeRecord();
  }
  // What was read before a read error is kept, as at the end of the file:
  // the error counts, and the stages after this one still run.
  if (sourceBlocks.failed) error("Unable to read source file");
  closeFile(sourceFile);
  flushOutput(tokenRecords);
  bool written = !tokenRecords.failed && !ferror(tokenFile);
  written = fclose(tokenFile) == 0 && written;
  tokenFile = nullptr;
  if (!written) {
    error("Unable to write token file");
    return 0;
  }
  return 1;
}

const char* keywordText(int16_t index) { return keywordTable[index]; }

// ---- the current token and a fresh start, for the companions and tests ---

const char* lexTokenBuffer() { return tokenBuffer; }
bool lexTokenTooLong() { return tokenTooLong; }
int16_t lexTokenType() { return tokenType; }
const tokenValueRecord& lexTokenValue() { return tokenValue; }

void resetLexer() {
  closeFile(sourceFile);
  closeFile(tokenFile);
  rememberTokenFile(-1);
  tokenRecords = {nullptr, recordBlock, sizeof recordBlock, 0};
  buffer[0] = '\0';
  newLine = 0;
  specIndex = 0;
  tokenBuffer[0] = '\0';
  tokenBufferLength = 0;
  valueTextLength = 0;
  tokenTooLong = false;
  tokenType = 0;
  memset(&tokenValue, 0, sizeof tokenValue);
}
