// The generator: walks the statement list and writes "complr.out", the Z80
// assembly text of a TI-85 program: a header, the variable section heading,
// the lines of every statement, the wait-for-key routine, the string
// constant area and the end directive. It keeps the indentation flag and the
// pool of nputs strings; each node is released once its lines are written.
//
// Every instruction line is followed by newLine, which also writes the five
// blanks that indent the next line while indent is set; so indentation is
// decided at the end of the line before.
//
// The lines are gathered in an outputBuffer and reach the stream in blocks: a
// stdio call per piece of a line would cost more than the bytes themselves.
#include <cstring>

#include "records.h"

// Ends the current line; while indent is set, also begins the next one with
// five blanks.
void newLine(FILE* out);

namespace {

// Output text gathered in a block and handed to the stream when the block is
// full and on flushOutput. The stream's error state still tells whether any
// of it failed to be written.
struct outputBuffer {
  FILE* out;
  char* data;
  size_t size;
  size_t used;
};

void flushOutput(outputBuffer& out) {
  if (out.used != 0) fwrite(out.data, 1, out.used, out.out);
  out.used = 0;
}

// Room for length more characters (at most a block), for written to take.
char* room(outputBuffer& out, size_t length) {
  if (length > out.size - out.used) flushOutput(out);
  return out.data + out.used;
}

void written(outputBuffer& out, size_t length) { out.used += length; }

void put(outputBuffer& out, const char* text, size_t length) {
  if (length > out.size - out.used) {
    flushOutput(out);
    if (length > out.size) {
      fwrite(text, 1, length, out.out);
      return;
    }
  }
  memcpy(out.data + out.used, text, length);
  out.used += length;
}

void put(outputBuffer& out, const char* text) { put(out, text, strlen(text)); }

// A string literal, whose length is known where it is written.
template <size_t size>
void literal(outputBuffer& out, const char (&text)[size]) {
  memcpy(room(out, size - 1), text, size - 1);
  written(out, size - 1);
}

void putDecimal(outputBuffer& out, int32_t value) {
  constexpr size_t longest = 11;  // "-2147483648"
  written(out, static_cast<size_t>(formatDecimal(value, room(out, longest))));
}

// Runs emit on a block of its own, whose text reaches the stream before
// this returns: the named operations that take a stream write through it.
template <typename Emit>
int writeThrough(FILE* stream, Emit emit) {
  char block[512];
  outputBuffer out = {stream, block, sizeof block, 0};
  int result = emit(out);
  flushOutput(out);
  return result;
}

// One string constant: the nputs node's label number and its quoted text.
struct nameList {
  int32_t value;
  const char* name;
  nameList* next;
};

// Set between one main statement and the next: statement lines are indented.
int indent = 0;
// The string constant pool, in the order the nputs statements came.
nameList* constListHead = nullptr;
nameList* constList = nullptr;
// The block in which the output file's text is gathered.
char outputBlock[streamBufferSize];
// The result of hexString: four digits and the terminator.
char hexBuffer[5];

const char* const copyrightText = "Copyright (C) 2026 The Zorvel authors";

// The line break and the indentation are written whole; only as much as
// indent asks for is kept.
void newLine(outputBuffer& out) {
  memcpy(room(out, 6), "\n     ", 6);
  written(out, indent ? 6 : 1);
}

// An instruction line: its text, then the line break and what indents the next.
template <size_t size>
void line(outputBuffer& out, const char (&text)[size]) {
  literal(out, text);
  newLine(out);
}

// Instruction lines, each ended by newLine, made ready in both forms, so
// that a statement's fixed lines are written at once: in the indented form
// every line break is followed by the five blanks.
struct preparedLines {
  char text[2][128];
  size_t length[2];
};

constexpr preparedLines prepare(const char* lines) {
  preparedLines prepared = {};
  for (int indented = 0; indented < 2; ++indented) {
    size_t at = 0;
    for (const char* c = lines; *c != '\0'; ++c) {
      prepared.text[indented][at++] = *c;
      if (*c == '\n' && indented != 0)
        for (int blank = 0; blank < 5; ++blank) prepared.text[indented][at++] = ' ';
    }
    prepared.length[indented] = at;
  }
  return prepared;
}

void put(outputBuffer& out, const preparedLines& lines) {
  int form = indent != 0 ? 1 : 0;
  // Bounded by the array, which prepare never overfills.
  size_t length =
      lines.length[form] < sizeof lines.text[form] ? lines.length[form] : sizeof lines.text[form];
  put(out, lines.text[form], length);
}

constexpr preparedLines clrscrLines = prepare("ROM_CALL(CLEARLCD)\n");
// What follows the label number of an nputs statement.
constexpr preparedLines nputsLines =
    prepare("\nld hl,(PROGRAM_ADDR)\nadd hl,de\nROM_CALL(D_ZT_STR)\n");
// What follows the cursor word of a gotoxy statement.
constexpr preparedLines gotoxyLines = prepare("\nld (CURSOR_ROW),hl\n");
constexpr preparedLines blackOnWhiteLines = prepare("res 3,(IY+05)\n");
constexpr preparedLines whiteOnBlackLines = prepare("set 3,(IY+05)\n");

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

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

bool isCursorCoordinate(int32_t value) { return value >= 0 && value <= 255; }

// Closes the output; false when any of it could not be written.
bool closeOutput(FILE* out) {
  bool written = !ferror(out);
  return fclose(out) == 0 && written;
}

// ---- statement emitters ---------------------------------------------------
// A failing statement writes nothing.

int emitMain(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  literal(out, "; Main Program\n\n.org 0\n.db ");
  put(out, node->text);
  literal(out, ",0\n");
  indent = !indent;
  newLine(out);
  return 1;
}

int emitClrscr(const programNode* node, outputBuffer& out) {
  if (node->statementType != clrscrStatement) return 0;
  put(out, clrscrLines);
  return 1;
}

int emitNputs(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  makeConst(node);
  literal(out, "ld de,LB");
  putDecimal(out, node->x);
  put(out, nputsLines);
  return 1;
}

// The cursor word holds x in its high byte and y in its low byte; a
// coordinate outside a byte cannot be placed and fails the statement.
int emitGotoxy(const programNode* node, outputBuffer& out) {
  if (node == nullptr) return 0;
  if (!isCursorCoordinate(node->x) || !isCursorCoordinate(node->y)) {
    error("Cursor position out of range");
    return 0;
  }
  literal(out, "ld hl,$");
  put(out, hexString(node->x, node->y), 4);
  put(out, gotoxyLines);
  return 1;
}

int emitSetText(const programNode* node, outputBuffer& out) {
  if (equalsIgnoringCase(node->text, "B_ON_W")) {
    put(out, blackOnWhiteLines);
    return 1;
  }
  if (equalsIgnoringCase(node->text, "W_ON_B")) {
    put(out, whiteOnBlackLines);
    return 1;
  }
  error("Incorrect Paramater in call to SetTextStyle");
  return 0;
}

int emitStatement(const programNode* node, outputBuffer& out) {
  switch (node->statementType) {
    case mainStatement: return emitMain(node, out);
    case clrscrStatement: return emitClrscr(node, out);
    case nputsStatement: return emitNputs(node, out);
    case gotoxyStatement: return emitGotoxy(node, out);
    case settextstyleStatement: return emitSetText(node, out);
    default: return 0;
  }
}

int emitConst(outputBuffer& out) {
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

}  // namespace

void newLine(FILE* out) {
  writeThrough(out, [](outputBuffer& buffer) {
    newLine(buffer);
    return 1;
  });
}

// Each statement's lines go to the stream before it returns.
int compileMainStmt(const programNode* node, FILE* out) {
  return writeThrough(out, [node](outputBuffer& buffer) { return emitMain(node, buffer); });
}

int compileClrscrStmt(const programNode* node, FILE* out) {
  return writeThrough(out, [node](outputBuffer& buffer) { return emitClrscr(node, buffer); });
}

int compileNputsStmt(const programNode* node, FILE* out) {
  return writeThrough(out, [node](outputBuffer& buffer) { return emitNputs(node, buffer); });
}

int compileGotoxyStmt(const programNode* node, FILE* out) {
  return writeThrough(out, [node](outputBuffer& buffer) { return emitGotoxy(node, buffer); });
}

int compileSetTextStmt(const programNode* node, FILE* out) {
  return writeThrough(out, [node](outputBuffer& buffer) { return emitSetText(node, buffer); });
}

// Two zero-padded lower-case hex digits for x, then two for y. Only the low
// byte of each is used, so the buffer can never overflow.
const char* hexString(int x, int y) {
  static const char digits[] = "0123456789abcdef";
  unsigned ux = static_cast<unsigned>(x) & 0xffu;
  unsigned uy = static_cast<unsigned>(y) & 0xffu;
  hexBuffer[0] = digits[ux >> 4];
  hexBuffer[1] = digits[ux & 0xfu];
  hexBuffer[2] = digits[uy >> 4];
  hexBuffer[3] = digits[uy & 0xfu];
  hexBuffer[4] = '\0';
  return hexBuffer;
}

// ---- string constant pool -----------------------------------------------

int makeConst(const programNode* node) {
  auto* entry = reinterpret_cast<nameList*>(getmem(sizeof(nameList)));
  entry->name = node->text;
  entry->value = node->x;
  entry->next = nullptr;
  if (constList == nullptr)
    constListHead = entry;
  else
    constList->next = entry;
  constList = entry;
  return 1;
}

int writeConst(FILE* out) { return writeThrough(out, emitConst); }

// ---- generator driver ---------------------------------------------------

int CompileZorvelLang(programNode* program, const char* outputFileName) {
  indent = 0;
  printf("Output File - %s\n", outputFileName);
  printf("Zorvel Compiler Engine v1.0\n");
  FILE* out = fopen(outputFileName, "w");
  if (out == nullptr) fatal("Unable to open output file");
  outputBuffer writer = {out, outputBlock, sizeof outputBlock, 0};
  writeProgramPrologue(writer);
  writeVars(writer);
  for (programNode* node = program; node != nullptr;) {
    if (!emitStatement(node, writer)) {
      error("Compiler Error");
      // What was written stays on disk, as the process exit would leave it.
      flushOutput(writer);
      fclose(out);
      return 0;
    }
    programNode* next = node->next;
    releaseMem(node, sizeof(programNode));
    node = next;
  }
  writeFunctions(writer);
  emitConst(writer);
  writeProgramEpilogue(writer);
  flushOutput(writer);
  if (!closeOutput(out)) {
    error("Unable to write output file");
    return 0;
  }
  return 1;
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
  indent = 0;
  constListHead = nullptr;
  constList = nullptr;
  hexBuffer[0] = '\0';
}
