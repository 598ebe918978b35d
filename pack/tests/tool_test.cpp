// zorvel-pack as a user runs it: every example and golden program packed
// and previewed against its complr.out, file(1)'s verdict, a damaged byte in
// each region of the file, runs at once in one directory, and the
// messages, the atomic output, the default name, --keep-asm and the usage
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "ti85file.h"

namespace {

namespace fs = std::filesystem;

const std::string packProgram = ZORVEL_PACK;
const std::string previewProgram = ZORVEL_PREVIEW;
const std::string includeFile = std::string(ZORVEL_EMU_INCLUDE_DIR) + "/ti-85.h";

proc::processResult pack(const proc::scratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), packProgram);
  return proc::runProcess(args, dir.path());
}

proc::processResult preview(const proc::scratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {previewProgram, "--plain", "--include", ZORVEL_EMU_INCLUDE_DIR});
  return proc::runProcess(args, dir.path());
}

std::string contents(const std::string& path) {
  std::string text;
  EXPECT_TRUE(proc::readFile(path, text)) << path;
  return text;
}

// What is in dir besides the files named.
std::vector<std::string> namesIn(const proc::scratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A program's source and the complr.out that goes with it.
struct packedProgram {
  std::string name;
  std::string source;    // the .zv file
  std::string assembly;  // its complr.out: the golden one, or zorvel's
  bool compiles = true;  // zorvel compiles the source without an error
};

std::vector<packedProgram> examplesAndGoldens() {
  std::vector<packedProgram> programs;
  for (const auto& entry : fs::directory_iterator(ZORVEL_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".zv") continue;
    programs.push_back({entry.path().stem().string(), entry.path().string(), "", true});
  }
  for (const auto& entry : fs::directory_iterator(ZORVEL_GOLDEN_DIR)) {
    if (!fs::exists(entry.path() / "complr.out")) continue;
    // The source is the one file that is not an expected result.
    const std::set<std::string> results = {"complr.out", "console.txt", "status", "token.out"};
    std::string source;
    for (const auto& file : fs::directory_iterator(entry.path()))
      if (!results.count(file.path().filename().string())) source = file.path().string();
    const bool compiles = contents((entry.path() / "status").string()) == "0\n";
    programs.push_back({entry.path().filename().string(), source,
                        (entry.path() / "complr.out").string(), compiles});
  }
  std::sort(programs.begin(), programs.end(),
            [](const packedProgram& a, const packedProgram& b) { return a.name < b.name; });
  return programs;
}

// The example's complr.out, written by zorvel into dir.
std::string compiled(const proc::scratchDir& dir, const packedProgram& program) {
  if (!program.assembly.empty()) return program.assembly;
  fs::copy_file(program.source, dir.file("program.zv"));
  const proc::processResult run = proc::runProcess({ZORVEL_COMPILER, "program.zv"}, dir.path());
  EXPECT_TRUE(run.succeeded()) << run.output();
  return dir.file("complr.out");
}

std::string afterProgramName(const std::string& message, const std::string& program) {
  const std::string prefix = program + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : "(" + message + ")";
}

// The .85s of each program shows what its complr.out shows, with the same
// status line, warnings and exit status; the source packed in memory gives
// the bytes its complr.out gives. A program no calculator can start gets
// the preview's own message from zorvel-pack, and no file.
TEST(Pack, eachExampleAndGoldenProgramPreviewsAsItsComplrOut) {
  const std::vector<packedProgram> programs = examplesAndGoldens();
  ASSERT_GE(programs.size(), 10u);
  for (const packedProgram& program : programs) {
    SCOPED_TRACE(program.name);
    proc::scratchDir dir;
    const std::string assembly = compiled(dir, program);
    const proc::processResult fromAssembly =
        pack(dir, {"--include", includeFile, "--name", "P", assembly, "-o", dir.file("asm.85s")});
    const proc::processResult assemblyPreview = preview(dir, {"--keys", "F1,ENTER", assembly});
    if (!fromAssembly.succeeded()) {
      EXPECT_EQ(fromAssembly.exitStatus, 1);
      EXPECT_NE(assemblyPreview.exitStatus, 0);
      EXPECT_EQ(afterProgramName(fromAssembly.err, "zorvel-pack"),
                afterProgramName(assemblyPreview.err, "zorvel-preview"));
      EXPECT_FALSE(fs::exists(dir.file("asm.85s")));
      continue;
    }
    const proc::processResult packedPreview = preview(dir, {"--keys", "F1,ENTER", "asm.85s"});
    EXPECT_EQ(packedPreview.exitStatus, assemblyPreview.exitStatus);
    EXPECT_EQ(packedPreview.out, assemblyPreview.out);
    EXPECT_EQ(packedPreview.err, assemblyPreview.err);
    EXPECT_NE(packedPreview.out.find("returned after"), std::string::npos) << packedPreview.out;
    const proc::processResult fromSource = pack(
        dir, {"--include", includeFile, "--name", "P", program.source, "-o", dir.file("src.85s")});
    if (!program.compiles) {
      // zorvel's errors, where zorvel-check places them.
      EXPECT_EQ(fromSource.exitStatus, 1);
      EXPECT_NE(fromSource.err.find(": error: "), std::string::npos) << fromSource.err;
      EXPECT_FALSE(fs::exists(dir.file("src.85s")));
      continue;
    }
    ASSERT_TRUE(fromSource.succeeded()) << fromSource.output();
    EXPECT_EQ(contents(dir.file("src.85s")), contents(dir.file("asm.85s")));
  }
}

TEST(Pack, fileNamesTheOutputATi85String) {
  if (std::string(ZORVEL_FILE_PROGRAM).empty()) GTEST_SKIP() << "file(1) is not installed";
  proc::scratchDir dir;
  const std::string source = std::string(ZORVEL_EXAMPLES_DIR) + "/hello.zv";
  ASSERT_TRUE(pack(dir, {"--include", includeFile, source, "-o", "hello.85s"}).succeeded());
  const proc::processResult file =
      proc::runProcess({ZORVEL_FILE_PROGRAM, "-b", "hello.85s"}, dir.path());
  EXPECT_NE(file.out.find("TI-85"), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("string"), std::string::npos) << file.out;
}

// One byte changed in each region of the file that the calculator reads:
// the preview names the region's first byte and what is wrong with it, and
// runs nothing. (The comment is text for people, not checked.)
TEST(Pack, aDamagedByteInEachRegionGetsItsOwnMessageFromThePreview) {
  proc::scratchDir dir;
  ASSERT_TRUE(
      pack(dir, {"--include", includeFile, "--name", "DEMO", ZORVEL_DEMO_ASSEMBLY, "-o", "d.85s"})
          .succeeded());
  const std::string good = contents(dir.file("d.85s"));
  const size_t stringStart = calculator::headerLength + 2 + 2 + 1 + 1 + 4 + 2 + 2;
  const struct {
    const char* region;
    size_t offset;
    unsigned char value;
  } cases[] = {
      {"signature", 2, 'X'},
      {"data section length", 0x35, 0x99},
      {"entry header length", 0x37, 0x07},
      {"data length", 0x39, 0x40},
      {"type", 0x3B, 0x0B},
      {"name length", 0x3C, 0x02},
      {"name", 0x3D, 'a' - 1},
      {"string length", calculator::headerLength + 2 + 2 + 1 + 1 + 4 + 2, 0x01},
      {"ZShell string mark", stringStart + 1, 0xFE},
      {"title length", stringStart + 2, 0x02},
      {"code", stringStart + 10, 0x00},
      {"file checksum", good.size() - 1, 0xFF},
  };
  std::set<std::string> messages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    std::string damaged = good;
    ASSERT_LT(c.offset, damaged.size());
    ASSERT_NE(static_cast<unsigned char>(damaged[c.offset]), c.value);
    damaged[c.offset] = static_cast<char>(c.value);
    ASSERT_TRUE(proc::writeFile(dir.file("bad.85s"), damaged));
    const proc::processResult run = preview(dir, {"bad.85s"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("zorvel-preview: bad.85s: offset $", 0), 0u) << run.err;
    EXPECT_TRUE(messages.insert(run.err).second) << "told as another region is: " << run.err;
  }
}

TEST(Pack, theStringsBytesRunWhereverThePreviewIsToldTheyAre) {
  proc::scratchDir dir;
  ASSERT_TRUE(
      pack(dir, {"--include", includeFile, "--name", "DEMO", ZORVEL_DEMO_ASSEMBLY, "-o", "d.85s"})
          .succeeded());
  const proc::processResult run = preview(dir, {"--trace", "d.85s"});
  EXPECT_EQ(run.exitStatus, 0) << run.output();
  // The binary lies after the string's length and the shell's three bytes.
  EXPECT_EQ(run.out.rfind("900A  CD 09 8C 08   CALL #8C09          ROM_CALL(CLEARLCD)\n", 0), 0u)
      << run.out;
  for (const char* option : {"--listing=x.lst", "--symbols"}) {
    const proc::processResult refused = preview(dir, {option, "d.85s"});
    EXPECT_EQ(refused.exitStatus, 2) << option;
    EXPECT_NE(refused.err.find("is a .85s file"), std::string::npos) << refused.err;
  }
}

// Each run compiles in a private directory and writes its own file through a temporary
// name of its own, so eight at once in one directory neither collide nor
// leave anything behind.
TEST(Pack, eightRunsAtOnceInOneDirectoryEachWriteTheirOwnFile) {
  constexpr int runs = 8;
  proc::scratchDir alone, together;
  std::vector<std::string> expected(runs);
  for (int i = 0; i < runs; ++i) {
    const std::string source = "main(\"T" + std::to_string(i) + "\")\nclrscr();\ngotoxy(" +
                               std::to_string(i) + ",1);\nnputs(\"run " + std::to_string(i) +
                               "\");\n";
    const std::string name = "p" + std::to_string(i);
    ASSERT_TRUE(proc::writeFile(alone.file(name + ".zv"), source));
    ASSERT_TRUE(proc::writeFile(together.file(name + ".zv"), source));
    ASSERT_TRUE(
        pack(alone, {"--include", includeFile, name + ".zv", "-o", name + ".85s"}).succeeded());
    expected[i] = contents(alone.file(name + ".85s"));
  }
  std::vector<proc::processResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      const std::string name = "p" + std::to_string(i);
      proc::processRequest request;
      request.argv = {packProgram, "--include", includeFile, name + ".zv", "-o", name + ".85s"};
      request.workDir = together.path();
      request.timeLimitSeconds = 60;
      results[i] = proc::runProcess(request);
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> names;
  for (int i = 0; i < runs; ++i) {
    EXPECT_TRUE(results[i].succeeded()) << results[i].output();
    EXPECT_EQ(results[i].output(), "");
    EXPECT_EQ(contents(together.file("p" + std::to_string(i) + ".85s")), expected[i]) << i;
    names.push_back("p" + std::to_string(i) + ".85s");
    names.push_back("p" + std::to_string(i) + ".zv");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(namesIn(together), names);
}

struct MessageCase {
  const char* name;
  const char* source;  // written as in.zv when given
  std::vector<std::string> args;
  int status;
  std::string message;  // part of standard error
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class PackMessage : public testing::TestWithParam<MessageCase> {};

// Each failure is told in its own words, and leaves the older output as it
// was, with no temporary file beside it.
TEST_P(PackMessage, says) {
  const MessageCase& c = GetParam();
  proc::scratchDir dir;
  if (c.source) {
    ASSERT_TRUE(proc::writeFile(dir.file("in.zv"), c.source));
  }
  std::string demo = contents(ZORVEL_DEMO_ASSEMBLY);
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), demo));
  ASSERT_TRUE(proc::writeFile(dir.file("incomplete.out"), demo.substr(0, demo.find("LibWaitKey"))));
  demo.replace(demo.find("ld hl,$0304"), 11, "ld hl,$0304,1");
  ASSERT_TRUE(proc::writeFile(dir.file("broken.out"), demo));
  ASSERT_TRUE(proc::writeFile(dir.file("old.85s"), "the older file"));
  std::vector<std::string> args = c.args;
  if (c.status != 2) args.insert(args.begin(), {"--include", includeFile});
  const proc::processResult run = pack(dir, args);
  EXPECT_EQ(run.exitStatus, c.status) << run.output();
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  if (c.status == 2) {
    EXPECT_NE(run.err.find("\nTry 'zorvel-pack --help' for more information.\n"), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(contents(dir.file("old.85s")), "the older file");
  for (const std::string& name : namesIn(dir)) EXPECT_NE(name[0], '.') << name;
}

const std::string tooLarge = [] {
  std::string source = "main(\"BIG\")\n";
  for (int i = 0; i < 1500; ++i) source += "nputs(\"twenty characters...\");\n";
  return source;
}();

INSTANTIATE_TEST_SUITE_P(
    Pack, PackMessage,
    testing::Values(
        MessageCase{"sourceErrors",
                    "main(\"T\")\ngotoxy(300,1);\n",
                    {"in.zv", "-o", "old.85s"},
                    1,
                    "in.zv:2:1: error: Cursor position out of range: the column 300 is not "
                    "within 0 to 255\n  2 | gotoxy(300,1);\n    | ^~~~~~\n"},
        MessageCase{"noMain",
                    "clrscr();\n",
                    {"in.zv", "-o", "old.85s"},
                    1,
                    "in.zv is not runnable: it has no main statement"},
        MessageCase{"statementBeforeMain",
                    "clrscr();\nmain(\"T\")\n",
                    {"in.zv", "-o", "old.85s"},
                    1,
                    "does not start with main"},
        MessageCase{"secondMain",
                    "main(\"A\")\nmain(\"B\")\n",
                    {"in.zv", "-o", "old.85s"},
                    1,
                    "it has 2 main statements"},
        MessageCase{"incomplete",
                    nullptr,
                    {"incomplete.out", "-o", "old.85s"},
                    1,
                    "incomplete.out is incomplete: zorvel stopped at an error"},
        MessageCase{
            "assemblerError", nullptr, {"broken.out", "-o", "old.85s"}, 1, "broken.out:14: Error:"},
        MessageCase{"tooLarge",
                    tooLarge.c_str(),
                    {"in.zv", "-o", "old.85s"},
                    1,
                    "more than the 28220 a TI-85's memory can hold"},
        MessageCase{
            "unreadableInput", nullptr, {"none.zv", "-o", "old.85s"}, 1, "cannot read none.zv"},
        MessageCase{"unwritableOutput",
                    nullptr,
                    {"complr.out", "-o", "no/dir/x.85s"},
                    1,
                    "cannot write no/dir/x.85s: No such file or directory"},
        MessageCase{"ownIncludeMissing",
                    nullptr,
                    {"--include", "none.h", "complr.out", "-o", "old.85s"},
                    1,
                    "cannot read the include file none.h"},
        MessageCase{"invalidName",
                    nullptr,
                    {"--name", "9lives", "complr.out", "-o", "old.85s"},
                    2,
                    "--name '9lives' cannot name a calculator variable"},
        MessageCase{"defaultNameInvalid",
                    nullptr,
                    {"complr.out", "-o", "my-game.85s"},
                    2,
                    "give one with --name NAME"},
        MessageCase{"noOutput", nullptr, {"-"}, 2, "no output file given"},
        MessageCase{"noInput", nullptr, {"-o", "x.85s"}, 2, "no input file"},
        MessageCase{
            "twoInputs", nullptr, {"complr.out", "in.zv", "-o", "x.85s"}, 2, "only one input file"},
        MessageCase{"outputIsTheInput",
                    nullptr,
                    {"complr.out", "-o", "complr.out", "--name", "A"},
                    2,
                    "is the input"},
        MessageCase{"unknownOption",
                    nullptr,
                    {"--fast", "complr.out", "-o", "x.85s"},
                    2,
                    "unrecognized option '--fast'"},
        MessageCase{"missingValue", nullptr, {"complr.out", "-o"}, 2, "needs a value"},
        MessageCase{"valueForAFlag", nullptr, {"--help=yes"}, 2, "takes no value"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// The variable takes OUT's name without .85s unless --name gives one; the
// file holds no date, so a second run gives the same bytes.
TEST(Pack, namesTheVariableAfterTheOutputAndRepeatsItsBytes) {
  proc::scratchDir dir;
  ASSERT_TRUE(
      pack(dir, {"--include", includeFile, ZORVEL_DEMO_ASSEMBLY, "-o", "Demo2.85s"}).succeeded());
  ASSERT_TRUE(
      pack(dir, {"--include", includeFile, "--name", "OTHER", ZORVEL_DEMO_ASSEMBLY, "-o", "x.85s"})
          .succeeded());
  const std::string first = contents(dir.file("Demo2.85s"));
  calculator::stringVariable variable, other;
  ASSERT_FALSE(
      calculator::readStringFile(std::vector<uint8_t>(first.begin(), first.end()), variable));
  EXPECT_EQ(variable.name, "Demo2");
  const std::string second = contents(dir.file("x.85s"));
  ASSERT_FALSE(
      calculator::readStringFile(std::vector<uint8_t>(second.begin(), second.end()), other));
  EXPECT_EQ(other.name, "OTHER");
  EXPECT_EQ(other.string, variable.string);
  ASSERT_TRUE(
      pack(dir, {"--include", includeFile, ZORVEL_DEMO_ASSEMBLY, "-o", "Demo2.85s"}).succeeded());
  EXPECT_EQ(contents(dir.file("Demo2.85s")), first);
}

// A backslash is one byte of the string on the calculator, wherever it
// stands in the text, as the source wrote it.
TEST(Pack, keepsEachBackslashOfAStringAsItsByte) {
  for (const std::string text : {"/\\/\\ ZORVEL /\\/\\", "\\x", "x\\", "[\\\\]^"}) {
    proc::scratchDir dir;
    ASSERT_TRUE(proc::writeFile(dir.file("slash.zv"), "main(\"T\")\nnputs(\"" + text + "\")\n"));
    ASSERT_TRUE(pack(dir, {"--include", includeFile, "slash.zv", "-o", "SLASH.85s"}).succeeded())
        << text;
    const std::string file = contents(dir.file("SLASH.85s"));
    calculator::stringVariable variable;
    ASSERT_FALSE(
        calculator::readStringFile(std::vector<uint8_t>(file.begin(), file.end()), variable));
    const std::string binary(variable.binary.begin(), variable.binary.end());
    EXPECT_NE(binary.find(text + std::string(1, '\0')), std::string::npos) << text;
  }
}

// --keep-asm keeps the text that was assembled: zorvel's own complr.out for
// a source, and keeps it when the assembler rejects it too.
TEST(Pack, keepsTheAssemblyItAssembled) {
  proc::scratchDir dir;
  const std::string source = std::string(ZORVEL_GOLDEN_DIR) + "/demo/demo.src";
  ASSERT_TRUE(pack(dir, {"--include", includeFile, "--keep-asm", "kept.s", source, "-o", "d.85s"})
                  .succeeded());
  EXPECT_EQ(contents(dir.file("kept.s")), contents(ZORVEL_DEMO_ASSEMBLY));
  std::string broken = contents(ZORVEL_DEMO_ASSEMBLY);
  broken.replace(broken.find("cp $09"), 6, "cp $309");
  ASSERT_TRUE(proc::writeFile(dir.file("broken.out"), broken));
  EXPECT_EQ(
      pack(dir, {"--include", includeFile, "--keep-asm", "kept.s", "broken.out", "-o", "b.85s"})
          .exitStatus,
      1);
  EXPECT_EQ(contents(dir.file("kept.s")), broken);
  EXPECT_FALSE(fs::exists(dir.file("b.85s")));
}

// The manual page's OPTIONS describe every option the summary names.
TEST(Pack, manualPageDocumentsEachOption) {
  proc::scratchDir dir;
  const proc::processResult help = pack(dir, {"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  std::string page;
  ASSERT_TRUE(proc::readFile(ZORVEL_PACK_MAN_PAGE, page));
  const size_t optionsBegin = page.find(".SH OPTIONS");
  const size_t optionsEnd = page.find(".SH", optionsBegin + 1);
  ASSERT_NE(optionsEnd, std::string::npos);
  const std::string options = page.substr(optionsBegin, optionsEnd - optionsBegin);
  const std::regex option("(^|[ ,])(-[-A-Za-z][a-z-]*)");
  size_t named = 0;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
       it != std::sregex_iterator(); ++it, ++named) {
    std::string escaped;
    for (char c : (*it)[2].str()) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(options.find(escaped), std::string::npos) << (*it)[2].str();
  }
  EXPECT_GE(named, 8u) << help.out;
}

TEST(Pack, helpAndVersion) {
  proc::scratchDir dir;
  const proc::processResult help = pack(dir, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("Usage: zorvel-pack [OPTION]... FILE [-o OUT.85s]\n", 0), 0u);
  for (const char* option :
       {"--output", "--name", "--include", "--keep-asm", "-Wno-KIND", "--werror", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const proc::processResult version = pack(dir, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, std::string("zorvel-pack (Zorvel) ") + ZORVEL_VERSION_TEXT + "\n");
}

}  // namespace
