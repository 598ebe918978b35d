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
// A token is copied from the lexer's own line in one move of this many
// characters, what lies behind its text included: the line has room for that
// behind its terminator, and the token buffer holds that many.
constexpr size_t tokenMove = 32;
static_assert(tokenMove > maxTokenText, "a token's text and its terminator fit one move");
// The current source line (a piece of at most 254 characters), terminated.
char buffer[lineBufferSize + tokenMove];
// The line the lexer cuts: a token from it is copied in one move.
const char* const lexerLine = buffer;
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
char tokenBuffer[tokenMove];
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

// A keyword compared a word at a time: its letters in lower case, in the
// first 16 characters of letters; keep has all bits set where it has a
// letter. Setting bit 5 of each character of a text turns its capitals into
// small letters and changes nothing that could then pass for a small letter
// it was not, so one OR, one AND and one compare per word test a keyword,
// ignoring case. The keywords of one length and one first letter are
// chained: first holds, for each length and the low five bits of a first
// letter (the same for both of its cases), the first such keyword (or
// noKeyword), and next the one after it; a byte each, read without a sign.
constexpr int longestKeyword = 16;
constexpr int letterBuckets = 32;

// The bucket of a text's first character; any byte has one.
int letterBucket(char c) { return static_cast<unsigned char>(c) & (letterBuckets - 1); }

// A keyword's length is that of the text it is compared with: the chains
// are kept by length.
struct keywordLetters {
  char letters[longestKeyword];
  char keep[longestKeyword];
};

constexpr uint8_t noKeyword = 0xff;
static_assert(numberOfKeywords < noKeyword, "a keyword's index is a byte");

struct keywordWords {
  keywordLetters of[numberOfKeywords];
  uint8_t first[maxTokenText + 1][letterBuckets];  // any token's length has a row
  uint8_t next[numberOfKeywords];
};

constexpr keywordWords wordsOfKeywords() {
  keywordWords words = {};
  for (auto& ofLength : words.first)
    for (uint8_t& index : ofLength) index = noKeyword;
  for (int index = numberOfKeywords - 1; index >= 0; --index) {
    int length = 0;
    for (const char* c = keywordTable[index]; *c != '\0'; ++c, ++length) {
      words.of[index].letters[length] = static_cast<char>(*c - 'A' + 'a');
      words.of[index].keep[length] = static_cast<char>(0xff);
    }
    uint8_t& first = words.first[length][keywordTable[index][0] & (letterBuckets - 1)];
    words.next[index] = first;
    first = static_cast<uint8_t>(index);
  }
  return words;
}

constexpr keywordWords keywordWord = wordsOfKeywords();

constexpr bool keywordsFitTheirWords() {
  for (const char* keyword : keywordTable) {
    int length = 0;
    for (const char* c = keyword; *c != '\0'; ++c, ++length)
      if (*c < 'A' || *c > 'Z') return false;
    if (length == 0 || length > longestKeyword) return false;
  }
  return true;
}
static_assert(keywordsFitTheirWords(), "keywords are 1 to 16 capital letters");
static_assert(tokenMove >= longestKeyword, "a token buffer holds two words");
static_assert(longestKeyword <= maxTokenText, "a keyword is a token");

// Words of eight characters, for the scans that look at a word at a time.
uint64_t wordAt(const char* text) {
  uint64_t word;
  memcpy(&word, text, sizeof word);
  return word;
}

// The word's characters from its lowest byte up, in the order of the text.
uint64_t inTextOrder(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}

constexpr uint64_t byteOnes = 0x0101010101010101ull;
constexpr uint64_t byteHighBits = 0x8080808080808080ull;

// Marks each character c of a word in text order: the high bit of its byte
// is set. The borrow of the subtraction may also mark, above a marked byte,
// one that differs from c in its lowest bit only, never a byte below one,
// so the lowest mark is the first c.
uint64_t marksOf(uint64_t word, char c) {
  uint64_t matches = word ^ (byteOnes * static_cast<unsigned char>(c));
  return (matches - byteOnes) & ~matches & byteHighBits;
}

// The place in its word of the first marked character; marks is not 0.
size_t firstMarked(uint64_t marks) { return static_cast<unsigned>(__builtin_ctzll(marks)) / 8u; }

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

// A record's text is written in one move of this many characters.
constexpr size_t textMove = 32;
static_assert(offsetof(tokenValueRecord, sval) + textMove <= sizeof(tokenValueRecord),
              "a text's move stays inside tokenValue");
static_assert(textMove > maxTokenText, "a text fits its move");

