// The generator: walks the statement list and writes "complr.out", the Z80
// assembly text of a TI-85 program: a header, the variable section heading,
// the lines of every statement, the wait-for-key routine, the string
// constant area and the end directive. It keeps the indentation and the
// pool of nputs strings; each node is released once its lines are written.
//
// Every instruction line is followed by newLine, which also writes the five
// blanks that indent the next line while statements are indented; so
// indentation is decided at the end of the line before.
//
// The lines are gathered in the generator's output buffer, which hands them to
// the file in blocks. The file is a temporary one until the generation ends,
// so that a run that fails or is interrupted leaves the last good output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io.h"
#include "observer.h"
#include "records.h"

// Ends the current line; while statements are indented, also begins the
// next one with five blanks. (Not in records.h: the lexer's flag of the
// same name would clash with it.)
void newLine(outputBuffer& out);

namespace {

// One string constant: the nputs node's label number and its quoted text.
struct nameList {
  int32_t value;
  const char* name;
  nameList* next;
};

// Whether statement lines are indented: between one main statement and the
// next.
bool indented = false;
// The string constant pool, in the order the nputs statements came, and
// the link that takes the next entry: the head's, then the last entry's.
nameList* constListHead = nullptr;
nameList** constListEnd = &constListHead;
// The block in which the output file's text is gathered.
char outputBlock[streamBufferSize];
// The result of hexString: four digits, then a terminator that nothing
// overwrites.
char hexBuffer[5];

// An instruction line: its text, then the line break and what indents the
// next.
template <size_t size>
void line(outputBuffer& out, const char (&text)[size]) {
  literal(out, text);
  newLine(out);
}

int writeProgramPrologue(outputBuffer& out) {
  literal(out, "; Compiled with Zorvel\n; ");
  put(out, copyrightText);
  literal(out, "\n\n#include \"ti-85.h\"\n\n");
  return 1;
}

int writeVars(outputBuffer& out) {
  literal(out, "; Variable section\n\n");
  return 1;
}

// Nothing calls LibWaitKey: the program runs into it after its last
// statement and returns once GET_KEY has given $09.
int writeFunctions(outputBuffer& out) {
  literal(out, "\n\nLibWaitKey:");
  newLine(out);
  line(out, "call GET_KEY");
  line(out, "cp $09");
  line(out, "jr nz,LibWaitKey");
  line(out, "ret");
  return 1;
}

int writeProgramEpilogue(outputBuffer& out) {
  literal(out, "\n.end\n");
  return 1;
}

// Whether text is name, ignoring the case of the text's letters; name is
// written in capitals.
bool equalsIgnoringCase(const char* text, const char* name) {
  for (; *name != '\0'; ++text, ++name) {
    char c = *text >= 'a' && *text <= 'z' ? static_cast<char>(*text - 'a' + 'A') : *text;
    if (c != *name) return false;
  }
  return *text == '\0';
}

// ---- the output file -------------------------------------------------------

// The temporary file the output goes to while it is written, beside the
// output so that a rename puts it in place: the output's name and a suffix
// that mkstemp makes unique, so that a file left by a killed run is
// recognised and no other run's is taken. pending is set while it exists;
// both are read by the signal handler.
constexpr const char* temporarySuffix = ".zorvel-XXXXXX";
char temporaryName[PATH_MAX];
volatile sig_atomic_t pending = 0;

// The signals that end a run from outside and that leave time to tidy up,
// and the actions they had before the generator took them.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t numberOfEndingSignals = sizeof endingSignals / sizeof endingSignals[0];
struct sigaction previousActions[numberOfEndingSignals];
// Set while the generator's handler is in place.
bool signalsCaught = false;

// Only async-signal-safe calls: the file goes, and the signal ends the
// process as it would have without the handler, its status included.
void removeAndRaise(int signalNumber) {
  if (pending) unlink(temporaryName);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A signal that was ignored stays ignored (a run started in the background
// by a shell ignores SIGINT).
void catchEndingSignals() {
  struct sigaction action = {};
  action.sa_handler = removeAndRaise;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : endingSignals) sigaddset(&action.sa_mask, signalNumber);
  for (size_t i = 0; i < numberOfEndingSignals; ++i) {
    sigaction(endingSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_IGN) sigaction(endingSignals[i], &action, nullptr);
  }
  signalsCaught = true;
}

void restoreEndingSignals() {
  if (!signalsCaught) return;
  for (size_t i = 0; i < numberOfEndingSignals; ++i)
    sigaction(endingSignals[i], &previousActions[i], nullptr);
  signalsCaught = false;
}

// The ending signals wait while the temporary file is made or renamed, so
// that pending always tells whether it exists.
void blockEndingSignals(sigset_t& previous) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signalNumber : endingSignals) sigaddset(&blocked, signalNumber);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
}

