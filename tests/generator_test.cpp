// The emitters, the constant pool, the generator driver and the decimal
// formatting, on nodes built by hand.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io.h"
#include "records.h"
#include "support.h"

void newLine(outputBuffer& out);

namespace {

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDriver();
    resetGenerator();
  }
  void TearDown() override { resetDriver(); }

  programNode* node(int16_t type, int32_t x = 0, int16_t y = 0, const char* text = nullptr) {
    auto* n = reinterpret_cast<programNode*>(getmem(sizeof(programNode)));
    n->statementType = type;
    n->x = x;
    n->y = y;
    n->text = allocateString(text);
    n->next = nullptr;
    return n;
  }

  // Each label in an nputs line, then all of them in the constant area, as
  // printf's %d writes them.
  void expectLabelsAsPrintf(const std::vector<int32_t>& labels);

  programNode* list(std::vector<programNode*> nodes) {
    for (size_t i = 1; i < nodes.size(); ++i) nodes[i - 1]->next = nodes[i];
    return nodes.empty() ? nullptr : nodes[0];
  }

  // Runs the generator on a list; returns the file it wrote and, through
  // console, what it printed.
  std::string compile(programNode* head, int expected, std::string* console = nullptr) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(expected, CompileZorvelLang(head, "complr.out"));
    std::string printed = testing::internal::GetCapturedStdout();
    if (console != nullptr) *console = printed;
    return test::readFile("complr.out");
  }

  test::InScratchDir scratch;
};

const char* const header =
    "; Compiled with Zorvel\n; Copyright (C) 2026 The Zorvel authors\n\n"
    "#include \"ti-85.h\"\n\n; Variable section\n\n";

// What one emitter writes through an output buffer into a memory stream.
template <typename Emit>
std::string emitted(Emit emit, int* result = nullptr) {
  int r = 0;
  std::string text = test::throughOutputBuffer([&](outputBuffer& out) { r = emit(out); });
  if (result != nullptr) *result = r;
  return text;
}

TEST_F(GeneratorTest, GotoxyWritesTheCursorWord) {
  struct Case {
    int32_t x;
    int16_t y;
    const char* lines;
  } cases[] = {
      {1, 2, "ld hl,$0102\nld (CURSOR_ROW),hl\n"},
      {16, 255, "ld hl,$10ff\nld (CURSOR_ROW),hl\n"},
      {10, 11, "ld hl,$0a0b\nld (CURSOR_ROW),hl\n"},
      {0, 0, "ld hl,$0000\nld (CURSOR_ROW),hl\n"},
  };
  for (const Case& c : cases) {
    programNode* n = node(gotoxyStatement, c.x, c.y);
    EXPECT_EQ(c.lines, emitted([&](outputBuffer& out) { return compileGotoxyStmt(n, out); }));
  }
}

TEST_F(GeneratorTest, GotoxyOutsideAByteFailsTheStatement) {
  const int32_t xs[] = {256, -1, 0, 0, 70000};
  const int16_t ys[] = {0, 0, 256, -32768, 5};
  for (size_t i = 0; i < sizeof xs / sizeof xs[0]; ++i) {
    programNode* n = node(gotoxyStatement, xs[i], ys[i]);
    int result = 1;
    testing::internal::CaptureStdout();
    std::string text =
        emitted([&](outputBuffer& out) { return compileGotoxyStmt(n, out); }, &result);
    EXPECT_EQ("Error: Cursor position out of range\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, result);
    EXPECT_EQ("", text);
  }
}

TEST_F(GeneratorTest, HexStringMatchesPrintfForEveryCoordinatePair) {
  for (int x = 0; x <= 255; ++x) {
    for (int y = 0; y <= 255; ++y) {
      char expected[16];
      snprintf(expected, sizeof expected, "%2x%2x", static_cast<unsigned>(x),
               static_cast<unsigned>(y));
      for (char* c = expected; *c != '\0'; ++c)
        if (*c == ' ') *c = '0';
      ASSERT_STREQ(expected, hexString(x, y)) << x << "," << y;
    }
  }
}

TEST_F(GeneratorTest, SetTextStyleNamesIgnoreCase) {
  struct Case {
    const char* text;
    const char* lines;
    int result;
  } cases[] = {
      {"b_on_w", "res 3,(IY+05)\n", 1},
      {"B_On_W", "res 3,(IY+05)\n", 1},
      {"B_ON_W", "res 3,(IY+05)\n", 1},
      {"w_on_b", "set 3,(IY+05)\n", 1},
      {"W_ON_B", "set 3,(IY+05)\n", 1},
      {"B_ON_WHITE", "", 0},
      {"B_ON", "", 0},
      {"W_ON_BLACK", "", 0},
      {"W_O", "", 0},
      // Only letters match in either case: '_' | 0x20 is DEL, '@' | 0x20 is '`'.
      {"B\x7fON_W", "", 0},
      {"B_ON\x7fW", "", 0},
      {"W_ON_\"", "", 0},
      {"`_ON_W", "", 0},
      {"B_ON_W_", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    programNode* n = node(settextstyleStatement, 0, 0, c.text);
    int result = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.lines,
              emitted([&](outputBuffer& out) { return compileSetTextStmt(n, out); }, &result))
        << c.text;
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.result, result) << c.text;
    EXPECT_EQ(c.result ? "" : "Error: Incorrect Paramater in call to SetTextStyle\n", console);
  }
}

