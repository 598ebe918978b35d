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
#include <utility>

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

// What newLine keeps of what it writes: the line break, and between one
// main statement and the next, where statement lines are indented, also the
// five blanks. Held as a length, so that newLine needs no test.
size_t lineBreakLength = 1;
// The string constant pool, in the order the nputs statements came, and
// the link that takes the next entry: the head's, then the last entry's.
nameList* constListHead = nullptr;
nameList** constListEnd = &constListHead;
// A label number's text, kept so that the next label, which mostly lies in
// the same hundred (labels are record numbers and rise by a few from one
// nputs statement to the next), is written by changing its last two digits.
// hundred is the value less its last two digits, or noHundred while no
// label, or one below 100 or negative, is held.
struct labelText {
  int64_t hundred;
  size_t length;
  char digits[16];
};
// No int32_t value lies within a hundred above it.
constexpr int64_t noHundred = int64_t{1} << 40;
// The room a label takes: its text is stored whole.
constexpr size_t labelRoom = sizeof labelText::digits;
static_assert(labelRoom >= decimalRoom, "a label's text holds every decimal");

// The label of the last nputs statement written.
labelText nputsLabel = {noHundred, 0, {}};
// The block in which the output file's text is gathered.
char outputBlock[streamBufferSize];
// The result of hexString: four digits, then a terminator that nothing
// overwrites.
char hexBuffer[5];

// What newLine keeps while statements are indented: the line break and the
// next line's five blanks.
constexpr size_t indentedLineBreak = 6;
// The room newLine takes: it stores a whole word, and what it does not keep
// of it is covered by the next text or left behind the output.
constexpr size_t lineBreakRoom = 8;

// An instruction line: its text, then the line break and what indents the
// next, into room reserved for them.
template <size_t size>
void line(outputBuffer& out, const char (&text)[size]) {
  literal(out, text);
  newLine(out);
}

// The room of an instruction line of that text.
template <size_t size>
constexpr size_t lineRoom(const char (&text)[size]) {
  return roomFor(text) + lineBreakRoom;
}

int writeProgramPrologue(outputBuffer& out) {
  reserve(out, roomFor("; Compiled with Zorvel\n; "));
  literal(out, "; Compiled with Zorvel\n; ");
  put(out, copyrightText);
  reserve(out, roomFor("\n\n#include \"ti-85.h\"\n\n"));
  literal(out, "\n\n#include \"ti-85.h\"\n\n");
  return 1;
}

int writeVars(outputBuffer& out) {
  reserve(out, roomFor("; Variable section\n\n"));
  literal(out, "; Variable section\n\n");
  return 1;
}

// Nothing calls LibWaitKey: the program runs into it after its last
// statement and returns once GET_KEY has given $09.
int writeFunctions(outputBuffer& out) {
  reserve(out, roomFor("\n\nLibWaitKey:") + lineBreakRoom + lineRoom("call GET_KEY") +
                   lineRoom("cp $09") + lineRoom("jr nz,LibWaitKey") + lineRoom("ret"));
  literal(out, "\n\nLibWaitKey:");
  newLine(out);
  line(out, "call GET_KEY");
  line(out, "cp $09");
  line(out, "jr nz,LibWaitKey");
  line(out, "ret");
  return 1;
}

int writeProgramEpilogue(outputBuffer& out) {
  reserve(out, roomFor("\n.end\n"));
  literal(out, "\n.end\n");
  return 1;
}

// Whether c is the character of a name written in capitals, ignoring its
// case: a letter stands for itself in either case, any other character only
// for itself. Only 'X' and 'x' become 'x' when 0x20 is added in.
constexpr bool sameIgnoringCase(char c, char capital) {
  return capital >= 'A' && capital <= 'Z' ? (c | 0x20) == (capital | 0x20) : c == capital;
}

// Whether text is name, ignoring the case of its letters: one test per
// character, written out for every place of the name, so that no loop is
// left to the compiler; the tests stop at the first difference, the text's
// terminator among them, so nothing behind the text is read.
template <size_t size, size_t... place>
bool equalsIgnoringCase(const char* text, const char (&name)[size], std::index_sequence<place...>) {
  return (sameIgnoringCase(text[place], name[place]) && ...) && text[size - 1] == '\0';
}

template <size_t size>
bool equalsIgnoringCase(const char* text, const char (&name)[size]) {
  return equalsIgnoringCase(text, name, std::make_index_sequence<size - 1>());
}

bool isCursorCoordinate(int32_t value) { return value >= 0 && value <= maxCursorCoordinate; }

// Adds one to the hundreds of the label's text; false when they are all
// nines, so that the text grows by a digit.
bool carryIntoHundreds(labelText& label) {
  for (size_t place = label.length - 2; place-- > 0;) {
    if (label.digits[place] != '9') {
      ++label.digits[place];
      return true;
    }
    label.digits[place] = '0';
  }
  return false;
}

// A label outside the hundred of the one before: one in the next hundred,
// most of them, has the hundreds of the text carried on; any other is
// formatted whole. One from 100 on has its last two digits to change for
// the next.
[[gnu::noinline]] void formatLabel(labelText& label, int32_t value) {
  const int64_t step = int64_t{value} - label.hundred;
  if (step >= 100 && step < 200 && carryIntoHundreds(label)) {
    label.hundred += 100;
    twoDigits(static_cast<uint32_t>(step - 100), label.digits + label.length - 2);
    return;
  }
  label.length = static_cast<size_t>(formatDecimal(value, label.digits));
  label.hundred = value >= 100 ? int64_t{value} - value % 100 : noHundred;
}

