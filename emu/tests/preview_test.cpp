// zorvel-preview as a user runs it: the picture and status line it prints,
// its exit status, and its errors for bad options and missing files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "emu_test_support.h"
#include "keys.h"
#include "process.h"

namespace {

// The demo ends in inverse text, which the summary tells.
const std::string demoEnding =
    ", with the inverse-text flag still set (end the program with settextstyle(B_ON_W))";

const char* const demoProgram = R"(#include "ti-85.h"
.org 0
.db "DEMO",0
     ROM_CALL(CLEARLCD)
     ld hl,$0304
     ld (CURSOR_ROW),hl
     ld de,LB12
     ld hl,(PROGRAM_ADDR)
     add hl,de
     ROM_CALL(D_ZT_STR)
     set 3,(IY+05)
     ld de,LB18
     ld hl,(PROGRAM_ADDR)
     add hl,de
     ROM_CALL(D_ZT_STR)
LibWaitKey:
     call GET_KEY
     cp $09
     jr nz,LibWaitKey
     ret
LB12:
     .db "Hello",0
LB18:
     .db "World",0
.end
)";

// Runs the tool on the demo program (as "complr.out" in dir, which is also
// the working directory) and returns its status and output.
proc::processResult previewIn(const proc::scratchDir& dir, std::vector<std::string> arguments,
                              const std::string& assembly = demoProgram) {
  proc::writeFile(dir.file("complr.out"), assembly);
  arguments.insert(arguments.begin(), ZORVEL_PREVIEW);
  return proc::runProcess(arguments, dir.path());
}

proc::processResult preview(std::vector<std::string> arguments,
                            const std::string& assembly = demoProgram) {
  proc::scratchDir dir;
  return previewIn(dir, std::move(arguments), assembly);
}

std::vector<std::string> outputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The demo program with its gotoxy and first string replaced.
std::string demoAt(const char* cursorWord, const char* firstString) {
  std::string text = demoProgram;
  text.replace(text.find("$0304"), 5, cursorWord);
  text.replace(text.find("\"Hello\""), 7, std::string("\"") + firstString + "\"");
  return text;
}

const std::string demoPicture =
    "+-DEMO----------------+  +-inverse-------------+\n"
    "|                     |  |                     |\n"
    "|                     |  |                     |\n"
    "|                     |  |                     |\n"
    "|                     |  |                     |\n"
    "|   HelloWorld        |  |        #####        |\n"
    "|                     |  |                     |\n"
    "|                     |  |                     |\n"
    "|                     |  |                     |\n"
    "+---------------------+  +---------------------+\n";

TEST(Preview, printsTheScreenAndHowTheProgramEnded) {
  // Not a terminal here, so the inverse cells get their own frame.
  const proc::processResult result = preview({"--include", ZORVEL_EMU_INCLUDE_DIR, "complr.out"});
  EXPECT_EQ(result.exitStatus, 0) << result.output();
  EXPECT_EQ(result.output(),
            demoPicture + "returned after 16 instructions and 1 key read" + demoEnding + "\n");
}

struct Run {
  const char* name;
  std::vector<std::string> arguments;
  int exitStatus;
  std::string message;  // part of the output
};

void PrintTo(const Run& run, std::ostream* out) { *out << run.name; }

class PreviewRun : public testing::TestWithParam<Run> {};

std::string withoutListingOption(std::string text) {
  for (size_t at; (at = text.find("--listing")) != std::string::npos;) text.erase(at, 9);
  return text;
}