FILE* createTemporary(const char* outputFileName) {
  int length =
      snprintf(temporaryName, sizeof temporaryName, "%s%s", outputFileName, temporarySuffix);
  if (length < 0 || static_cast<size_t>(length) >= sizeof temporaryName) return nullptr;
  sigset_t previous;
  blockEndingSignals(previous);
  int descriptor = mkostemp(temporaryName, O_CLOEXEC);
  pending = descriptor >= 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (descriptor < 0) return nullptr;
  FILE* file = fchmod(descriptor, newFileMode()) == 0 ? fdopen(descriptor, "w") : nullptr;
  if (file == nullptr) {
    close(descriptor);
    discardOutput();
  }
  return file;
}

// A FIFO or a device holds no earlier output to keep, and may be something
// to write through, such as /dev/null: it is written in place. It is opened
// without blocking, so that a FIFO without a reader fails at once, and not
// through a link; what was opened must still be a FIFO or a device, since a
// regular file written in place would not be emptied first.
bool isWrittenInPlace(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

FILE* openInPlace(const char* outputFileName) {
  int descriptor = open(outputFileName, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info;
  int flags = fcntl(descriptor, F_GETFL);
  FILE* file = fstat(descriptor, &info) == 0 && isWrittenInPlace(info.st_mode) && flags != -1 &&
                       fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0
                   ? fdopen(descriptor, "w")
                   : nullptr;
  if (file == nullptr) close(descriptor);
  return file;
}

// Null when the output cannot be created; a directory or a socket of the
// output's name could not be replaced when the generation ends (nor may a
// socket be), so it fails here.
FILE* openOutput(const char* outputFileName) {
  struct stat info;
  if (lstat(outputFileName, &info) == 0) {
    if (S_ISDIR(info.st_mode) || S_ISSOCK(info.st_mode)) return nullptr;
    if (isWrittenInPlace(info.st_mode)) return openInPlace(outputFileName);
  }
  catchEndingSignals();
  FILE* file = createTemporary(outputFileName);
  if (file == nullptr) restoreEndingSignals();
  return file;
}

// Closes the output; false when any of it could not be written.
bool closeOutput(FILE* out, const outputBuffer& writer) {
  bool written = !writer.failed && !ferror(out);
  return fclose(out) == 0 && written;
}

// Only a regular file or a symbolic link (replaced, not followed) gives its
// name up to the new output; a FIFO, a device, a socket or a directory never
// does.
bool isReplaceable(const char* name) {
  struct stat info;
  return lstat(name, &info) != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
}

// An exchange puts the new output in place and the entry it displaces under
// the temporary name in one step, so that what the name gave at that moment
// is looked at, not what it gave a moment before: what may not be replaced
// is exchanged back. Where there is nothing to exchange with, the name is
// taken only while it is free. A file system without exchanges has the
// entry looked at just before the rename.
bool renameIntoPlace(const char* outputFileName) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (renameat2(AT_FDCWD, temporaryName, AT_FDCWD, outputFileName, RENAME_EXCHANGE) == 0) {
      if (isReplaceable(temporaryName)) return true;
      // The displaced entry goes back; were that to fail, it must not be
      // removed as if it were the temporary file.
      if (renameat2(AT_FDCWD, temporaryName, AT_FDCWD, outputFileName, RENAME_EXCHANGE) != 0)
        pending = 0;
      return false;
    }
    if (errno == ENOENT) {
      if (renameat2(AT_FDCWD, temporaryName, AT_FDCWD, outputFileName, RENAME_NOREPLACE) == 0) {
        pending = 0;
        return true;
      }
      if (errno == EEXIST) continue;
      return false;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (!isReplaceable(outputFileName) || rename(temporaryName, outputFileName) != 0) return false;
    pending = 0;
    return true;
  }
  return false;
}

// Puts the temporary file in the output's place; what it replaced, now under
// the temporary name, is removed with it. Without a temporary file the
// output was written in place.
bool finishOutput(const char* outputFileName) {
  if (!pending) return true;
  sigset_t previous;
  blockEndingSignals(previous);
  bool renamed = renameIntoPlace(outputFileName);
  discardOutput();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  restoreEndingSignals();
  return renamed;
}

// A failed output goes; the previous one stays.
void abandonOutput() {
  discardOutput();
  restoreEndingSignals();
}

}  // namespace

