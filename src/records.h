// Records shared by the stages of the Zorvel compiler, the limits they are
// built around, and the operations that cross from one module to another.
//
// The lexer writes "token.out", the parser reads it back into a list of
// programNode records, and the generator turns that list into "complr.out".
#ifndef ZORVEL_RECORDS_H
#define ZORVEL_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/types.h>

// A source line is read in pieces of at most 254 characters, the line buffer
// holding one more for the terminator.
constexpr int maxLinePiece = 254;
constexpr int lineBufferSize = maxLinePiece + 1;

// Token texts are kept in fixed 30-character arrays: 29 characters and a
// terminator. A longer token is rejected, never cut.
constexpr int maxTokenText = 29;

// A token-file record line holds at most 255 characters with its line break.
constexpr int maxRecordLine = 255;

// A cursor coordinate is one byte of the calculator's cursor word: 0 to
// 255. A gotoxy outside it cannot be placed.
constexpr int maxCursorCoordinate = 255;
constexpr bool isCursorCoordinate(int32_t value) {
  return value >= 0 && value <= maxCursorCoordinate;
}

// Token type codes.
constexpr int16_t keywordToken = 0;
constexpr int16_t identifierToken = 1;
constexpr int16_t realToken = 2;
constexpr int16_t integerToken = 3;
constexpr int16_t stringToken = 4;
constexpr int16_t specialToken = 5;
// Set by the token reader for a line that is no valid record: it starts no
// statement and fails every builder's test.
constexpr int16_t invalidToken = -1;

// The special record that closes every source line in the token file.
constexpr char endOfLineMarker = '#';

// Statement type codes; each equals its keyword's index in the lexer's table.
constexpr int16_t mainStatement = 0;
constexpr int16_t clrscrStatement = 1;
constexpr int16_t nputsStatement = 2;
constexpr int16_t gotoxyStatement = 3;
constexpr int16_t settextstyleStatement = 4;
constexpr int numberOfKeywords = 5;

struct tokenValueRecord {
  int16_t type;  // unused: the current type lives in each module's tokenType
  union {
    char sval[maxTokenText + 1];
    int16_t ival;
    double dval;
    char cval;
  };
};

// One statement. Label numbers (x of an nputs node) are 32-bit so that they
// never wrap, however many records the token file holds. y comes before x so
// that the two 16-bit fields share a word: a node takes 24 bytes, not 32.
struct programNode {
  int16_t statementType;
  int16_t y;
  int32_t x;
  char* text;
  programNode* next;
};

// The buffered streams of the stages (io.h).
struct blockReader;
struct outputBuffer;

// ---- driver.cpp ---------------------------------------------------------

// Where the stages keep the token file, and whether runs in one directory
// take turns with their output files. A run of zorvel keeps the defaults
// ("token.out", locked); a companion tool that watches the stages (see
// observer.h) names a file of its own and takes no lock.
struct stageFileSettings {
  const char* tokenFileName;  // written by the lexer, read back by the parser
  bool takeLock;              // whether lockOutputFiles takes its lock
};
extern stageFileSettings stageFiles;
// Opens name with flags (O_WRONLY, and O_CREAT or O_TRUNC as wanted) when it
// is a regular file or is created as one; -1 for a symbolic link, a FIFO, a
// device or a directory. A FIFO never makes it wait.
int openRegularFile(const char* name, int flags);

// Called as opening name has just failed: when errno says memory or
// descriptors ran out, tells so on standard error (zorvel's own runs only).
void explainOpenFailure(const char* name);

extern int ErrorCount;
extern const float ZorvelVersion;
// The line under the version in the banner and in the head of "complr.out".
extern const char* const copyrightText;
extern programNode* program;
extern programNode* programHead;