// The longest record: a type code, a blank, a real of 29 digits in fixed
// point with six decimals, and the line break, with room to spare.
constexpr size_t maxRecordText = 48;
static_assert(2 + textMove <= maxRecordText, "a text's move stays in a record's room");

// The room the records of one line take at most. A token of n characters
// makes a record of at most n + 11 (a real's rounding may add a digit to its
// six decimals; an integer of one digit may become -32768), which is at most
// 12n; the tokens of a line share its characters; and the end-of-line
// marker follows them. The moves that write a record may reach past it: a
// small integer's word two characters, a text's move to the 34th character
// from the record's start; so a record begins within 12 times the characters
// of the tokens before it, and the room behind the last of them, that of
// the longest record, takes any move.
constexpr size_t lineRecordRoom = size_t{12} * maxLinePiece + maxRecordText;
static_assert(lineRecordRoom <= streamBufferSize, "a line's records fit a block");
static_assert(numberOfKeywords <= 10, "a keyword's index is one digit");

// The integers below 1000 are the most frequent (a coordinate is below
// 256): each has its digits and the line break ready in one word, written
// in one move with what follows the break in it, and the length of the
// two, so that no digit is computed.
constexpr int smallIntegers = 1000;

struct smallIntegerTexts {
  char text[smallIntegers][4];
  unsigned char length[smallIntegers];
};

constexpr smallIntegerTexts textsOfSmallIntegers() {
  smallIntegerTexts texts = {};
  for (int value = 0; value < smallIntegers; ++value) {
    char* text = texts.text[value];
    int length = value < 10 ? 1 : value < 100 ? 2 : 3;
    for (int at = 0, rest = value; at < length; ++at, rest /= 10)
      text[length - 1 - at] = static_cast<char>('0' + rest % 10);
    for (int at = length; at < 4; ++at) text[at] = '\n';
    texts.length[value] = static_cast<unsigned char>(length + 1);
  }
  return texts;
}

constexpr smallIntegerTexts smallIntegerText = textsOfSmallIntegers();

// A record's type code and the blank behind it, in one move.
void putTypeCode(char* out, int16_t type) {
  const char code[2] = {static_cast<char>('0' + type), ' '};
  memcpy(out, code, sizeof code);
}

// A record of one character of value: its type code, a blank, the
// character and the line break, written in one move.
size_t shortRecord(char* out, int16_t type, char value) {
  const char record[4] = {static_cast<char>('0' + type), ' ', value, '\n'};
  memcpy(out, record, sizeof record);
  return 4;
}

// A record of the text in tokenValue; returns its length. The text, at most
// 29 characters, goes in one move of textMove characters from its start to
// the end of tokenValue; the line break then cuts it.
size_t textRecord(char* out, int16_t type) {
  const size_t length = valueTextLength;
  putTypeCode(out, type);
  memcpy(out + 2, reinterpret_cast<const char*>(&tokenValue) + offsetof(tokenValueRecord, sval),
         textMove);
  out[2 + length] = '\n';
  return 2 + length + 1;
}

