// The lexer: reads the source file a line at a time, cuts each line into
// token texts, classifies them and writes one record per accepted token, and
// an end-of-line marker after every line, to "token.out". It allocates no
// memory: a line, a token text and the current token are all it keeps.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "records.h"

FILE* tokenFile = nullptr;

namespace {

// The source file while the lexer runs.
FILE* sourceFile = nullptr;
// The buffers of the source and the token file: far larger than the
// default, so that moving the bytes takes few system calls.
char sourceStreamBuffer[streamBufferSize];
char tokenStreamBuffer[streamBufferSize];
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

// The current token's text as cut from the line, at most 29 characters.
char tokenBuffer[maxTokenText + 1];
// Length of the text the splitter cut, which may exceed what tokenBuffer holds.
int tokenLength = 0;
// The classified current token.
int16_t tokenType = 0;
tokenValueRecord tokenValue;

const char* const keywordTable[numberOfKeywords] = {"MAIN", "CLRSCR", "NPUTS",
                                                    "GOTOXY", "SETTEXTSTYLE"};

// Character classes of the 7-bit set; bytes of 128 and above are neither.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends one character to the token text; past the limit it is only counted,
// so that the lexer can reject the token instead of cutting it.
void appendToken(char c) {
  if (tokenLength < maxTokenText) tokenBuffer[tokenLength] = c;
  ++tokenLength;
}

void endToken() { tokenBuffer[tokenLength < maxTokenText ? tokenLength : maxTokenText] = '\0'; }

void startToken() { tokenLength = 0; }

int16_t cutSpecial(const char* line) {
  startToken();
  appendToken(line[specIndex++]);
  endToken();
  return 1;
}

// A string runs from its opening quote to the next quote on the line; an
// unclosed string is dropped together with the rest of the line.
int16_t cutString(const char* line) {
  startToken();
  appendToken(line[specIndex++]);
  while (line[specIndex] != '"' && line[specIndex] != '\0') appendToken(line[specIndex++]);
  if (line[specIndex] == '\0') return 0;
  ++specIndex;
  appendToken('"');
  endToken();
  return 1;
}

// Character classes of the splitter: a set bit means the character is in the
// delimiter or the special list. The terminator is in neither, as isOneOf
// never matches it.
constexpr unsigned char delimiterClass = 1;
constexpr unsigned char specialClass = 2;

struct splitClasses {
  unsigned char of[256];
};

constexpr splitClasses classesOf(const char* delimiters, const char* specTokens) {
  splitClasses classes = {};
  for (const char* d = delimiters; *d != '\0'; ++d)
    classes.of[static_cast<unsigned char>(*d)] |= delimiterClass;
  for (const char* t = specTokens; *t != '\0'; ++t)
    classes.of[static_cast<unsigned char>(*t)] |= specialClass;
  return classes;
}

// The lexer's own lists, classified once.
constexpr splitClasses lexerClasses = classesOf(tokenDelimiters, specialTokens);

unsigned char classOf(const splitClasses& classes, char c) {
  return classes.of[static_cast<unsigned char>(c)];
}

int16_t cutOrdinary(const char* line, const splitClasses& classes) {
  startToken();
  appendToken(line[specIndex++]);
  while (line[specIndex] != '\0' && classOf(classes, line[specIndex]) == 0)
    appendToken(line[specIndex++]);
  endToken();
  return 1;
}

int16_t splitAt(const char* buffer, const splitClasses& classes) {
  // A special character right behind a token is a token at once.
  if (classOf(classes, buffer[specIndex]) & specialClass) return cutSpecial(buffer);
  while (classOf(classes, buffer[specIndex]) & delimiterClass) ++specIndex;
  if (buffer[specIndex] == '\0') return 0;
  if (classOf(classes, buffer[specIndex]) & specialClass) return cutSpecial(buffer);
  if (buffer[specIndex] == '"') return cutString(buffer);
  return cutOrdinary(buffer, classes);
}

// A record is a few characters: put one at a time into the stream's buffer,
// which costs less than a call to fwrite per piece.
void writeRecord(FILE* file, const char* value, size_t length) {
  putc_unlocked('0' + tokenType, file);
  putc_unlocked(' ', file);
  for (size_t i = 0; i < length; ++i) putc_unlocked(value[i], file);
  putc_unlocked('\n', file);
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
  setvbuf(file, sourceStreamBuffer, _IOFBF, sizeof sourceStreamBuffer);
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    fclose(file);
    return nullptr;
  }
  return file;
}