void newLine(outputBuffer& out) {
  if (indented)
    literal(out, "\n     ");
  else
    literal(out, "\n");
}

// ---- statement emitters ---------------------------------------------------
// A failing statement writes nothing.

int compileMainStmt(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  literal(out, "; Main Program\n\n.org 0\n.db ");
  put(out, node->text);
  literal(out, ",0\n");
  indented = !indented;
  newLine(out);
  return 1;
}

int compileClrscrStmt(const programNode* node, outputBuffer& out) {
  if (node->statementType != clrscrStatement) return 0;
  line(out, "ROM_CALL(CLEARLCD)");
  return 1;
}

int compileNputsStmt(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  makeConst(node);
  literal(out, "ld de,LB");
  putDecimal(out, node->x);
  newLine(out);
  line(out, "ld hl,(PROGRAM_ADDR)");
  line(out, "add hl,de");
  line(out, "ROM_CALL(D_ZT_STR)");
  return 1;
}

// The cursor word holds x in its high byte and y in its low byte; a
// coordinate outside a byte cannot be placed and fails the statement.
int compileGotoxyStmt(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  if (!isCursorCoordinate(node->x) || !isCursorCoordinate(node->y)) {
    error("Cursor position out of range");
    return 0;
  }
  literal(out, "ld hl,$");
  put(out, hexString(node->x, node->y), 4);
  newLine(out);
  line(out, "ld (CURSOR_ROW),hl");
  return 1;
}

int compileSetTextStmt(const programNode* node, outputBuffer& out) {
  if (equalsIgnoringCase(node->text, "B_ON_W")) {
    line(out, "res 3,(IY+05)");
    return 1;
  }
  if (equalsIgnoringCase(node->text, "W_ON_B")) {
    line(out, "set 3,(IY+05)");
    return 1;
  }
  error("Incorrect Paramater in call to SetTextStyle");
  return 0;
}

namespace {

// A written statement's node goes back to the memory, a failed one stays
// for the report of its failure.
int releasedOnceWritten(int result, programNode* node) {
  if (result) releaseMem(node, sizeof(programNode));
  return result;
}

int compileStatement(programNode* node, outputBuffer& out) {
  switch (node->statementType) {
    case mainStatement: return releasedOnceWritten(compileMainStmt(node, out), node);
    case clrscrStatement: return releasedOnceWritten(compileClrscrStmt(node, out), node);
    case nputsStatement: return releasedOnceWritten(compileNputsStmt(node, out), node);
    case gotoxyStatement: return releasedOnceWritten(compileGotoxyStmt(node, out), node);
    case settextstyleStatement: return releasedOnceWritten(compileSetTextStmt(node, out), node);
    default: return 0;  // no such statement
  }
}

}  // namespace