// The record of the current token into out; returns its length. Each case
// reads the token before it writes: a character written through out could
// be the token for all the compiler knows, which would read it again.
size_t formatRecord(char* out) {
  const int16_t type = tokenType;
  size_t used = 2;
  switch (type) {
    // A keyword's index is one digit.
    case keywordToken: return shortRecord(out, type, static_cast<char>('0' + tokenValue.ival));
    case specialToken: return shortRecord(out, type, tokenValue.cval);
    case integerToken: {
      const int16_t value = tokenValue.ival;
      putTypeCode(out, type);
      // A negative value reads as one of 32768 and above.
      const auto small = static_cast<uint16_t>(value);
      if (small < smallIntegers) {
        memcpy(out + used, smallIntegerText.text[small], sizeof smallIntegerText.text[small]);
        return used + smallIntegerText.length[small];
      }
      used += static_cast<size_t>(formatDecimal(value, out + used));
      break;
    }
    // Each with its own code, which is then a constant in the move.
    case identifierToken: return textRecord(out, identifierToken);
    case stringToken: return textRecord(out, stringToken);
    case realToken:
      // A real holds at most 29 characters of digits, so its fixed-point
      // form, six decimals included, fits.
      putTypeCode(out, type);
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

namespace {

// Copies the word of text at `at` to the same place in line and marks each
// line feed in it.
uint64_t copyWordMarkingLineFeeds(char* line, const char* text, size_t at) {
  uint64_t word = wordAt(text + at);
  memcpy(line + at, &word, sizeof word);
  return marksOf(inTextOrder(word), '\n');
}

}  // namespace

// Reads a line, or a piece of at most 254 characters of a longer one,
// copying it a word at a time while it looks for the line feed in each word.
// A carriage return right before a line feed belongs to the line break, as
// the text mode of the system this language came from reads it; any other
// is a character of the line. A line feed right behind 254 characters begins
// an empty piece of its own, unless a carriage return is the last of them.
//
// Each word read starts before the block's end, so it ends within the
// slack of terminators behind it, among which no line feed is; the words
// written stay inside the line's 255 characters: the last word of a long
// piece starts at 247, overlapping the one before it.
int16_t readline(blockReader& file, char* buffer) {
  constexpr size_t window = maxLinePiece + 1;  // a whole piece and its line feed
  constexpr size_t wordSize = sizeof(uint64_t);
  constexpr size_t lastWord = lineBufferSize - wordSize;
  static_assert(blockSlack >= wordSize, "a word read before the end stays in the block");
  fillBlocks(file, window);
  const char* text = file.next;
  size_t left = static_cast<size_t>(file.end - text);
  if (left == 0) return 0;
  size_t limit = left < lastWord + 1 ? left : lastWord + 1;
  size_t at = 0;
  uint64_t feeds;
  while ((feeds = copyWordMarkingLineFeeds(buffer, text, at)) == 0 && (at += wordSize) < limit) {
  }
  if (feeds == 0 && left > lastWord + 1) {
    at = lastWord;
    feeds = copyWordMarkingLineFeeds(buffer, text, at);
  }
  size_t length;
  const char* next;
  bool lineEnds = false;
  if (feeds != 0) {
    size_t lineFeed = at + firstMarked(feeds);
    bool crlf = lineFeed > 0 && text[lineFeed - 1] == '\r';
    lineEnds = lineFeed < static_cast<size_t>(maxLinePiece) || crlf;
    length = lineFeed - (crlf ? 1 : 0);
    next = text + lineFeed + 1;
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
// so that the lexer rejects it instead of cutting it.
int16_t specStrTok(const char* buffer, const char* delimiters, const char* specTokens,
                   int16_t newBuffer) {
  if (newBuffer) specIndex = 0;
  tokenPlace token = cutToken(buffer, classesFor(delimiters, specTokens));
  if (token.length != 0)
    observeTokenCut(static_cast<int>(token.start), static_cast<int>(token.length), token.whole);
  if (!token.whole) return 0;
  bool tooLong = token.length > static_cast<size_t>(maxTokenText);
  size_t kept = tooLong ? static_cast<size_t>(maxTokenText) : token.length;
  if (buffer == lexerLine)
    memcpy(tokenBuffer, buffer + token.start, tokenMove);  // start is within the line
  else
    copyShort(tokenBuffer, buffer + token.start, kept);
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

// Whether the first 16 characters of text, as far as the keyword reaches,
// are the keyword in either case; what lies behind the keyword is masked off.
// length is the keyword's and the text's.
bool isKeywordText(const char* text, size_t length, size_t index) {
  constexpr uint64_t smallLetters = 0x2020202020202020ull;
  const keywordLetters& keyword = keywordWord.of[index];
  const char* letters = keyword.letters;
  const char* keep = keyword.keep;
  return ((wordAt(text) | smallLetters) & wordAt(keep)) == wordAt(letters) &&
         (length <= 8 ||
          ((wordAt(text + 8) | smallLetters) & wordAt(keep + 8)) == wordAt(letters + 8));
}

// tokenBuffer holds 32 characters whatever its text, so both words can be
// read; its text's length, at most 29, has a row of first.
int16_t isTokenKeyword() {
  for (size_t index = keywordWord.first[tokenBufferLength][letterBucket(tokenBuffer[0])];
       index != noKeyword; index = keywordWord.next[index]) {
    if (isKeywordText(tokenBuffer, tokenBufferLength, index)) {
      tokenValue.ival = static_cast<int16_t>(index);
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
  memcpy(tokenValue.sval, tokenBuffer, sizeof tokenValue.sval);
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
  memcpy(tokenValue.sval, tokenBuffer, sizeof tokenValue.sval);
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

// Into room reserved for the record: the lexer reserves the room of a whole
// line's records at once.
// The lexer's own records are written into its block by name: a store there
// cannot change the current token or the buffer's count, which are then not
// read again after each character written.
void writeToken(outputBuffer& file) {
  char* data = &file == &tokenRecords ? recordBlock : file.data;
  written(file, formatRecord(data + file.used));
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
    reserve(tokenRecords, lineRecordRoom);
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

// ---- for tests and fuzzing ----------------------------------------------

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
