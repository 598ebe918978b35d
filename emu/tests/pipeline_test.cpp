// The pipeline from a hand-written complr.out onward: the worked example and
// faults a compiler could make in it, programs a calculator cannot start,
// the stand-in's traps, and missing tools and files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "emu_test_support.h"

namespace {

using emutest::cell;
using emutest::pictureOf;
using emutest::replaced;
using emutest::runText;

// What the compiler writes for the demo program.
const std::string& demo = emutest::demoAssembly();

const emutest::picture demoPicture = pictureOf({{4, 3, "Hello", false}, {4, 8, "World", true}});

bool showsDemo(const emutest::programRun& result) {
  return result.verdict == emu::pipelineVerdict::ran &&
         result.run.outcome == emu::runOutcome::returned &&
         pictureOf(result.run.screen) == demoPicture && result.run.cursorRow == 4 &&
         result.run.cursorColumn == 13 && result.run.keyReads == 1;
}

TEST(Demo, showsHelloThenWorldInInverseBehindIt) {
  const emutest::programRun result = runText(demo);
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, emu::runOutcome::returned) << result.run.fault;
  EXPECT_EQ(pictureOf(result.run.screen), demoPicture) << pictureOf(result.run.screen);
  EXPECT_EQ(result.run.cursorRow, 4);
  EXPECT_EQ(result.run.cursorColumn, 13);
  EXPECT_EQ(result.run.keyReads, 1);
  EXPECT_EQ(result.run.title, "DEMO");
  EXPECT_TRUE(showsDemo(result));
}

struct Mutation {
  const char* name;
  std::string from, to;
  emu::pipelineVerdict verdict;
  emu::runOutcome outcome;  // when it ran
};

void PrintTo(const Mutation& c, std::ostream* out) { *out << c.name; }

class CompilerFault : public testing::TestWithParam<Mutation> {};

// Each fault must be told apart from the correct demo, and in the way given.
TEST_P(CompilerFault, isCaught) {
  const Mutation& m = GetParam();
  const emutest::programRun result = runText(replaced(demo, m.from, m.to));
  EXPECT_FALSE(showsDemo(result)) << pictureOf(result.run.screen);
  ASSERT_EQ(result.verdict, m.verdict) << emutest::describe(result);
  if (result.verdict == emu::pipelineVerdict::ran) {
    EXPECT_EQ(result.run.outcome, m.outcome) << result.run.fault;
  }
}

using V = emu::pipelineVerdict;
using O = emu::runOutcome;
INSTANTIATE_TEST_SUITE_P(
    Demo, CompilerFault,
    testing::Values(
        Mutation{"wrongLabel", "ld de,LB12", "ld de,LB18", V::ran, O::returned},
        Mutation{"undefinedLabel", "ld de,LB12", "ld de,LB13", V::rejected, O::fault},
        Mutation{"cursorBytesSwapped", "ld hl,$0304", "ld hl,$0403", V::ran, O::returned},
        Mutation{"wrongInverseBit", "set 3,(IY+05)", "set 2,(IY+05)", V::ran, O::returned},
        Mutation{"inverseResetNotSet", "set 3,(IY+05)", "res 3,(IY+05)", V::ran, O::returned},
        Mutation{"wrongFlagByte", "set 3,(IY+05)", "set 3,(IY+04)", V::ran, O::returned},
        Mutation{"missingZeroBetweenStrings", "\"Hello\",0", "\"Hello\"", V::ran, O::returned},
        Mutation{"missingZeroAtTheEnd", "\"World\",0", "\"World\"", V::ran, O::fault},
        Mutation{"loadAddressNotAdded", "add hl,de\n     ROM_CALL", "ROM_CALL", V::ran,
                 O::returned},
        Mutation{"addressOfTheWordNotItsValue",
                 "ld hl,(PROGRAM_ADDR)\n     add hl,de\n     "
                 "ROM_CALL(D_ZT_STR)\n     set",
                 "ld hl,PROGRAM_ADDR\n     add hl,de\n     "
                 "ROM_CALL(D_ZT_STR)\n     set",
                 V::ran, O::fault},
        Mutation{"wrongWaitKey", "cp $09", "cp $0A", V::ran, O::budgetExhausted},
        Mutation{"misspelledRomCall", "ROM_CALL(CLEARLCD)", "ROM_CALL(CLEARSCR)", V::rejected,
                 O::fault},
        Mutation{"missingReturn", "     ret\n", "", V::ran, O::fault},
        Mutation{"titleWithoutZero", ".db \"DEMO\",0", ".db \"DEMO\"", V::notRunnable, O::fault}),
    [](const testing::TestParamInfo<Mutation>& info) { return info.param.name; });

