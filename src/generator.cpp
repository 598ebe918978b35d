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
// The lines are gathered in a lineWriter and reach the stream in blocks: a
// stdio call per piece of a line would cost more than the bytes themselves.
#include <cstring>

#include "records.h"

// Ends the current line; while indent is set, also begins the next one with
// five blanks.
void newLine(FILE* out);

namespace {

// Gathers output text in a block and hands it to the stream when the block
// is full, on flush and when it is destroyed. The stream's error state still
// tells whether any of it failed to be written.
class lineWriter {
 public:
  lineWriter(FILE* out, char* block, size_t size) : out_(out), data_(block), size_(size) {}
  ~lineWriter() { flush(); }
  lineWriter(const lineWriter&) = delete;
  lineWriter& operator=(const lineWriter&) = delete;

  // Room for length more characters (at most a block) at room(), for
  // written() to take.
  char* room(size_t length) {
    if (length > size_ - used_) flush();
    return data_ + used_;
  }
  void written(size_t length) { used_ += length; }

  void put(const char* text, size_t length) {
    if (length > size_ - used_) {
      flush();
      if (length > size_) {
        fwrite(text, 1, length, out_);
        return;
      }
    }
    memcpy(data_ + used_, text, length);
    used_ += length;
  }
  void put(const char* text) { put(text, strlen(text)); }
  // A string literal, whose length is known where it is written.
  template <size_t size>
  void literal(const char (&text)[size]) {
    memcpy(room(size - 1), text, size - 1);
    written(size - 1);
  }
  void putDecimal(int32_t value) {
    constexpr size_t longest = 11;  // "-2147483648"
    written(static_cast<size_t>(formatDecimal(value, room(longest))));
  }
  void flush() {
    if (used_ != 0) fwrite(data_, 1, used_, out_);
    used_ = 0;
  }