TEST_P(PreviewRun, reports) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.begin(), {"--include", ZORVEL_EMU_INCLUDE_DIR});
  const proc::processResult result = preview(arguments);
  EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.output();
  EXPECT_NE(result.output().find(GetParam().message), std::string::npos) << result.output();
  // complr.out is the program, or the assembly file: a listing is what
  // --listing writes.
  EXPECT_EQ(withoutListingOption(result.output()).find("listing"), std::string::npos)
      << result.output();
}

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewRun,
    testing::Values(
        Run{"keysRunTheWaitLoop",
            {"--keys", "01,$02,0x09", "--plain", "complr.out"},
            0,
            "returned after 22 instructions and 3 key reads"},
        Run{"budget",
            {"--keys", "01", "--steps", "300", "complr.out"},
            1,
            "step budget exhausted: no return after 300 instructions"},
        Run{"budgetRunsOutWaitingForEnter",
            {"--keys", "EXIT", "--steps", "300", "complr.out"},
            1,
            "step budget exhausted: no return after 300 instructions and 96 key reads; waits "
            "for ENTER ($09)\n"},
        // A loop that reads no key waits for none.
        Run{"budgetRunsOutBeforeTheKeyLoop",
            {"--steps", "10", "complr.out"},
            1,
            "step budget exhausted: no return after 10 instructions and 0 key reads\n"},
        Run{"badKeys", {"--keys", "1,zz", "complr.out"}, 2, "--keys wants key names or hex"},
        Run{"unknownKeyName", {"--keys", "ENTR", "complr.out"}, 2, "--keys wants key names"},
        Run{"keyNameWithExtraLetters",
            {"--keys", "ENTERX", "complr.out"},
            2,
            "--keys wants key names or hex"},
        Run{"keyNameF10", {"--keys", "F1,F10", "complr.out"}, 2, "--keys wants key names or hex"},
        Run{"keyCodeOfThreeDigits",
            {"--keys", "123", "complr.out"},
            2,
            "--keys wants key names or hex"},
        Run{"keyCodeOfThreeDigitsAfterDollar",
            {"--keys", "$009", "complr.out"},
            2,
            "--keys wants key names or hex"},
        Run{"keyCodeOfThreeDigitsAfter0x",
            {"--keys", "0x123", "complr.out"},
            2,
            "--keys wants key names or hex"},
        Run{"badSteps", {"--steps", "-3", "complr.out"}, 2, "--steps wants a whole number"},
        // The largest budget is the largest 64-bit count; one more is refused.
        Run{"largestSteps",
            {"--steps", "18446744073709551615", "complr.out"},
            0,
            "returned after 16 instructions"},
        Run{"stepsPastTheLargest",
            {"--steps", "18446744073709551616", "complr.out"},
            2,
            "--steps wants a whole number from 0 to 18446744073709551615"},
        Run{"stepsFarPastTheLargest",
            {"--steps", "99999999999999999999999", "complr.out"},
            2,
            "--steps wants a whole number from 0 to 18446744073709551615"},
        Run{"unknownOption", {"--fast", "complr.out"}, 2, "unknown option --fast"},
        Run{"noProgram", {"--plain"}, 2, "no assembly file given"},
        Run{"missingProgram", {"nothing.out"}, 2, "cannot read nothing.out"},
        Run{"missingInclude",
            {"--include", "no-such-dir", "complr.out"},
            2,
            "ti-85.h is not in 'no-such-dir'"}),
    [](const testing::TestParamInfo<Run>& info) { return info.param.name; });

// What the tool makes of the file it is handed, by name and contents.
struct HandedFile {
  const char* name;
  std::string fileName;
  std::string text;
  int exitStatus;
  std::string message;  // part of the output
};

void PrintTo(const HandedFile& file, std::ostream* out) { *out << file.name; }

class PreviewFile : public testing::TestWithParam<HandedFile> {};

TEST_P(PreviewFile, isTold) {
  const HandedFile& file = GetParam();
  proc::scratchDir dir;
  proc::writeFile(dir.file(file.fileName), file.text);
  const proc::processResult result = proc::runProcess(
      {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, file.fileName}, dir.path());
  EXPECT_EQ(result.exitStatus, file.exitStatus) << result.output();
  EXPECT_NE(result.output().find(file.message), std::string::npos) << result.output();
}

// What zorvel writes before its first statement.
const std::string compilerHeader =
    emutest::demoAssembly().substr(0, emutest::demoAssembly().find("; Main Program"));
const std::string sourceMessage =
    " looks like a ZorvelLang source: compile it with zorvel first, then preview complr.out";