void closeFile(FILE*& file) {
  if (file != nullptr) fclose(file);
  file = nullptr;
}

}  // namespace

// ---- line reader and splitter -----------------------------------------

// Reads a line, or a piece of at most 254 characters of a longer one. A
// carriage return right before a line feed belongs to the line break, as the
// text mode of the system this language came from reads it.
int16_t readline(FILE* file, char* buffer) {
  int count = 0;
  int c = EOF;
  bool readAny = false;
  // The unlocked forms are the same reads without a lock call per
  // character; the process has one thread.
  while (count < maxLinePiece && (c = getc_unlocked(file)) != EOF) {
    readAny = true;
    if (c == '\r') {
      int next = getc_unlocked(file);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        ungetc(next, file);
    }
    if (c == '\n') break;
    buffer[count++] = static_cast<char>(c);
  }
  if (!readAny) return 0;
  buffer[count] = '\0';
  newLine = 1;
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

int16_t specStrTok(const char* buffer, const char* delimiters, const char* specTokens,
                   int16_t newBuffer) {
  if (newBuffer) specIndex = 0;
  // The lexer always splits with its own lists, whose classes are ready.
  if (delimiters == tokenDelimiters && specTokens == specialTokens)
    return splitAt(buffer, lexerClasses);
  return splitAt(buffer, classesOf(delimiters, specTokens));
}

int16_t isOneOf(char c, const char* list) {
  for (; *list != '\0'; ++list)
    if (*list == c) return 1;
  return 0;
}

// ---- classifier ---------------------------------------------------------

namespace {

int16_t isTokenDSequence(const char* token, int16_t n, int16_t* counter) {
  *counter = 0;
  while (isDigit(token[*counter])) {
    ++*counter;
    if (n != 0 && *counter > n) return 0;
  }
  return 1;
}

int16_t isTokenCSequence(const char* token, int16_t n, int16_t* counter) {
  *counter = 0;
  while (isLetter(token[*counter]) || isDigit(token[*counter])) {
    ++*counter;
    if (n != 0 && *counter > n) return 0;
  }
  return 1;
}

int16_t isTokenKeyword() {
  char cToken[maxTokenText + 1];
  int i = 0;
  for (; tokenBuffer[i] != '\0'; ++i) cToken[i] = upperCase(tokenBuffer[i]);
  cToken[i] = '\0';
  for (int16_t index = 0; index < numberOfKeywords; ++index) {
    if (strcmp(cToken, keywordTable[index]) == 0) {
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
  int16_t count;
  isTokenCSequence(tokenBuffer + 1, 0, &count);
  tokenType = identifierToken;
  strcpy(tokenValue.sval, tokenBuffer);
  return 1;
}

// Digits, a full stop, digits (possibly none).
int16_t isTokenReal() {
  int16_t p = 0, count;
  if (isDigit(tokenBuffer[0])) {
    isTokenDSequence(tokenBuffer, 0, &count);
    p = count;
  }
  if (tokenBuffer[p] != '.') return 0;
  ++p;
  isTokenDSequence(tokenBuffer + p, 0, &count);
  p = static_cast<int16_t>(p + count);
  if (tokenBuffer[p] != '\0') return 0;
  tokenType = realToken;
  tokenValue.dval = strtod(tokenBuffer, nullptr);
  return 1;
}

// Digits only; the value is taken modulo 65536 and read as two's complement,
// in unsigned arithmetic so that a digit run of any length cannot overflow.
int16_t isTokenInteger() {
  int16_t p = 0, count;
  if (isDigit(tokenBuffer[0])) {
    isTokenDSequence(tokenBuffer, 0, &count);
    p = count;
  }
  if (tokenBuffer[p] != '\0') return 0;
  uint32_t value = 0;
  for (int i = 0; i < p; ++i) value = (value * 10u + static_cast<uint32_t>(tokenBuffer[i] - '0')) & 0xffffu;
  tokenType = integerToken;
  tokenValue.ival = static_cast<int16_t>(value >= 0x8000u ? static_cast<int32_t>(value) - 0x10000
                                                          : static_cast<int32_t>(value));
  return 1;
}

int16_t isTokenString() {
  if (tokenBuffer[0] != '"') return 0;
  tokenType = stringToken;
  strcpy(tokenValue.sval, tokenBuffer);
  return 1;
}

int16_t isSpecialToken() {
  if (tokenBuffer[0] == '\0' || !isOneOf(tokenBuffer[0], specialTokens)) return 0;
  tokenValue.cval = tokenBuffer[0];
  tokenType = specialToken;
  return 1;
}

}  // namespace

int16_t identifyToken() {
  char first = tokenBuffer[0];
  if (isLetter(first)) return isTokenKeyword() || isTokenIdentifier();
  if (isDigit(first)) return isTokenReal() || isTokenInteger();
  if (first == '"') return isTokenString();
  return isSpecialToken();
}

// ---- token file ---------------------------------------------------------

void writeToken(FILE* file) {
  char text[48];
  switch (tokenType) {
    case keywordToken:
    case integerToken:
      writeRecord(file, text, static_cast<size_t>(formatDecimal(tokenValue.ival, text)));
      break;
    case identifierToken:
    case stringToken:
      writeRecord(file, tokenValue.sval, strlen(tokenValue.sval));
      break;
    case realToken: {
      // A real holds at most 29 characters of digits, so its fixed-point
      // form, six decimals included, fits easily.
      int length = snprintf(text, sizeof text, "%lf", tokenValue.dval);
      writeRecord(file, text, static_cast<size_t>(length));
      break;
    }
    case specialToken:
      writeRecord(file, &tokenValue.cval, 1);
      break;
    default:
      break;
  }
}

// ---- lexer driver -------------------------------------------------------

namespace {

void writeEndOfLine() {
  tokenType = specialToken;
  tokenValue.cval = endOfLineMarker;
  writeToken(tokenFile);
}

void tokenizeLine() {
  while (getNextToken(buffer)) {
    if (tokenLength > maxTokenText)
      error("Token too long");
    else if (identifyToken())
      writeToken(tokenFile);
    else
      error("Unknow Symbol");
  }
  writeEndOfLine();
}

}  // namespace

int16_t LexicalAnalyzer(const char* sourceFilename) {
  struct stat sourceInfo;
  sourceFile = openSource(sourceFilename, sourceInfo);
  if (sourceFile == nullptr) {
    error("Cannot open source file");
    return 0;
  }
  // Writing either output over the source would destroy it.
  if (sameFile(sourceInfo, "token.out") || sameFile(sourceInfo, "complr.out")) {
    closeFile(sourceFile);
    error("Source file is an output file");
    return 0;
  }
  tokenFile = fopen("token.out", "w");
  if (tokenFile == nullptr) {
    closeFile(sourceFile);
    error("Unable to open output file (token)");
    return 0;
  }
  setvbuf(tokenFile, tokenStreamBuffer, _IOFBF, sizeof tokenStreamBuffer);
  printf("Zorvel Token Engine v1.0\n");
  while (readline(sourceFile, buffer)) tokenizeLine();
  closeFile(sourceFile);
  bool written = !ferror(tokenFile);
  written = fclose(tokenFile) == 0 && written;
  tokenFile = nullptr;
  if (!written) {
    error("Unable to write token file");
    return 0;
  }
  return 1;
}

// ---- for tests and fuzzing ----------------------------------------------

const char* lexTokenBuffer() { return tokenBuffer; }
bool lexTokenTooLong() { return tokenLength > maxTokenText; }
int16_t lexTokenType() { return tokenType; }
const tokenValueRecord& lexTokenValue() { return tokenValue; }

void setLexTokenBuffer(const char* text) {
  startToken();
  for (; *text != '\0'; ++text) appendToken(*text);
  endToken();
}

void resetLexer() {
  closeFile(sourceFile);
  closeFile(tokenFile);
  buffer[0] = '\0';
  newLine = 0;
  specIndex = 0;
  tokenBuffer[0] = '\0';
  tokenLength = 0;
  tokenType = 0;
  memset(&tokenValue, 0, sizeof tokenValue);
}
