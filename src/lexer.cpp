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
// The current source line (a piece of at most 254 characters), terminated.
char buffer[lineBufferSize];
// Set by readline, cleared once the first token of the line has been cut.
int16_t newLine = 0;
// Position in buffer of the next character the splitter examines.
int16_t specIndex = 0;
// Blanks, braces, semicolons and parentheses only separate tokens.
const char* const tokenDelimiters = " }{;)(";
// Each of these is a token of its own wherever it stands outside a string.
const char* const specialTokens = "=+-/*,";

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

int16_t cutOrdinary(const char* line, const char* delimiters, const char* specTokens) {
  startToken();
  appendToken(line[specIndex++]);
  while (line[specIndex] != '\0' && !isOneOf(line[specIndex], delimiters) &&
         !isOneOf(line[specIndex], specTokens))
    appendToken(line[specIndex++]);
  endToken();
  return 1;
}

void writeText(FILE* file, const char* text, size_t length) { fwrite(text, 1, length, file); }

void writeRecord(FILE* file, const char* value, size_t length) {
  char head[2] = {static_cast<char>('0' + tokenType), ' '};
  writeText(file, head, 2);
  writeText(file, value, length);
  putc('\n', file);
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
  // A special character right behind a token is a token at once.
  if (isOneOf(buffer[specIndex], specTokens)) return cutSpecial(buffer);
  while (isOneOf(buffer[specIndex], delimiters)) ++specIndex;
  if (buffer[specIndex] == '\0') return 0;
  if (isOneOf(buffer[specIndex], specTokens)) return cutSpecial(buffer);
  if (buffer[specIndex] == '"') return cutString(buffer);
  return cutOrdinary(buffer, delimiters, specTokens);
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
  memcpy(tokenValue.sval, tokenBuffer, sizeof tokenValue.sval);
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
  memcpy(tokenValue.sval, tokenBuffer, sizeof tokenValue.sval);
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