TEST_F(GeneratorTest, EmittersRefuseNodesTheyCannotWrite) {
  int result = 1;
  EXPECT_EQ("", emitted([](outputBuffer& out) { return compileMainStmt(nullptr, out); }, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ("", emitted([](outputBuffer& out) { return compileNputsStmt(nullptr, out); }, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ("",
            emitted([](outputBuffer& out) { return compileGotoxyStmt(nullptr, out); }, &result));
  EXPECT_EQ(0, result);
  programNode* n = node(nputsStatement, 3, 0, "\"x\"");
  EXPECT_EQ("", emitted([&](outputBuffer& out) { return compileClrscrStmt(n, out); }, &result));
  EXPECT_EQ(0, result);
  // The refused nputs added no constant.
  EXPECT_EQ("\n\n; Constant area\n\n", emitted([](outputBuffer& out) { return writeConst(out); }));
}

TEST_F(GeneratorTest, ConstantPoolKeepsEveryEntryInOrder) {
  EXPECT_EQ("\n\n; Constant area\n\n", emitted([](outputBuffer& out) { return writeConst(out); }));
  makeConst(node(nputsStatement, 20, 0, "\"BYE\""));
  makeConst(node(nputsStatement, 12, 0, "\"HELLO\""));
  makeConst(node(nputsStatement, 30, 0, "\"HELLO\""));
  makeConst(node(nputsStatement, 40, 0, "\"a b, c\""));
  EXPECT_EQ(
      "\n\n; Constant area\n\nLB20:\n     .db \"BYE\",0\nLB12:\n     .db \"HELLO\",0\n"
      "LB30:\n     .db \"HELLO\",0\nLB40:\n     .db \"a b, c\",0\n",
      emitted([](outputBuffer& out) { return writeConst(out); }));
}

void GeneratorTest::expectLabelsAsPrintf(const std::vector<int32_t>& labels) {
  std::string constants = "\n\n; Constant area\n\n";
  for (int32_t label : labels) {
    char number[16];
    snprintf(number, sizeof number, "%d", label);
    programNode* n = node(nputsStatement, label, 0, "\"s\"");
    EXPECT_EQ(std::string("ld de,LB") + number +
                  "\nld hl,(PROGRAM_ADDR)\nadd hl,de\nROM_CALL(D_ZT_STR)\n",
              emitted([&](outputBuffer& out) { return compileNputsStmt(n, out); }))
        << label;
    constants += std::string("LB") + number + ":\n     .db \"s\",0\n";
  }
  EXPECT_EQ(constants, emitted([](outputBuffer& out) { return writeConst(out); }));
}

// Label numbers of every length, at both ends of each, as printf's %d writes
// them: in the nputs line and again in the constant area.
TEST_F(GeneratorTest, LabelsOfEveryLengthMatchPrintf) {
  std::vector<int32_t> labels = {0, 2147483647, 2147483646};
  for (int64_t power = 10; power <= 1000000000; power *= 10) {
    labels.push_back(static_cast<int32_t>(power - 1));
    labels.push_back(static_cast<int32_t>(power));
  }
  expectLabelsAsPrintf(labels);
}

// A label is written by changing the last two digits of the one before while
// both lie in one hundred: runs that rise, fall, repeat and leave the
// hundred, its length or the sign, as printf's %d writes each label.
TEST_F(GeneratorTest, LabelsFollowingOneAnotherMatchPrintf) {
  const std::vector<int32_t> labels = {
      27,         30,         36,      99,      100,  101,        199,        200,
      200,        250,        205,     299,     1,    9,          10,         -5,
      105,        -105,       -101,    999,     1000, 1099,       1100,       5000,
      4999,       5001,       3538449, 3538452, 0,    2147483600, 2147483647, -2147483647 - 1,
      2147483599, 2147483647, 100,     1999,    2005, 99950,      100010,     109950,
      110001,     9999,       10100};
  expectLabelsAsPrintf(labels);
}

// Strings of every length a short copy takes and past it, up to one longer
// than the test's block: each is written whole, at every place the block's
// edge falls.
TEST_F(GeneratorTest, ConstantsOfEveryLengthAreWrittenWhole) {
  std::string expected = "\n\n; Constant area\n\n";
  for (size_t length = 2; length <= 140; ++length) {
    std::string text = "\"" + std::string(length - 2, static_cast<char>('a' + length % 26)) + "\"";
    makeConst(node(nputsStatement, static_cast<int32_t>(length), 0, text.c_str()));
    expected += "LB" + std::to_string(length) + ":\n     .db " + text + ",0\n";
  }
  EXPECT_EQ(expected, emitted([](outputBuffer& out) { return writeConst(out); }));
}

TEST_F(GeneratorTest, EmptyListStillWritesEverySection) {
  EXPECT_EQ(std::string(header) +
                "\n\nLibWaitKey:\ncall GET_KEY\ncp $09\njr nz,LibWaitKey\nret\n"
                "\n\n; Constant area\n\n\n.end\n",
            compile(nullptr, 1));
}

TEST_F(GeneratorTest, EmitterExampleLeavesFiveBlanksPending) {
  programNode* head = list({node(mainStatement, 0, 0, "\"DEMO\""), node(clrscrStatement),
                            node(gotoxyStatement, 1, 2), node(nputsStatement, 12, 0, "\"Hi\""),
                            node(settextstyleStatement, 0, 0, "W_ON_B")});
  std::string file = compile(head, 1);
  const std::string statements =
      "; Main Program\n\n.org 0\n.db \"DEMO\",0\n\n     ROM_CALL(CLEARLCD)\n"
      "     ld hl,$0102\n     ld (CURSOR_ROW),hl\n     ld de,LB12\n"
      "     ld hl,(PROGRAM_ADDR)\n     add hl,de\n     ROM_CALL(D_ZT_STR)\n"
      "     set 3,(IY+05)\n     ";
  EXPECT_EQ(std::string(header) + statements + "\n\nLibWaitKey:",
            file.substr(0, strlen(header) + statements.size() + 13));
}

TEST_F(GeneratorTest, FailingStatementStopsTheFileAfterItsPredecessors) {
  programNode* head =
      list({node(mainStatement, 0, 0, "\"A\""), node(clrscrStatement),
            node(settextstyleStatement, 0, 0, "B_ON_WHITE"), node(nputsStatement, 9, 0, "\"x\"")});
  std::string console;
  std::string file = compile(head, 0, &console);
  EXPECT_EQ(std::string(header) +
                "; Main Program\n\n.org 0\n.db \"A\",0\n\n     ROM_CALL(CLEARLCD)\n     ",
            file);
  EXPECT_EQ(
      "Output File - complr.out\nZorvel Compiler Engine v1.0\n"
      "Error: Incorrect Paramater in call to SetTextStyle\nError: Compiler Error\n",
      console);
  EXPECT_EQ(2, ErrorCount);
}

TEST_F(GeneratorTest, UnknownStatementTypeIsACompilerError) {
  std::string console;
  compile(list({node(clrscrStatement), node(9)}), 0, &console);
  EXPECT_NE(std::string::npos, console.find("Error: Compiler Error\n"));
}

TEST_F(GeneratorTest, NewLineIndentsOnlyWhileIndentIsSet) {
  EXPECT_EQ("\n", emitted([](outputBuffer& out) {
              newLine(out);
              return 1;
            }));
  programNode* title = node(mainStatement, 0, 0, "\"T\"");
  EXPECT_EQ("; Main Program\n\n.org 0\n.db \"T\",0\n\n     ",
            emitted([&](outputBuffer& out) { return compileMainStmt(title, out); }));
  EXPECT_EQ("\n     ", emitted([](outputBuffer& out) {
              newLine(out);
              return 1;
            }));
  // A second main turns indentation off again.
  EXPECT_EQ("; Main Program\n\n.org 0\n.db \"T\",0\n\n",
            emitted([&](outputBuffer& out) { return compileMainStmt(title, out); }));
}

TEST_F(GeneratorTest, WriteNodeDumpsOneNode) {
  programNode* next = node(clrscrStatement);
  programNode* n = node(gotoxyStatement, 3, 4);
  n->next = next;
  char pointer[32];
  snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(next));
  testing::internal::CaptureStdout();
  writeNode(n);
  writeNode(nullptr);
  EXPECT_EQ(std::string("P->StatementType = 3\nP->Text = (null)\nP->X = 3\nP->Y = 4\nP->next ") +
                pointer + "\n\nP is NULL!!\n",
            testing::internal::GetCapturedStdout());
}

// A file of several blocks: statements alternate so that line breaks and
// label numbers meet the block edge at many places, the title shifting
// everything after it by one character per run.
TEST_F(GeneratorTest, OutputOfSeveralBlocksIsWrittenWhole) {
  const std::string clrscrLines = "ROM_CALL(CLEARLCD)\n     ";
  for (int shift = 0; shift < 24; ++shift) {
    resetGenerator();
    std::string title = "\"" + std::string(static_cast<size_t>(shift), 't') + "\"";
    std::vector<programNode*> nodes = {node(mainStatement, 0, 0, title.c_str())};
    std::string expected =
        std::string(header) + "; Main Program\n\n.org 0\n.db " + title + ",0\n\n     ";
    std::string constants;
    for (int i = 1; expected.size() < 3 * streamBufferSize; ++i) {
      nodes.push_back(node(clrscrStatement));
      nodes.push_back(node(nputsStatement, i * 7, 0, "\"s\""));
      expected += clrscrLines + "ld de,LB" + std::to_string(i * 7) +
                  "\n     ld hl,(PROGRAM_ADDR)\n     add hl,de\n     ROM_CALL(D_ZT_STR)\n     ";
      constants += "LB" + std::to_string(i * 7) + ":\n     .db \"s\",0\n";
    }
    expected +=
        "\n\nLibWaitKey:\n     call GET_KEY\n     cp $09\n     jr nz,LibWaitKey\n     ret\n     "
        "\n\n; Constant area\n\n" +
        constants + "\n.end\n";
    std::string file = compile(list(nodes), 1);
    ASSERT_EQ(expected.size(), file.size()) << "shift " << shift;
    ASSERT_TRUE(expected == file) << "shift " << shift;
  }
}

TEST_F(GeneratorTest, EachGenerationStartsUnindented) {
  compile(list({node(mainStatement, 0, 0, "\"A\""), node(clrscrStatement)}), 1);
  std::string second = compile(list({node(clrscrStatement)}), 1);
  EXPECT_EQ(std::string(header) +
                "ROM_CALL(CLEARLCD)\n\n\nLibWaitKey:\ncall GET_KEY\ncp $09\njr nz,LibWaitKey\nret\n"
                "\n\n; Constant area\n\n\n.end\n",
            second);
}

// A failing generation leaves its bytes on disk at once and keeps no file
// open, so that nothing depends on the process exit to finish the file.
TEST_F(GeneratorTest, FailingGenerationClosesItsFile) {
  const int before = test::openDescriptors();
  programNode* head = list({node(clrscrStatement), node(settextstyleStatement, 0, 0, "X")});
  std::string console;
  std::string file = compile(head, 0, &console);
  EXPECT_EQ(before, test::openDescriptors());
  EXPECT_EQ(std::string(header) + "ROM_CALL(CLEARLCD)\n", file);
  compile(list({node(clrscrStatement)}), 1);
  EXPECT_EQ(before, test::openDescriptors());
}

TEST(PutDecimal, MatchesPrintf) {
  const int32_t values[] = {
      0, 1, -1, 9, 10, -10, 32767, -32768, 65535, 100000, 2147483647, -2147483647 - 1, 74999};
  for (int32_t value : values) {
    char expected[16];
    snprintf(expected, sizeof expected, "%d", value);
    EXPECT_EQ(expected,
              test::throughOutputBuffer([value](outputBuffer& out) { putDecimal(out, value); }));
  }
}

}  // namespace