// Prints "Error: <errorstr>" on standard output, or hands the text to the
// observer, and counts it.
void error(const char* errorstr);
// Reports the error, shows it at once and ends the process with a failure
// status, without flushing anything else; an unfinished "complr.out" is
// removed first (discardOutput).
[[noreturn]] void fatal(const char* errorstr);
// Runs in one directory share "token.out" and "complr.out", so they take
// turns: this waits until no other run holds the lock on the current
// directory's output files, then holds it until the process ends (or
// resetDriver runs). Where the lock cannot be taken (token.out is no
// regular file, or the file system has no locks), the run goes on without
// it.
void lockOutputFiles();
// A new descriptor of the locked token.out, through which the lexer writes
// the very file it holds the lock on; -1 while no lock is held.
int lockedTokenFile();
// The lexer notes the token file it wrote (-1: none); the parser tells by
// isWrittenTokenFile whether the file it opened by name is that one (true
// when none was noted), which also lets go of the note.
void rememberTokenFile(int descriptor);
bool isWrittenTokenFile(int descriptor);
// The whole run, from the banner to the final count; returns the process
// status (it does not return when memory runs out or "complr.out" cannot be
// created).
int zorvelMain(int argc, char** argv);
// Flushes and closes standard output at the end of the program; returns
// status, or 1 when the console could not be written (told on standard
// error).
int closeConsole(int status);
void resetDriver();
// Starts every stage afresh: lexer, parser, generator and driver (tests,
// fuzzing and companion tools that run the stages many times in a process).
void resetStages();

// ---- memory.cpp ---------------------------------------------------------

// Never returns null: when memory runs out the process ends through fatal().
char* getmem(int size);
// Takes back a block that getmem(size) gave and nothing uses any more; a
// later getmem of the same size may hand it out again.
void releaseMem(void* block, int size);
char* allocateString(const char* s);
// A copy of s[0, length), terminated; for a text whose length is known.
char* allocateString(const char* s, size_t length);
// Gives back every block at once (resetDriver; a normal run leaves that to
// the process exit).
void releaseAllMemory();

// ---- lexer.cpp ----------------------------------------------------------

// The token file: written by the lexer, read back by the parser.
extern FILE* tokenFile;

int16_t LexicalAnalyzer(const char* sourceFilename);

// The line reader, splitter, classifier and token writer. The source and
// the token file are read and written through the lexer's blocks.
int16_t readline(blockReader& file, char* buffer);
int16_t getNextToken(const char* buffer);
int16_t specStrTok(const char* buffer, const char* delimiters, const char* specTokens,
                   int16_t newBuffer);
int16_t isOneOf(char c, const char* list);
int16_t identifyToken();
void writeToken(outputBuffer& file);
// The splitter's current text, and whether the token it cut was longer than
// the limit (and so rejected).
const char* lexTokenBuffer();
bool lexTokenTooLong();
// The current token as classified.
int16_t lexTokenType();
// The keyword of the given index, as the lexer's table spells it.
const char* keywordText(int16_t index);
const tokenValueRecord& lexTokenValue();
// Starts the lexer afresh (the companions, tests and fuzzing; a normal run
// never needs it).
void resetLexer();

// ---- parser.cpp ---------------------------------------------------------

// Records read since the parse began; gives every nputs its label number.
extern int32_t lineNumber;

programNode* ZorvelLangParser(programNode* program);

int16_t readToken();
programNode* bldMainStmt();
programNode* bldClrscrStmt();
programNode* bldNputsStmt();
programNode* bldGotoxyStmt();
programNode* bldSetTextStmt();
int16_t parserTokenType();
const tokenValueRecord& parserTokenValue();
void resetParser();

// ---- generator.cpp ------------------------------------------------------

// Writes the output to a temporary file beside outputFileName and renames it
// over that name when the generation ends, "Compiler Error" included; a
// write error, memory running out or SIGINT, SIGTERM or SIGHUP removes it
// and leaves the previous output. A FIFO or a device of that name is
// written in place; nothing but a regular file or a symbolic link is ever
// replaced, not even an entry that takes the name while the output is
// written (the run then fails), and a directory or a socket fails at once.
int CompileZorvelLang(programNode* program, const char* outputFileName);
// Removes the unfinished output file, if there is one.
void discardOutput();
// The mode a new file gets from the user's umask, as fopen or open(2) would
// give it; mkstemp's is 0600. zorvel-pack's files take it too.
mode_t newFileMode();
// The emitters and section writers write to the generator's output buffer.
int compileMainStmt(const programNode* node, outputBuffer& out);
int compileClrscrStmt(const programNode* node, outputBuffer& out);
int compileNputsStmt(const programNode* node, outputBuffer& out);
int compileGotoxyStmt(const programNode* node, outputBuffer& out);
int compileSetTextStmt(const programNode* node, outputBuffer& out);
int makeConst(const programNode* node);
int writeConst(outputBuffer& out);
// Four lower-case hex digits, x then y, each 0 to maxCursorCoordinate; the
// result lives in one static buffer that the next call overwrites.
const char* hexString(int x, int y);
void writeNode(const programNode* node);
void resetGenerator();

#endif