// A label number in decimal, into room reserved for labelRoom characters.
void putLabel(outputBuffer& out, labelText& label, int32_t value) {
  // Below the hundred the difference wraps to a large unsigned value.
  auto lastTwo = static_cast<uint64_t>(int64_t{value} - label.hundred);
  if (lastTwo < 100u)
    twoDigits(static_cast<uint32_t>(lastTwo), label.digits + label.length - 2);
  else
    formatLabel(label, value);
  memcpy(out.data + out.used, label.digits, labelRoom);
  written(out, label.length);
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

// The mode fopen would give a new file; mkstemp's is 0600.
mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

// The line break and the indentation are written as one word; only as much
// as the indentation asks for is kept.
void newLine(outputBuffer& out) {
  memcpy(out.data + out.used, "\n       ", lineBreakRoom);
  written(out, lineBreakLength);
}

// ---- statement emitters ---------------------------------------------------
// A failing statement writes nothing. Each emitter reserves the room of its
// fixed text at once; newLine and the literals then write without a test.

int compileMainStmt(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  reserve(out, roomFor("; Main Program\n\n.org 0\n.db "));
  literal(out, "; Main Program\n\n.org 0\n.db ");
  put(out, node->text);
  reserve(out, roomFor(",0\n") + lineBreakRoom);
  literal(out, ",0\n");
  lineBreakLength = lineBreakLength == 1 ? indentedLineBreak : 1;
  newLine(out);
  return 1;
}

int compileClrscrStmt(const programNode* node, outputBuffer& out) {
  if (node->statementType != clrscrStatement) return 0;
  reserve(out, lineRoom("ROM_CALL(CLEARLCD)"));
  line(out, "ROM_CALL(CLEARLCD)");
  return 1;
}

int compileNputsStmt(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  makeConst(node);
  reserve(out, roomFor("ld de,LB") + labelRoom + lineBreakRoom + lineRoom("ld hl,(PROGRAM_ADDR)") +
                   lineRoom("add hl,de") + lineRoom("ROM_CALL(D_ZT_STR)"));
  literal(out, "ld de,LB");
  putLabel(out, nputsLabel, node->x);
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
  constexpr size_t hexDigits = 4;
  reserve(out, roomFor("ld hl,$") + hexDigits + lineBreakRoom + lineRoom("ld (CURSOR_ROW),hl"));
  literal(out, "ld hl,$");
  memcpy(out.data + out.used, hexString(node->x, node->y), hexDigits);
  written(out, hexDigits);
  newLine(out);
  line(out, "ld (CURSOR_ROW),hl");
  return 1;
}

int compileSetTextStmt(const programNode* node, outputBuffer& out) {
  if (equalsIgnoringCase(node->text, "B_ON_W")) {
    reserve(out, lineRoom("res 3,(IY+05)"));
    line(out, "res 3,(IY+05)");
    return 1;
  }
  if (equalsIgnoringCase(node->text, "W_ON_B")) {
    reserve(out, lineRoom("set 3,(IY+05)"));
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

// The statements that place and write text come most often: they are
// tested for first, one comparison each, rather than through a table of
// jumps, which costs more than two of them.
int compileStatement(programNode* node, outputBuffer& out) {
  const int16_t type = node->statementType;
  if (type == nputsStatement) return releasedOnceWritten(compileNputsStmt(node, out), node);
  if (type == gotoxyStatement) return releasedOnceWritten(compileGotoxyStmt(node, out), node);
  if (type == clrscrStatement) return releasedOnceWritten(compileClrscrStmt(node, out), node);
  if (type == settextstyleStatement)
    return releasedOnceWritten(compileSetTextStmt(node, out), node);
  if (type == mainStatement) return releasedOnceWritten(compileMainStmt(node, out), node);
  return 0;  // no such statement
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
// The end of each constant and the label of the next are fixed text, so one
// reservation covers both. The labels come in the order of the nputs lines,
// so each follows the one before as it did there.
int writeConst(outputBuffer& out) {
  constexpr size_t labelLineRoom = roomFor("LB") + labelRoom + roomFor(":\n     .db ");
  labelText label = {noHundred, 0, {}};
  reserve(out, roomFor("\n\n; Constant area\n\n") + labelLineRoom);
  literal(out, "\n\n; Constant area\n\n");
  for (const nameList* entry = constListHead; entry != nullptr; entry = entry->next) {
    literal(out, "LB");
    putLabel(out, label, entry->value);
    literal(out, ":\n     .db ");
    put(out, entry->name);
    reserve(out, roomFor(",0\n") + labelLineRoom);
    literal(out, ",0\n");
  }
  return 1;
}

// ---- generator driver ---------------------------------------------------

// The emitters and the output buffer's writers are built into its loop.
[[gnu::flatten]] int CompileZorvelLang(programNode* program, const char* outputFileName) {
  lineBreakLength = 1;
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
  lineBreakLength = 1;
  nputsLabel = {noHundred, 0, {}};
  constListHead = nullptr;
  constListEnd = &constListHead;
  hexBuffer[0] = '\0';
}