const std::string incompleteMessage =
    "complr.out is incomplete: zorvel stopped at an error; fix the source and compile again";

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewFile,
    testing::Values(
        HandedFile{"source", "a.zl", "main(\"Demo\")\nclrscr();\n", 2, "a.zl" + sourceMessage},
        HandedFile{"sourceInUpperCaseAfterBlankLines", "b.zv", "\n   \n  CLRSCR();\nmain(\"x\")\n",
                   2, "b.zv" + sourceMessage},
        HandedFile{"sourceBeginningWithABrace", "c.zv", "{nputs(\"x\")}\n", 2,
                   "c.zv" + sourceMessage},
        // The first word of the comment is a keyword to ZorvelLang, but the
        // origin makes it assembly text.
        HandedFile{"assemblyWhoseCommentBeginsWithAKeyword", "complr.out",
                   "; main program\n" + std::string(demoProgram), 0, "returned after"},
        // Not a keyword, so not taken for a source.
        HandedFile{"sourceBeginningWithAString", "d.zv", "\"x\"\nmain(\"x\")\n", 1,
                   "d.zv is not runnable"},
        // zorvel stopped at a statement after main: the title is all it wrote.
        HandedFile{"incompleteAfterMain", "complr.out",
                   compilerHeader + "; Main Program\n\n.org 0\n.db \"A\",0\n\n     ", 2,
                   incompleteMessage},
        HandedFile{"incompleteBeforeMain", "complr.out", compilerHeader, 2, incompleteMessage},
        // A ';' in a string starts no comment.
        HandedFile{"semicolonInTheTitle", "complr.out",
                   std::string(demoProgram)
                       .replace(std::string(demoProgram).find("\"DEMO\""), 6, "\"a;b\""),
                   0, "+-a;b-"},
        // The stages' own file names are the user's to choose, too.
        HandedFile{"namedLikeThePreprocessedFile", "program.s", demoProgram, 0,
                   "returned after 16 instructions"},
        HandedFile{"namedLikeTheObjectFile", "program.o", demoProgram, 0,
                   "returned after 16 instructions"},
        HandedFile{"namedLikeTheBinary", "program.bin", demoProgram, 0,
                   "returned after 16 instructions"},
        HandedFile{"namedLikeTheIncludeFile", "ti-85.h", demoProgram, 0,
                   "returned after 16 instructions"},
        // A file that zorvel did not write needs no .end.
        HandedFile{"handWrittenWithoutEnd", "complr.out",
                   std::string(demoProgram).substr(0, std::string(demoProgram).find(".end")), 0,
                   "returned after 16 instructions"}),
    [](const testing::TestParamInfo<HandedFile>& info) { return info.param.name; });

// Returns only if GET_KEY gives EXIT, F1 and ENTER in this order; any other
// key sends it into a loop that uses up the budget.
const char* const exitF1Enter = R"(#include "ti-85.h"
.org 0
.db "KEYS",0
     call GET_KEY
     cp $37
     jr nz,wrong
     call GET_KEY
     cp $35
     jr nz,wrong
     call GET_KEY
     cp $09
     ret z
wrong:
     jr wrong
.end
)";

struct KeyScript {
  const char* keys;
  int exitStatus;  // 0: read as EXIT, F1, ENTER
};

TEST(Preview, takesKeysByNameOrCode) {
  const KeyScript scripts[] = {
      {"EXIT,F1,ENTER", 0},
      {"exit,f1,Enter", 0},
      {"37,35,09", 0},
      {"$37,0x35,9", 0},
      // A prefix makes it a code: $F1 is no key.
      {"EXIT,$F1,ENTER", 1},
      {"ENTER,F1,EXIT", 1},
      {"EXIT,F2,ENTER", 1},
  };
  for (const KeyScript& script : scripts) {
    const proc::processResult result = preview({"--include", ZORVEL_EMU_INCLUDE_DIR, "--keys",
                                                script.keys, "--steps", "100", "complr.out"},
                                               exitF1Enter);
    EXPECT_EQ(result.exitStatus, script.exitStatus) << script.keys << "\n" << result.output();
  }
}

