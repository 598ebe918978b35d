// ZorvelLang programs compiled by the real zorvel binary and run on the
// stand-in calculator: what each shows, where the cursor ends, how often it
// read a key; programs a calculator cannot start; and every example.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "emu_test_support.h"

namespace {

using emutest::cell;
using emutest::pictureOf;

emutest::programRun compileAndRun(const std::string& source,
                                  const emu::pipelineOptions& opts = emutest::options()) {
  return emutest::compileAndRun(ZORVEL_COMPILER, source, opts);
}

const char* const demo =
    "main(\"DEMO\")\nclrscr();\ngotoxy(3,4);\nnputs(\"Hello\");\n"
    "settextstyle(W_ON_B);\nnputs(\"World\");\n";

struct ProgramCase {
  const char* name;
  std::string source;
  std::vector<uint8_t> keys;
  std::vector<cell> cells;
  int cursorRow, cursorColumn;
  int keyReads;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class Program : public testing::TestWithParam<ProgramCase> {};

TEST_P(Program, showsWhatItSays) {
  const ProgramCase& c = GetParam();
  const emutest::programRun result = compileAndRun(c.source, emutest::options(c.keys));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, emu::runOutcome::returned) << result.run.fault;
  EXPECT_EQ(pictureOf(result.run.screen), pictureOf(c.cells)) << pictureOf(result.run.screen);
  EXPECT_EQ(result.run.cursorRow, c.cursorRow);
  EXPECT_EQ(result.run.cursorColumn, c.cursorColumn);
  EXPECT_EQ(result.run.keyReads, c.keyReads);
}

const std::vector<uint8_t> enter = {emu::enterKey};

INSTANTIATE_TEST_SUITE_P(
    CompiledProgram, Program,
    testing::Values(
        ProgramCase{"demo", demo, enter, {{4, 3, "Hello", false}, {4, 8, "World", true}}, 4, 13, 1},
        // Other keys first: the wait loop goes round until it reads $09.
        ProgramCase{"demoWaitsForEnter",
                    demo,
                    {0x01, 0x02, 0x36, 0x09},
                    {{4, 3, "Hello", false}, {4, 8, "World", true}},
                    4,
                    13,
                    4},
        ProgramCase{
            "cornersWithSeveralNputs",
            "main(\"C\")\ngotoxy(0,0);\nnputs(\"A\");\ngotoxy(20,0);\nnputs(\"B\");\n"
            "gotoxy(0,7);\nnputs(\"C\");\ngotoxy(20,7);\nnputs(\"D\");\n",
            enter,
            {{0, 0, "A", false}, {0, 20, "B", false}, {7, 0, "C", false}, {7, 20, "D", false}},
            8,
            0,
            1},
        ProgramCase{"textWrapsAtTheRightEdge",
                    "main(\"W\")\ngotoxy(18,2);\nnputs(\"abcde\");\n",
                    enter,
                    {{2, 18, "abc", false}, {3, 0, "de", false}},
                    3,
                    2,
                    1},
        ProgramCase{"nputsFollowsOnFromTheCursor",
                    "main(\"N\")\nnputs(\"one\");\nnputs(\"two\");\ngotoxy(1,1);\nnputs(\"x\");\n",
                    enter,
                    {{0, 0, "onetwo", false}, {1, 1, "x", false}},
                    1,
                    2,
                    1},
        // clrscr clears the text, not the cursor.
        ProgramCase{"clrscrAfterText",
                    "main(\"K\")\ngotoxy(2,5);\nnputs(\"Gone\");\nclrscr();\nnputs(\"Kept\");\n",
                    enter,
                    {{5, 6, "Kept", false}},
                    5,
                    10,
                    1},
        ProgramCase{"normalAfterInverse",
                    "main(\"S\")\nsettextstyle(W_ON_B);\nnputs(\"Inv\");\n"
                    "settextstyle(B_ON_W);\nnputs(\"Norm\");\n",
                    enter,
                    {{0, 0, "Inv", true}, {0, 3, "Norm", false}},
                    0,
                    7,
                    1},
        ProgramCase{"inverseLastsUntilReset",
                    "main(\"I\")\nsettextstyle(W_ON_B);\nnputs(\"a\");\nclrscr();\n"
                    "gotoxy(0,1);\nnputs(\"b\");\n",
                    enter,
                    {{1, 0, "b", true}},
                    1,
                    1,
                    1},
        ProgramCase{"onlyMain", "main(\"E\")\n", enter, {}, 0, 0, 1}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

TEST(CompiledProgram, programWithoutEnterNeverReturns) {
  const emutest::programRun result = compileAndRun(demo, emutest::options({0x01}, 20000));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, emu::runOutcome::budgetExhausted);
  EXPECT_EQ(result.run.instructions, 20000u);
}

struct UnrunnableProgram {
  const char* name;
  std::string source;
  std::string reason;
};

void PrintTo(const UnrunnableProgram& c, std::ostream* out) { *out << c.name; }

class NotRunnableProgram : public testing::TestWithParam<UnrunnableProgram> {};

TEST_P(NotRunnableProgram, isReportedInsteadOfRun) {
  const emutest::programRun result = compileAndRun(GetParam().source);
  EXPECT_EQ(result.verdict, emu::pipelineVerdict::notRunnable) << result.message;
  EXPECT_NE(result.message.find(GetParam().reason), std::string::npos) << result.message;
}

INSTANTIATE_TEST_SUITE_P(
    CompiledProgram, NotRunnableProgram,
    testing::Values(
        UnrunnableProgram{"withoutMain", "clrscr();\nnputs(\"x\");\n", "no main statement"},
        UnrunnableProgram{"twoMains", "main(\"A\")\nclrscr();\nmain(\"B\")\nclrscr();\n",
                          "2 main statements"},
        UnrunnableProgram{"mainNotFirst", "clrscr();\nmain(\"T\")\nclrscr();\n",
                          "does not start with main"}),
    [](const testing::TestParamInfo<UnrunnableProgram>& info) { return info.param.name; });

TEST(CompiledProgram, compilerErrorsAreReported) {
  const emutest::programRun result = compileAndRun("main(\"A\")\ngotoxy(256,0);\n");
  EXPECT_EQ(result.verdict, emu::pipelineVerdict::compileFailed);
  EXPECT_NE(result.message.find("Cursor position out of range"), std::string::npos)
      << result.message;
}

// zorvel, then zorvel-preview on the file named, as a user runs them one
// after the other in one directory.
struct Session {
  const char* name;
  std::string source;
  std::string previewed;
  int exitStatus;
  std::string message;  // part of what zorvel-preview says
};

void PrintTo(const Session& c, std::ostream* out) { *out << c.name; }

class CompileThenPreview : public testing::TestWithParam<Session> {};

TEST_P(CompileThenPreview, says) {
  const Session& c = GetParam();
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("program.zv"), c.source));
  proc::runProcess({ZORVEL_COMPILER, "program.zv"}, dir.path());
  const proc::processResult preview = proc::runProcess(
      {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, c.previewed}, dir.path());
  EXPECT_EQ(preview.exitStatus, c.exitStatus) << preview.output();
  EXPECT_NE(preview.output().find(c.message), std::string::npos) << preview.output();
}