TEST(Demo, waitLoopReadsKeysUntilEnter) {
  const emutest::programRun result = runText(demo, emutest::options({0x01, 0x02, 0x09, 0x09}));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, emu::runOutcome::returned);
  EXPECT_EQ(result.run.keyReads, 3);
  EXPECT_EQ(pictureOf(result.run.screen), demoPicture);
}

TEST(Demo, programThatNeverSeesEnterExhaustsTheBudget) {
  const emutest::programRun result = runText(demo, emutest::options({0x01}, 5000));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, emu::runOutcome::budgetExhausted);
  EXPECT_EQ(result.run.instructions, 5000u);
  EXPECT_GT(result.run.keyReads, 100);
}

// The program runs where the shell left it: its data is found through
// PROGRAM_ADDR, so every place in RAM shows the same screen. The lowest and
// highest places, and one at an odd address, each move every address.
TEST(Demo, runsTheSameWhereverTheStringLies) {
  std::vector<uint8_t> binary;
  ASSERT_EQ(emu::assembleText(demo, "complr.out", emutest::options(), binary).verdict,
            emu::pipelineVerdict::ran);
  const emu::runRecord atDefault = emu::runImage(binary, {emu::enterKey}, 100000);
  ASSERT_EQ(atDefault.outcome, emu::runOutcome::returned) << atDefault.fault;
  const uint16_t highest =
      static_cast<uint16_t>(emu::stackLimit - emu::stringLengthBytes - binary.size() - 4);
  for (const uint16_t at : {emu::lowestStringAddress, uint16_t{0xA123}, highest}) {
    std::vector<std::string> lines;
    const emu::runRecord run = emu::runImage(
        binary, {emu::enterKey}, 100000, [&](const std::string& line) { lines.push_back(line); },
        at);
    ASSERT_EQ(run.outcome, emu::runOutcome::returned) << at << ": " << run.fault;
    EXPECT_EQ(pictureOf(run.screen), pictureOf(atDefault.screen)) << at;
    EXPECT_EQ(run.cursorRow, atDefault.cursorRow);
    EXPECT_EQ(run.cursorColumn, atDefault.cursorColumn);
    EXPECT_EQ(run.instructions, atDefault.instructions);
    // The first instruction is the one after the title's zero, in place.
    ASSERT_FALSE(lines.empty());
    char entry[8];
    std::snprintf(entry, sizeof entry, "%04X ", at + 2 + 3 + 5);
    EXPECT_EQ(lines.front().rfind(entry, 0), 0u) << lines.front();
  }
}

TEST(Demo, aStringThatCannotLieThereIsAFault) {
  std::vector<uint8_t> binary;
  ASSERT_EQ(emu::assembleText(demo, "complr.out", emutest::options(), binary).verdict,
            emu::pipelineVerdict::ran);
  const struct {
    uint16_t at;
    const char* fault;
  } cases[] = {{emu::lowestStringAddress - 1, "where the shell keeps its words"},
               {0x8000, "where the shell keeps its words"},
               {static_cast<uint16_t>(emu::stackLimit - binary.size()), "runs into the stack"}};
  for (const auto& c : cases) {
    const emu::runRecord run = emu::runImage(binary, {emu::enterKey}, 1000, nullptr, c.at);
    EXPECT_EQ(run.outcome, emu::runOutcome::fault) << c.at;
    EXPECT_NE(run.fault.find(c.fault), std::string::npos) << run.fault;
    EXPECT_EQ(run.instructions, 0u);
  }
}