TEST(Preview, showsTheAssemblersOwnErrors) {
  const proc::processResult result = preview(
      {"--include", ZORVEL_EMU_INCLUDE_DIR, "complr.out"},
      std::string(demoProgram).replace(std::string(demoProgram).find("ld hl,$0304"), 11, "ld q,1"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output().find("the assembler rejected complr.out:\n"), std::string::npos)
      << result.output();
  EXPECT_NE(result.output().find("complr.out:5: Error:"), std::string::npos) << result.output();
}

TEST(Preview, saysWhyAProgramCannotRun) {
  const proc::processResult result =
      preview({"--include", ZORVEL_EMU_INCLUDE_DIR, "complr.out"}, "#include \"ti-85.h\"\n ret\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.output().find("complr.out is not runnable: it has no main statement"),
            std::string::npos)
      << result.output();
}

TEST(Preview, findsTheIncludeFileThroughTheEnvironment) {
  ASSERT_EQ(setenv("ZORVEL_INCLUDE", "no-such-dir", 1), 0);
  const proc::processResult wrong = preview({"complr.out"});
  ASSERT_EQ(setenv("ZORVEL_INCLUDE", ZORVEL_EMU_INCLUDE_DIR, 1), 0);
  const proc::processResult right = preview({"complr.out"});
  unsetenv("ZORVEL_INCLUDE");
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_NE(wrong.output().find("no-such-dir"), std::string::npos) << wrong.output();
  EXPECT_EQ(right.exitStatus, 0) << right.output();
}

// Without --include or ZORVEL_INCLUDE the tool finds the build tree's copy.
TEST(Preview, findsTheIncludeFileByDefault) {
  const proc::processResult result = preview({"complr.out"});
  EXPECT_EQ(result.exitStatus, 0) << result.output();
}

// The trace: a line per instruction, each beginning with its address, and as
// many lines as the status line counts instructions, however the run ends.
struct TracedRun {
  const char* name;
  std::vector<std::string> arguments;
  std::string assembly;
  int exitStatus;
};

void PrintTo(const TracedRun& run, std::ostream* out) { *out << run.name; }

class PreviewTrace : public testing::TestWithParam<TracedRun> {};

TEST_P(PreviewTrace, hasALinePerInstruction) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.begin(), {"--include", ZORVEL_EMU_INCLUDE_DIR, "--trace"});
  arguments.push_back("complr.out");
  const proc::processResult result = preview(arguments, GetParam().assembly);
  EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.output();
  const std::vector<std::string> lines = outputLines(result.output());
  size_t traced = 0;
  while (traced < lines.size() && lines[traced].rfind("+", 0) != 0) {
    EXPECT_TRUE(std::regex_search(lines[traced], std::regex("^[0-9A-F]{4}  [0-9A-F]{2}")))
        << lines[traced];
    ++traced;
  }
  std::smatch count;
  const std::string output = result.output();
  ASSERT_TRUE(std::regex_search(output, count, std::regex(" after (\\d+) instruction")))
      << result.output();
  EXPECT_EQ(traced, std::stoul(count[1])) << result.output();
}

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewTrace,
    testing::Values(TracedRun{"returned", {"--keys", "EXIT,ENTER"}, demoProgram, 0},
                    TracedRun{"budgetExhausted", {"--keys", "", "--steps", "77"}, demoProgram, 1},
                    // The fault comes from the instruction after the call.
                    TracedRun{"fault",
                              {},
                              "#include \"ti-85.h\"\n.org 0\n.db \"F\",0\n ROM_CALL(CLEARLCD)\n"
                              " ld ($0100),a\n ret\n.end\n",
                              1}),
    [](const testing::TestParamInfo<TracedRun>& info) { return info.param.name; });