const char* const incomplete =
    "complr.out is incomplete: zorvel stopped at an error; fix the source and compile again";

INSTANTIATE_TEST_SUITE_P(
    Bench, CompileThenPreview,
    testing::Values(
        Session{"compiled", demo, "complr.out", 0, "returned after"},
        Session{"sourceInsteadOfComplrOut", demo, "program.zv", 2,
                "program.zv looks like a ZorvelLang source: compile it with zorvel first, then "
                "preview complr.out"},
        // "Compiler Error" after the title: once this ran and left the program.
        Session{"stoppedAfterMain", "main(\"A\")\nsettextstyle(BOLD);\n", "complr.out", 2,
                incomplete},
        Session{"stoppedBeforeMain", "clrscr();\nsettextstyle(BOLD);\nmain(\"A\")\n", "complr.out",
                2, incomplete}),
    [](const testing::TestParamInfo<Session>& info) { return info.param.name; });

std::vector<std::string> examples() {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ZORVEL_EXAMPLES_DIR, error))
    if (entry.path().extension() == ".zv") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, runsAndReturns) {
  std::string source;
  ASSERT_TRUE(proc::readFile(GetParam(), source)) << GetParam();
  const emutest::programRun result = compileAndRun(source);
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, emu::runOutcome::returned) << result.run.fault;
  EXPECT_EQ(result.run.keyReads, 1);
  // An example shows all it writes: nothing scrolls off, no cursor is lost.
  EXPECT_EQ(result.run.warnings, std::vector<std::string>{});
}

// There may be no examples yet; then this suite simply has no cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Example);
INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