TEST(StandIn, runsOnlyAZshellString) {
  const std::vector<uint8_t> good = {0x00, 0xFD, 1, 'T', 0, 0xC9, 0};
  EXPECT_EQ(emu::runString(good, {}, 10).outcome, emu::runOutcome::returned);
  const struct {
    const char* name;
    std::vector<uint8_t> string;
    const char* fault;
  } cases[] = {{"noMark", {0x00, 0xFE, 1, 'T', 0, 0xC9, 0}, "$00 $FD"},
               {"tooShort", {0x00, 0xFD, 0}, "$00 $FD"},
               {"titleLongerThanTheBinary", {0x00, 0xFD, 9, 'T', 0, 0xC9, 0}, "title"},
               {"noZeroAfterTheTitle", {0x00, 0xFD, 1, 'T', 'U', 0xC9, 0}, "title"}};
  for (const auto& c : cases) {
    const emu::runRecord run = emu::runString(c.string, {}, 10);
    EXPECT_EQ(run.outcome, emu::runOutcome::fault) << c.name;
    EXPECT_NE(run.fault.find(c.fault), std::string::npos) << c.name << ": " << run.fault;
  }
}

TEST(Demo, assemblerErrorsNameLinesOfTheAssemblyFile) {
  const emutest::programRun result = runText(replaced(demo, "ld hl,$0304", "ld hl,$0304,1"));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::rejected);
  EXPECT_NE(result.message.find("complr.out:14: Error:"), std::string::npos) << result.message;
}

TEST(Demo, assemblerWarningsRejectTheProgram) {
  const emutest::programRun result = runText(replaced(demo, "cp $09", "cp $309"));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::rejected);
  EXPECT_NE(result.message.find("complr.out:29:"), std::string::npos) << result.message;
}

struct Unrunnable {
  const char* name;
  std::string assembly;
  std::string reason;  // part of the message
};

void PrintTo(const Unrunnable& c, std::ostream* out) { *out << c.name; }

class NotRunnable : public testing::TestWithParam<Unrunnable> {};

TEST_P(NotRunnable, isReportedInsteadOfRun) {
  const emutest::programRun result = runText(GetParam().assembly);
  EXPECT_EQ(result.verdict, emu::pipelineVerdict::notRunnable);
  EXPECT_NE(result.message.find(GetParam().reason), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("not runnable"), std::string::npos) << result.message;
}

INSTANTIATE_TEST_SUITE_P(
    Assembly, NotRunnable,
    testing::Values(
        Unrunnable{"withoutMain", replaced(replaced(demo, ".org 0\n", ""), ".db \"DEMO\",0\n", ""),
                   "no main statement"},
        Unrunnable{"twoMains", replaced(demo, "LibWaitKey:", ".org 0\n.db \"TWO\",0\nLibWaitKey:"),
                   "2 main statements"},
        Unrunnable{"codeBeforeMain",
                   replaced(demo, ".org 0\n.db \"DEMO\",0\n\n     ROM_CALL(CLEARLCD)",
                            "     ROM_CALL(CLEARLCD)\n.org 0\n.db \"DEMO\",0\n"),
                   "does not start with main"},
        Unrunnable{"originNotZero", replaced(demo, ".org 0", ".org 100"), "not .org 0"}),
    [](const testing::TestParamInfo<Unrunnable>& info) { return info.param.name; });

TEST(Assembly, commentsAndStringsDoNotCountAsTitles) {
  EXPECT_FALSE(emu::runnableProblem(replaced(demo, "; Main Program", "; .org 0 and .org 1")));
  EXPECT_FALSE(emu::runnableProblem(replaced(demo, "\"World\",0", "\"; .org 0\",0")));
}

// An assembly file of our own: the title, then code, then constants.
std::string program(const std::string& code, const std::string& constants = "") {
  return "#include \"ti-85.h\"\n.org 0\n.db \"T\",0\n" + code + "\n" + constants + "\n.end\n";
}