TEST(Preview, tracesEachInstructionWithItsBytesDisassemblyAndEffect) {
  const proc::processResult result =
      preview({"--include", ZORVEL_EMU_INCLUDE_DIR, "--trace", "--keys", "F1,ENTER", "complr.out"});
  EXPECT_EQ(result.exitStatus, 0) << result.output();
  const std::vector<std::string> lines = outputLines(result.output());
  const std::vector<std::string> expectedLines = {
      // The ROM call's index byte is part of the call; the routine is named.
      "900A  CD 09 8C 08   CALL #8C09          ROM_CALL(CLEARLCD)",
      "900E  21 04 03      LD HL,#0304         HL=0304",
      "9011  22 0C 80      LD (#800C),HL",
      "901A  19            ADD HL,DE           F=C4 HL=9036",
      "901B  CD 09 8C 0B   CALL #8C09          ROM_CALL(D_ZT_STR)",
      // Four bytes, although z80ex_dasm counts five for this form.
      "901F  FD CB 05 DE   SET 3,(IY+#05)",
      "902E  CD BE 01      CALL #01BE          GET_KEY gave F1 ($35)  A=35",
      "9033  20 F9         JR NZ,#902E",
      "902E  CD BE 01      CALL #01BE          GET_KEY gave ENTER ($09)  A=09",
      "9035  C9            RET                 SP=FFF0",
  };
  size_t at = 0;
  for (const std::string& expected : expectedLines) {
    while (at < lines.size() && lines[at] != expected) ++at;
    EXPECT_LT(at, lines.size()) << "missing or out of order: " << expected << "\n"
                                << result.output();
  }
}

// Warnings go to their own lines and leave the exit status as it was.
struct Warned {
  const char* name;
  std::vector<std::string> options;  // after --steps 100
  std::string assembly;
  int exitStatus;
  std::vector<std::string> warnings;
};

void PrintTo(const Warned& run, std::ostream* out) { *out << run.name; }

class PreviewWarning : public testing::TestWithParam<Warned> {};

TEST_P(PreviewWarning, says) {
  std::vector<std::string> arguments = {"--include", ZORVEL_EMU_INCLUDE_DIR, "--steps", "100"};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  arguments.push_back("complr.out");
  const proc::processResult result = preview(arguments, GetParam().assembly);
  EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.output();
  std::vector<std::string> warnings;
  for (const std::string& line : outputLines(result.output()))
    if (line.rfind("warning: ", 0) == 0) warnings.push_back(line);
  EXPECT_EQ(warnings, GetParam().warnings) << result.output();
}

const std::string fullRow = "ABCDEFGHIJKLMNOPQRSTU";  // 21 characters

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewWarning,
    testing::Values(
        Warned{"none", {}, demoProgram, 0, {}},
        // gotoxy(30,9): the string wraps to row 10 and the screen scrolls
        // three rows to show it.
        Warned{"cursorOffBothWays",
               {},
               demoAt("$1E09", "Hello"),
               0,
               {"warning: the program moved the cursor off the 21x8 screen, to column 30, row 9 "
                "(columns 0-20, rows 0-7), at $9011 (complr.out:6: ld (CURSOR_ROW),hl)",
                "warning: the screen scrolled 3 rows: text ran past the bottom row and pushed the "
                "top rows off"}},
        Warned{"cursorOffToTheRight",
               {},
               demoAt("$1500", "Hello"),
               0,
               {"warning: the program moved the cursor off the 21x8 screen, to column 21, row 0 "
                "(columns 0-20, rows 0-7), at $9011 (complr.out:6: ld (CURSOR_ROW),hl)"}},
        // The string fills the last row: D_ZT_STR leaves the cursor below
        // the screen, but nothing scrolls until "World" comes.
        Warned{"lastRowFilled",
               {},
               demoAt("$0007", fullRow.c_str()),
               0,
               {"warning: the screen scrolled 1 row: text ran past the bottom row and pushed the "
                "top rows off"}},
        Warned{"keysRunOut",
               {"--keys", "01"},
               demoProgram,
               1,
               {"warning: GET_KEY was asked for a key after the key script ran out (29 times); it "
                "got no key ($00)"}},
        // Keys the program never asked for are named as they were given.
        Warned{"keysNeverRead",
               {"--keys", "ENTER,F1,exit"},
               demoProgram,
               0,
               {"warning: the keys F1 and exit given with --keys were never read: the program "
                "asked for 1 of 3"}},
        Warned{"keyNeverRead",
               {"--keys", "09,01"},
               demoProgram,
               0,
               {"warning: the key 01 given with --keys was never read: the program asked for 1 of "
                "2"}},
        Warned{"keysRunOutOnce",
               {"--keys", "", "--steps", "13"},
               demoProgram,
               1,
               {"warning: GET_KEY was asked for a key after the key script ran out (1 time); it "
                "got no key ($00)"}}),
    [](const testing::TestParamInfo<Warned>& info) { return info.param.name; });