namespace {

// The two lower-case hex digits of every byte.
struct hexPairTable {
  char pair[256][2];
};

constexpr hexPairTable hexPairsOfBytes() {
  hexPairTable table = {};
  const char digits[] = "0123456789abcdef";
  for (int byte = 0; byte < 256; ++byte) {
    table.pair[byte][0] = digits[byte >> 4];
    table.pair[byte][1] = digits[byte & 0xf];
  }
  return table;
}

constexpr hexPairTable hexPairs = hexPairsOfBytes();

}  // namespace

// Two zero-padded lower-case hex digits for x, then two for y. Only the low
// byte of each is used, so the buffer can never overflow.
const char* hexString(int x, int y) {
  memcpy(hexBuffer, hexPairs.pair[static_cast<unsigned>(x) & 0xffu], 2);
  memcpy(hexBuffer + 2, hexPairs.pair[static_cast<unsigned>(y) & 0xffu], 2);
  return hexBuffer;
}

// ---- string constant pool -----------------------------------------------

int makeConst(const programNode* node) {
  auto* entry = reinterpret_cast<nameList*>(getmem(sizeof(nameList)));
  entry->name = node->text;
  entry->value = node->x;
  entry->next = nullptr;
  *constListEnd = entry;
  constListEnd = &entry->next;
  return 1;
}

// The label and data lines do not depend on the indentation: no newLine here.
int writeConst(outputBuffer& out) {
  literal(out, "\n\n; Constant area\n\n");
  for (const nameList* entry = constListHead; entry != nullptr; entry = entry->next) {
    literal(out, "LB");
    putDecimal(out, entry->value);
    literal(out, ":\n     .db ");
    put(out, entry->name);
    literal(out, ",0\n");
  }
  return 1;
}

// ---- generator driver ---------------------------------------------------

// The emitters and the output buffer's writers are built into its loop.
[[gnu::flatten]] int CompileZorvelLang(programNode* program, const char* outputFileName) {
  indented = false;
  banner("Output File - ", outputFileName);
  banner("Zorvel Compiler Engine v1.0");
  FILE* out = openOutput(outputFileName);
  if (out == nullptr) {
    explainOpenFailure(outputFileName);
    fatal("Unable to open output file");
  }
  // One write per block, as for the token file.
  setvbuf(out, nullptr, _IONBF, 0);
  outputBuffer writer = {out, outputBlock, sizeof outputBlock, 0};
  writeProgramPrologue(writer);
  writeVars(writer);
  // A failed write ends the generation: what follows would be lost too.
  for (programNode* node = program; node != nullptr && !writer.failed;) {
    // Taken first: a written node is released.
    programNode* next = node->next;
    if (!compileStatement(node, writer)) {
      observeStatementFailed(node);
      error("Compiler Error");
      // What was written takes the output's place, as the process exit
      // would leave it.
      flushOutput(writer);
      if (closeOutput(out, writer))
        finishOutput(outputFileName);
      else
        abandonOutput();
      return 0;
    }
    node = next;
  }
  if (!writer.failed) {
    writeFunctions(writer);
    writeConst(writer);
    writeProgramEpilogue(writer);
    flushOutput(writer);
  }
  if (!closeOutput(out, writer) || !finishOutput(outputFileName)) {
    abandonOutput();
    error("Unable to write output file");
    return 0;
  }
  return 1;
}

void discardOutput() {
  if (!pending) return;
  unlink(temporaryName);
  pending = 0;
}

void writeNode(const programNode* node) {
  if (node == nullptr) {
    printf("P is NULL!!\n");
    return;
  }
  printf("P->StatementType = %d\n", node->statementType);
  printf("P->Text = %s\n", node->text != nullptr ? node->text : "(null)");
  printf("P->X = %d\nP->Y = %d\n", static_cast<int>(node->x), node->y);
  printf("P->next %p\n\n", static_cast<void*>(node->next));
}

void resetGenerator() {
  abandonOutput();
  indented = false;
  constListHead = nullptr;
  constListEnd = &constListHead;
  hexBuffer[0] = '\0';
}

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}