// The assembler must see the values the emulator uses.
TEST(StandIn, includeFileMatchesTheEmulator) {
  proc::scratchDir dir;
  proc::writeFile(dir.file("complr.out"),
                  program(" ret\n .dw CURSOR_ROW, CURSOR_COL, PROGRAM_ADDR, GET_KEY\n"
                          " .db CLEARLCD, D_ZT_STR\n ROM_CALL(7)"));
  std::vector<uint8_t> binary;
  const emu::pipelineResult result =
      emu::assembleProgram(dir.file("complr.out"), emutest::options(), binary);
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  auto low = [](uint16_t w) { return static_cast<uint8_t>(w & 0xFF); };
  auto high = [](uint16_t w) { return static_cast<uint8_t>(w >> 8); };
  const std::vector<uint8_t> expected = {'T',
                                         0,
                                         0xC9,
                                         low(emu::cursorRowAddress),
                                         high(emu::cursorRowAddress),
                                         low(emu::cursorColumnAddress),
                                         high(emu::cursorColumnAddress),
                                         low(emu::programAddressWord),
                                         high(emu::programAddressWord),
                                         low(emu::getKeyTrap),
                                         high(emu::getKeyTrap),
                                         emu::clearLcdIndex,
                                         emu::displayStringIndex,
                                         0xCD,
                                         low(emu::romCallTrap),
                                         high(emu::romCallTrap),
                                         7};
  EXPECT_EQ(binary, expected);
}

struct TrapCase {
  const char* name;
  std::string assembly;
  std::vector<uint8_t> keys;
  emu::runOutcome outcome;
  std::string fault;  // part of the fault message
  int keyReads;
};

void PrintTo(const TrapCase& c, std::ostream* out) { *out << c.name; }

class StandInTrap : public testing::TestWithParam<TrapCase> {};

TEST_P(StandInTrap, behaves) {
  const TrapCase& c = GetParam();
  const emutest::programRun result = runText(c.assembly, emutest::options(c.keys, 1000));
  ASSERT_EQ(result.verdict, emu::pipelineVerdict::ran) << result.message;
  EXPECT_EQ(result.run.outcome, c.outcome) << result.run.fault;
  EXPECT_NE(result.run.fault.find(c.fault), std::string::npos) << result.run.fault;
  EXPECT_EQ(result.run.keyReads, c.keyReads);
}

INSTANTIATE_TEST_SUITE_P(
    Assembly, StandInTrap,
    testing::Values(
        // Returns only if the three key reads add up to $10+$23+0: GET_KEY
        // hands the keys out in order, then 0.
        TrapCase{"keysComeInOrderThenZero",
                 program(" call GET_KEY\n ld b,a\n call GET_KEY\n add a,b\n ld b,a\n"
                         " call GET_KEY\n add a,b\n cp $33\n ret z\n halt"),
                 {0x10, 0x23},
                 O::returned,
                 "",
                 3},
        TrapCase{"unknownRomCall",
                 program(" ROM_CALL($7F)\n ret"),
                 {},
                 O::fault,
                 "unknown ROM call $7F",
                 0},
        TrapCase{"writeToReadOnlyMemory",
                 program(" ld a,1\n ld ($1234),a\n ret"),
                 {},
                 O::fault,
                 "to read-only $1234",
                 0},
        TrapCase{"jumpOutOfTheProgram",
                 program(" jp $0100"),
                 {},
                 O::fault,
                 "execution left the program at $0100",
                 0},
        TrapCase{"stringOutsideTheProgram",
                 program(" ld hl,$8000\n ROM_CALL(D_ZT_STR)\n ret"),
                 {},
                 O::fault,
                 "D_ZT_STR read $8000",
                 0},
        TrapCase{"endlessLoop", program("spin: jr spin"), {}, O::budgetExhausted, "", 0}),
    [](const testing::TestParamInfo<TrapCase>& info) { return info.param.name; });