TEST(Preview, printsTheLabelsWithTheirAddressesBeforeTheScreen) {
  const proc::processResult result =
      preview({"--include", ZORVEL_EMU_INCLUDE_DIR, "--symbols", "complr.out"});
  EXPECT_EQ(result.exitStatus, 0) << result.output();
  EXPECT_EQ(result.output(), "0029 LibWaitKey\n0031 LB12\n0037 LB18\n" + demoPicture +
                                 "returned after 16 instructions and 1 key read" + demoEnding +
                                 "\n");
}

TEST(Preview, writesTheAssemblersListingInTheProgramsLines) {
  proc::scratchDir dir;
  const proc::processResult result =
      previewIn(dir, {"--include", ZORVEL_EMU_INCLUDE_DIR, "--listing", "demo.lst", "complr.out"});
  EXPECT_EQ(result.exitStatus, 0) << result.output();
  std::string listing;
  ASSERT_TRUE(proc::readFile(dir.file("demo.lst"), listing));
  // Line 17 of complr.out, at its address with its bytes; a string's bytes
  // go on under the same line number.
  for (const char* line : {"  17 0029 CD BE 01    \t     call GET_KEY\n",
                           "  22 0031 48 65 6C 6C \t     .db \"Hello\",0\n  22      6F 00 \n",
                           "  25                 \t.end\n"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  // The include file's lines are not the program's.
  EXPECT_EQ(listing.find("CLEARLCD ="), std::string::npos) << listing;
}

TEST(Preview, writesTheListingOfAProgramTheAssemblerRejects) {
  proc::scratchDir dir;
  const proc::processResult result = previewIn(
      dir, {"--include", ZORVEL_EMU_INCLUDE_DIR, "--listing", "demo.lst", "complr.out"},
      std::string(demoProgram).replace(std::string(demoProgram).find("cp $09"), 6, "cp 300"));
  EXPECT_EQ(result.exitStatus, 1) << result.output();
  std::string listing;
  ASSERT_TRUE(proc::readFile(dir.file("demo.lst"), listing));
  EXPECT_NE(listing.find("  18 ???? FE 2C       \t     cp 300\n****  Warning: 8-bit overflow"),
            std::string::npos)
      << listing;
}

TEST(Preview, saysWhenTheListingCannotBeWritten) {
  const proc::processResult result = preview(
      {"--include", ZORVEL_EMU_INCLUDE_DIR, "--listing", "no-such-dir/demo.lst", "complr.out"});
  EXPECT_EQ(result.exitStatus, 2) << result.output();
  EXPECT_NE(result.output().find("cannot write the listing to no-such-dir/demo.lst"),
            std::string::npos)
      << result.output();
}

// A usage error is one line and a pointer to --help; nothing goes to
// standard output.
TEST(Preview, saysWhatIsWrongWithTheCommandLineInOneLine) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fast", "complr.out"}, "unknown option --fast"},
      {{"-x", "complr.out"}, "unknown option -x"},
      {{"--help=1"}, "option '--help=1' takes no value"},
      {{"complr.out", "--keys"}, "--keys needs a value"},
      {{"--keys", "1,zz", "complr.out"},
       "--keys wants key names or hex key codes separated by commas, like EXIT,F1,09; 'zz' is "
       "neither"},
      {{"--keys=ENTER,F10", "complr.out"},
       "--keys wants key names or hex key codes separated by commas, like EXIT,F1,09; 'F10' is "
       "neither"},
      {{"--keys", "EXIT,,ENTER", "complr.out"},
       "--keys wants key names or hex key codes separated by commas, like EXIT,F1,09; '' is "
       "neither"},
      {{"complr.out", "other.out"}, "only one assembly file, please"},
      {{}, "no assembly file given (the complr.out that zorvel wrote)"},
  };
  for (const auto& [arguments, message] : cases) {
    const proc::processResult result = preview(arguments);
    EXPECT_EQ(result.exitStatus, 2) << message;
    EXPECT_EQ(result.out, "") << message;
    EXPECT_EQ(result.err, "zorvel-preview: " + message +
                              "\nTry 'zorvel-preview --help' for more information.\n");
  }
}