 private:
  FILE* out_;
  char* data_;
  size_t size_;
  size_t used_ = 0;
};

// A writer for the lines of one call, with a block on the stack.
struct callWriter {
  explicit callWriter(FILE* out) : writer(out, block, sizeof block) {}
  char block[512];
  lineWriter writer;
};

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
void newLine(lineWriter& out) {
  memcpy(out.room(6), "\n     ", 6);
  out.written(indent ? 6 : 1);
}

// An instruction line: its text, then the line break and what indents the next.
template <size_t size>
void line(lineWriter& out, const char (&text)[size]) {
  out.literal(text);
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

void put(lineWriter& out, const preparedLines& lines) {
  int form = indent != 0 ? 1 : 0;
  out.put(lines.text[form], lines.length[form]);
}

constexpr preparedLines clrscrLines = prepare("ROM_CALL(CLEARLCD)\n");
// What follows the label number of an nputs statement.
constexpr preparedLines nputsLines =
    prepare("\nld hl,(PROGRAM_ADDR)\nadd hl,de\nROM_CALL(D_ZT_STR)\n");
// What follows the cursor word of a gotoxy statement.
constexpr preparedLines gotoxyLines = prepare("\nld (CURSOR_ROW),hl\n");
constexpr preparedLines blackOnWhiteLines = prepare("res 3,(IY+05)\n");
constexpr preparedLines whiteOnBlackLines = prepare("set 3,(IY+05)\n");

int writeProgramPrologue(lineWriter& out) {
  out.literal("; Compiled with Zorvel\n; ");
  out.put(copyrightText);
  out.literal("\n\n#include \"ti-85.h\"\n\n");
  return 1;
}

int writeVars(lineWriter& out) {
  out.literal("; Variable section\n\n");
  return 1;
}

// Nothing calls LibWaitKey: the program runs into it after its last
// statement and returns once GET_KEY has given $09.
int writeFunctions(lineWriter& out) {
  out.literal("\n\nLibWaitKey:");
  newLine(out);
  line(out, "call GET_KEY");
  line(out, "cp $09");
  line(out, "jr nz,LibWaitKey");
  line(out, "ret");
  return 1;
}

int writeProgramEpilogue(lineWriter& out) {
  out.literal("\n.end\n");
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

int emitMain(const programNode* node, lineWriter& out) {
  if (node == nullptr) return 0;
  out.literal("; Main Program\n\n.org 0\n.db ");
  out.put(node->text);
  out.literal(",0\n");
  indent = !indent;
  newLine(out);
  return 1;
}

int emitClrscr(const programNode* node, lineWriter& out) {
  if (node->statementType != clrscrStatement) return 0;
  put(out, clrscrLines);
  return 1;
}

int emitNputs(const programNode* node, lineWriter& out) {
  if (node == nullptr) return 0;
  makeConst(node);
  out.literal("ld de,LB");
  out.putDecimal(node->x);
  put(out, nputsLines);
  return 1;
}

// The cursor word holds x in its high byte and y in its low byte; a
// coordinate outside a byte cannot be placed and fails the statement.
int emitGotoxy(const programNode* node, lineWriter& out) {
  if (node == nullptr) return 0;
  if (!isCursorCoordinate(node->x) || !isCursorCoordinate(node->y)) {
    error("Cursor position out of range");
    return 0;
  }
  out.literal("ld hl,$");
  out.put(hexString(node->x, node->y), 4);
  put(out, gotoxyLines);
  return 1;
}

int emitSetText(const programNode* node, lineWriter& out) {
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

int emitStatement(const programNode* node, lineWriter& out) {
  switch (node->statementType) {
    case mainStatement: return emitMain(node, out);
    case clrscrStatement: return emitClrscr(node, out);
    case nputsStatement: return emitNputs(node, out);
    case gotoxyStatement: return emitGotoxy(node, out);
    case settextstyleStatement: return emitSetText(node, out);
    default: return 0;
  }
}

int emitConst(lineWriter& out) {
  out.literal("\n\n; Constant area\n\n");
  for (const nameList* entry = constListHead; entry != nullptr; entry = entry->next) {
    out.literal("LB");
    out.putDecimal(entry->value);
    out.literal(":\n     .db ");
    out.put(entry->name);
    out.literal(",0\n");
  }
  return 1;
}

}  // namespace

void newLine(FILE* out) {
  callWriter call(out);
  newLine(call.writer);
}

// Each statement's lines go to the stream before it returns.
int compileMainStmt(const programNode* node, FILE* out) {
  callWriter call(out);
  return emitMain(node, call.writer);
}

int compileClrscrStmt(const programNode* node, FILE* out) {
  callWriter call(out);
  return emitClrscr(node, call.writer);
}

int compileNputsStmt(const programNode* node, FILE* out) {
  callWriter call(out);
  return emitNputs(node, call.writer);
}

int compileGotoxyStmt(const programNode* node, FILE* out) {
  callWriter call(out);
  return emitGotoxy(node, call.writer);
}

int compileSetTextStmt(const programNode* node, FILE* out) {
  callWriter call(out);
  return emitSetText(node, call.writer);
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

int writeConst(FILE* out) {
  callWriter call(out);
  return emitConst(call.writer);
}

// ---- generator driver ---------------------------------------------------

int CompileZorvelLang(programNode* program, const char* outputFileName) {
  indent = 0;
  printf("Output File - %s\n", outputFileName);
  printf("Zorvel Compiler Engine v1.0\n");
  FILE* out = fopen(outputFileName, "w");
  if (out == nullptr) fatal("Unable to open output file");
  lineWriter writer(out, outputBlock, sizeof outputBlock);
  writeProgramPrologue(writer);
  writeVars(writer);
  for (programNode* node = program; node != nullptr;) {
    if (!emitStatement(node, writer)) {
      error("Compiler Error");
      // What was written stays on disk, as the process exit would leave it.
      writer.flush();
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
  writer.flush();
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