TEST(Tools, missingToolsAreNamed) {
  struct Case {
    std::string emu::pipelineOptions::*tool;
    const char* role;
    const char* package;
  } cases[] = {{&emu::pipelineOptions::assembler, "assembler", "binutils-z80"},
               {&emu::pipelineOptions::linker, "linker", "binutils-z80"}};
  for (const Case& c : cases) {
    emu::pipelineOptions opts = emutest::options();
    opts.*c.tool = "zorvel-no-such-tool";
    const emutest::programRun result = runText(demo, opts);
    EXPECT_EQ(result.verdict, emu::pipelineVerdict::toolMissing) << c.role;
    EXPECT_NE(result.message.find(std::string("the ") + c.role + " 'zorvel-no-such-tool'"),
              std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find(c.package), std::string::npos) << result.message;
  }
}

// A tool that cannot run is told why, with its limits set or without.
TEST(Tools, toolThatCannotRunSaysWhy) {
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("plain"), "#!/bin/sh\n"));
  chmod(dir.file("plain").c_str(), 0644);
  struct {
    std::string program;
    const char* says;
  } const cases[] = {
      {dir.file("plain"), "': Permission denied (Debian package binutils-z80)"},
      {dir.path(), "': Permission denied (Debian package binutils-z80)"},
      {dir.file("none"), "': No such file or directory (Debian package binutils-z80)"},
  };
  for (const auto& c : cases) {
    for (const uint64_t limit : {uint64_t{0}, emu::toolMemoryLimitBytes}) {
      emu::pipelineOptions opts = emutest::options();
      opts.assembler = c.program;
      opts.memoryLimitBytes = limit;
      const emutest::programRun result = runText(demo, opts);
      EXPECT_EQ(result.verdict, emu::pipelineVerdict::toolMissing) << c.program;
      EXPECT_NE(result.message.find("the assembler '" + c.program + c.says), std::string::npos)
          << result.message;
    }
  }
}

// A tool past its time limit, and one that runs out of its memory, are
// stopped and named with the limit, whichever stage they stand for; the
// limits are the options', as small as a test wants them.
TEST(Tools, toolPastItsLimitsIsStoppedAndNamed) {
  proc::scratchDir dir;
  const std::string sleeper = dir.file("sleeper");
  ASSERT_TRUE(proc::writeFile(sleeper, "#!/bin/sh\nexec sleep 30\n"));
  chmod(sleeper.c_str(), 0755);
  struct Case {
    std::string emu::pipelineOptions::*tool;
    std::string program;
    const char* role;
    const char* says;  // after the file's name
  } cases[] = {
      {&emu::pipelineOptions::assembler, sleeper, "assembler did not finish",
       "complr.out within its time limit of 1 second and was stopped"},
      {&emu::pipelineOptions::linker, sleeper, "linker did not finish",
       "complr.out within its time limit of 1 second and was stopped"},
      {&emu::pipelineOptions::linker, ZORVEL_MEMORY_HOG, "linker ran out of memory on",
       "complr.out: its limit is 64 MiB of address space:\nmemory_hog: out of memory after "},
      {&emu::pipelineOptions::assembler, ZORVEL_MEMORY_HOG, "assembler ran out of memory on",
       "complr.out: its limit is 64 MiB of address space:\n"},
  };
  for (const Case& c : cases) {
    emu::pipelineOptions opts = emutest::options();
    opts.*c.tool = c.program;
    opts.timeLimitSeconds = 1;
    opts.memoryLimitBytes = uint64_t{64} << 20;
    const auto begin = std::chrono::steady_clock::now();
    const emutest::programRun result = runText(demo, opts);
    // Well below the sleeper's 30 seconds, however slow the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(25));
    EXPECT_EQ(result.verdict, emu::pipelineVerdict::toolLimit) << result.message;
    EXPECT_EQ(result.message.rfind(std::string("the ") + c.role + " ", 0), 0u) << result.message;
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
  }
  // Without a memory limit the same tool gets all it asks for.
  emu::pipelineOptions unlimited = emutest::options();
  unlimited.assembler = ZORVEL_MEMORY_HOG;
  unlimited.memoryLimitBytes = 0;
  EXPECT_EQ(runText(demo, unlimited).verdict, emu::pipelineVerdict::rejected);
}