// An option's value may follow it after '=' as well as in the next argument.
TEST(Preview, takesValuesAfterAnEqualsSign) {
  const proc::processResult keys = preview(
      {"--include=" ZORVEL_EMU_INCLUDE_DIR, "--keys=EXIT,F1,ENTER", "--steps=100", "complr.out"},
      exitF1Enter);
  EXPECT_EQ(keys.exitStatus, 0) << keys.output();
  const proc::processResult wrongKeys =
      preview({"--keys=EXIT,F2,ENTER", "--steps=100", "complr.out"}, exitF1Enter);
  EXPECT_EQ(wrongKeys.exitStatus, 1) << wrongKeys.output();
}

TEST(Preview, readsTheProgramFromStandardInputForADash) {
  proc::scratchDir dir;
  proc::processRequest request;
  request.argv = {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, "-"};
  request.workDir = dir.path();
  request.input = demoProgram;
  const proc::processResult demo = proc::runProcess(request);
  EXPECT_EQ(demo.exitStatus, 0) << demo.output();
  EXPECT_EQ(demo.out,
            demoPicture + "returned after 16 instructions and 1 key read" + demoEnding + "\n");

  request.input = "main(\"Demo\")\nclrscr();\n";
  const proc::processResult source = proc::runProcess(request);
  EXPECT_EQ(source.exitStatus, 2) << source.output();
  EXPECT_EQ(source.err, "zorvel-preview: <stdin>" + sourceMessage + "\n");

  request.input =
      std::string(demoProgram).replace(std::string(demoProgram).find("ld hl,$0304"), 11, "ld q,1");
  const proc::processResult rejected = proc::runProcess(request);
  EXPECT_EQ(rejected.exitStatus, 1) << rejected.output();
  EXPECT_NE(rejected.err.find("the assembler rejected <stdin>:\n"), std::string::npos)
      << rejected.err;
  EXPECT_NE(rejected.err.find("<stdin>:5: Error:"), std::string::npos) << rejected.err;
}

TEST(Preview, printsItsVersion) {
  const proc::processResult result = preview({"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output(), std::string("zorvel-preview ") + ZORVEL_VERSION_TEXT + "\n");
}

// Every option the help names is described under OPTIONS in the manual page,
// and every key the tool takes by name is listed with its code.
TEST(Preview, manualPageDocumentsEachOptionAndKeyName) {
  const proc::processResult help = preview({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  std::string page;
  ASSERT_TRUE(proc::readFile(ZORVEL_PREVIEW_MAN_PAGE, page));
  const size_t optionsBegin = page.find(".SH OPTIONS");
  const size_t optionsEnd = page.find(".SH", optionsBegin + 1);
  ASSERT_NE(optionsEnd, std::string::npos);
  const std::string options = page.substr(optionsBegin, optionsEnd - optionsBegin);
  const std::regex option("--([a-z]+)");
  size_t named = 0;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
       it != std::sregex_iterator(); ++it, ++named)
    EXPECT_NE(options.find("\\-\\-" + (*it)[1].str()), std::string::npos) << it->str();
  EXPECT_GE(named, 9u) << help.output();
  for (const emu::calculatorKey& key : emu::keyboard()) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%s $%02X", key.name, key.code);
    EXPECT_NE(page.find(entry), std::string::npos) << entry;
  }
}

}  // namespace