// A program that asks for a block far beyond any calculator's memory stops
// the assembler at its file-size limit: the scratch directory never holds
// more than the limit, and the message says which limit it was.
TEST(Tools, hugeBlockStopsTheAssemblerAtItsFileSizeLimit) {
  for (const char* size : {"200000000", "0x7FFFFFF0"}) {
    emu::pipelineOptions opts = emutest::options();
    opts.fileSizeLimitBytes = uint64_t{1} << 20;
    const emutest::programRun result =
        runText(replaced(demo, ".end", "     .space " + std::string(size) + "\n.end"), opts);
    EXPECT_EQ(result.verdict, emu::pipelineVerdict::toolLimit) << size << ": " << result.message;
    EXPECT_NE(result.message.find("the assembler wrote past its file-size limit of 1 MiB on "),
              std::string::npos)
        << size << ": " << result.message;
  }
}

TEST(Tools, missingProgramAndIncludeFileAreReported) {
  EXPECT_EQ(emutest::runProgram("no-such-dir/complr.out", emutest::options()).verdict,
            emu::pipelineVerdict::missingInput);
  proc::scratchDir empty;
  emu::pipelineOptions opts = emutest::options();
  opts.includeDir = empty.path();
  const emutest::programRun result = runText(demo, opts);
  EXPECT_EQ(result.verdict, emu::pipelineVerdict::missingInput);
  EXPECT_NE(result.message.find("ti-85.h"), std::string::npos) << result.message;
}

// The include file's text stands in place of the include line: the
// assembler's messages name the program's lines and the include file's own,
// whether or not the include file ends its last line, and the listing
// leaves the include file out.
TEST(Tools, includeFileTakesThePlaceOfItsLine) {
  std::string shipped;
  ASSERT_TRUE(proc::readFile(std::string(ZORVEL_EMU_INCLUDE_DIR) + "/ti-85.h", shipped));
  while (!shipped.empty() && shipped.back() == '\n') shipped.pop_back();
  struct {
    const char* name;
    std::string header, program, says;
  } const cases[] = {
      {"noFinalLineBreak", shipped, replaced(demo, "ld hl,$0304", "ld q,1"),
       "complr.out:14: Error:"},
      {"errorInTheIncludeFile", "GET_KEY = $01BE\n\n     frob\n" + shipped, demo,
       "ti-85.h:3: Error: Unknown instruction `frob'"},
      {"errorRightAfterALaterIncludeLine", shipped,
       replaced(replaced(demo, "#include \"ti-85.h\"\n", "\n"), "     ld hl,$0304\n",
                "#include \"ti-85.h\"\n     frob\n"),
       "complr.out:15: Error: Unknown instruction `frob'"},
  };
  for (const auto& c : cases) {
    proc::scratchDir dir;
    ASSERT_TRUE(proc::writeFile(dir.file("own.h"), c.header));
    emu::pipelineOptions opts = emutest::options();
    opts.includeFile = dir.file("own.h");
    opts.listing = true;
    const emutest::programRun result = runText(c.program, opts);
    EXPECT_EQ(result.verdict, emu::pipelineVerdict::rejected) << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.says), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(result.listing.find("CLEARLCD ="), std::string::npos) << c.name;
  }
}

// Our include file wins over one that lies beside the assembly file.
TEST(Tools, includeFileBesideTheProgramIsIgnored) {
  proc::scratchDir dir;
  proc::writeFile(dir.file("ti-85.h"), "GET_KEY = $1234\n");
  proc::writeFile(dir.file("complr.out"), demo);
  EXPECT_TRUE(showsDemo(emutest::runProgram(dir.file("complr.out"), emutest::options())));
}

TEST(Tools, scratchDirectoryIsRemoved) {
  std::string path;
  {
    proc::scratchDir dir;
    path = dir.path();
    ASSERT_FALSE(path.empty());
    proc::writeFile(dir.file("x"), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
