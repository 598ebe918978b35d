// zorvel-preview on hostile or broken input: hand-edited complr.out files
// that once crashed it, names that look like options, files that are not
// programs. Each run is bounded, and each leaves its scratch directory
// (under a TMPDIR of the test's own) empty.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "emu_test_support.h"
#include "process.h"

// AddressSanitizer maps more address space than any limit a test could set.
#if defined(__has_feature)
#define ZORVEL_CLANG_ASAN __has_feature(address_sanitizer)
#else
#define ZORVEL_CLANG_ASAN 0
#endif

namespace {

using emutest::replaced;

bool isEmptyDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_empty(path, error) && !error;
}

// The preview run in dir with its own TMPDIR there, on the given arguments.
proc::processResult previewWithTmpdir(const proc::scratchDir& dir,
                                      const std::vector<std::string>& arguments) {
  std::filesystem::create_directory(dir.file("tmp"));
  proc::processRequest request;
  request.argv = {"env", "TMPDIR=" + dir.file("tmp"), ZORVEL_PREVIEW, "--include",
                  ZORVEL_EMU_INCLUDE_DIR};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.workDir = dir.path();
  request.timeLimitSeconds = 20;
#if !defined(__SANITIZE_ADDRESS__) && !ZORVEL_CLANG_ASAN
  // A preview that read an endless input would stop here, not take the
  // machine's memory; above the 2 GiB its own tools are given.
  request.memoryLimitBytes = uint64_t{4} << 30;
#endif
  return proc::runProcess(request);
}

struct Hostile {
  const char* name;
  std::string assembly;
};

void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }

class PreviewHostile : public testing::TestWithParam<Hostile> {};

// Each ends with a verdict, never a crash; the budget is small, so that a
// program that does run ends with status 1 too.
TEST_P(PreviewHostile, endsWithAMessage) {
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), GetParam().assembly));
  const proc::processResult result = previewWithTmpdir(
      dir, {"--steps", "5", "--symbols", "--listing", "program.lst", "complr.out"});
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.exitedNormally) << "signal " << result.signal;
  EXPECT_TRUE(result.exitStatus == 1 || result.exitStatus == 2) << result.output();
  const bool statusSays = result.out.find("step budget exhausted") != std::string::npos ||
                          result.out.find("fault after") != std::string::npos;
  EXPECT_TRUE(!result.err.empty() || statusSays) << result.output();
  EXPECT_TRUE(isEmptyDirectory(dir.file("tmp")));
}

const std::string& demo = emutest::demoAssembly();

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewHostile,
    testing::Values(
        Hostile{"title14500", replaced(demo, "\"DEMO\"", '"' + std::string(14500, 'T') + '"')},
        Hostile{"title30000", replaced(demo, "\"DEMO\"", '"' + std::string(30000, 'T') + '"')},
        Hostile{"label200000",
                replaced(replaced(demo, "LibWaitKey:", std::string(200000, 'L') + ":"),
                         "jr nz,LibWaitKey", "jr nz," + std::string(200000, 'L'))},
        Hostile{"label20000", replaced(replaced(demo, "LibWaitKey:", std::string(20000, 'L') + ":"),
                                       "jr nz,LibWaitKey", "jr nz," + std::string(20000, 'L'))},
        Hostile{"lineMarker200000",
                replaced(demo, ".org 0", "# 1 \"" + std::string(200000, 'm') + "\"\n.org 0")},
        Hostile{"lineMarkerPast32Bits", replaced(demo, ".org 0", "# 4294967296 \"x\"\n.org 0")},
        Hostile{"lineAtTheLargestInt", replaced(demo, ".org 0", "#line 2147483647\n.org 0")}),
    [](const testing::TestParamInfo<Hostile>& info) { return info.param.name; });

}  // namespace

namespace {

// Each way of reading another file, or of building a directive that could,
// is refused before any tool runs.
class PreviewRefuses : public testing::TestWithParam<const char*> {};

TEST_P(PreviewRefuses, anotherFile) {
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("secret.txt"), "SECRET\n"));
  const std::string line = GetParam();
  ASSERT_TRUE(
      proc::writeFile(dir.file("complr.out"), replaced(demo, "LB12:\n", "LB12:\n" + line + "\n")));
  const proc::processResult result = previewWithTmpdir(dir, {"complr.out"});
  EXPECT_EQ(result.exitStatus, 2) << result.output();
  EXPECT_NE(result.err.find("complr.out:"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(": refused: "), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(isEmptyDirectory(dir.file("tmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewRefuses,
    testing::Values("#include \"secret.txt\"", "#include \"/etc/passwd\"",
                    "  #  include \"ti-85.h\" x", "#include <ti-85.h>", "#INCLUDE \"secret.txt\"",
                    "# include \"secret.txt\"", "#include_next \"secret.txt\"",
                    "#import \"secret.txt\"", "#embed \"secret.txt\"", "%:include \"secret.txt\"",
                    "#define I include", "#line 3 \"secret.txt\"", "# 3 \"secret.txt\"",
                    "#if __has_include(\"secret.txt\")",
                    "_Pragma(\"GCC dependency \\\"secret.txt\\\"\")",
                    "/**/ #include \"secret.txt\"", "#\\\ninclude \"secret.txt\"",
                    "     .incbin \"secret.txt\",0,6", "     .INCBIN\t\"secret.txt\"",
                    "     . incbin \"secret.txt\"", "     incbin \"secret.txt\"",
                    "x:   .include \"secret.txt\"", "     include \"secret.txt\"",
                    "     .irp x,bin", "     .macro m", "     .db \"a\",0 ; \\"),
    [](const testing::TestParamInfo<const char*>& info) {
      return "form" + std::to_string(info.index);
    });

// A '#' line is refused whatever stands before the '#' that a reader could
// take for a blank, or for a line break: no such line can define a name,
// stop the run with a message of its own, or ask whether a file exists.
TEST(Preview, refusesADirectiveBehindControlBytes) {
  const std::string secretTest =
      "\f#define HAS(f) __has_ ## inc ## lude(f)\n\f#if HAS(\"secret.txt\")\n .db 1\n\f#endif";
  struct {
    const char* name;
    std::string lines;
  } const cases[] = {
      {"formFeedDefine", "\f#define CLEARLCD $42"},
      {"verticalTabError", "\v#error stopped"},
      {"nulInclude", std::string("\0#include \"secret.txt\"", 22)},
      {"loneCarriageReturn", "\r#define CLEARLCD $42"},
      {"carriageReturnAfterAStatement", "     nop\r#define CLEARLCD $42"},
      {"blanksAndControlBytes", " \t\f\v\x01#define CLEARLCD $42"},
      {"deleteByte", "\x7f#define CLEARLCD $42"},
      {"pastedHasInclude", secretTest},
  };
  for (const auto& c : cases) {
    proc::scratchDir dir;
    ASSERT_TRUE(proc::writeFile(dir.file("secret.txt"), "SECRET\n"));
    const std::string assembly =
        replaced(demo, "     ld hl,$0304\n", c.lines + "\n     ld hl,$0304\n");
    ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), assembly));
    const proc::processResult result = previewWithTmpdir(dir, {"complr.out"});
    EXPECT_EQ(result.exitStatus, 2) << c.name << ": " << result.output();
    EXPECT_NE(result.err.find("complr.out:14: refused: a preprocessor directive other than"),
              std::string::npos)
        << c.name << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_TRUE(isEmptyDirectory(dir.file("tmp"))) << c.name;
  }
}

// A preview started with SIGINT ignored, as a shell starts a job in the
// background, goes on when one comes while a tool runs: the stand-in
// assembler says its process id, waits until the signal was sent, and then
// runs the real one.
TEST(Preview, anIgnoredInterruptStaysIgnoredWhileAToolRuns) {
  proc::scratchDir dir;
  std::filesystem::create_directory(dir.file("bin"));
  const std::string marker = dir.file("tool"), sent = dir.file("sent");
  const std::string tool = dir.file("bin/z80-unknown-coff-as");
  ASSERT_TRUE(proc::writeFile(
      tool, "#!/bin/sh\necho $$ >'" + marker + ".new'\nmv '" + marker + ".new' '" + marker +
                "'\ni=0\nwhile [ ! -e '" + sent + "' ] && [ $i -lt 100 ]; do sleep 0.1; " +
                "i=$((i+1)); done\nPATH=${PATH#*:}\nexec z80-unknown-coff-as \"$@\"\n"));
  chmod(tool.c_str(), 0755);
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), demo));
  const char* path = std::getenv("PATH");
  std::filesystem::create_directory(dir.file("tmp"));
  proc::processRequest request;
  request.argv = {"env",
                  "--ignore-signal=INT",
                  "PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin"),
                  "TMPDIR=" + dir.file("tmp"),
                  ZORVEL_PREVIEW,
                  "--include",
                  ZORVEL_EMU_INCLUDE_DIR,
                  "complr.out"};
  request.workDir = dir.path();
  request.timeLimitSeconds = 20;
  proc::processResult result;
  std::thread run([&] { result = proc::runProcess(request); });
  std::string id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!proc::readFile(marker, id) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t preview = 0;
  if (!id.empty()) {
    std::string stat;
    proc::readFile("/proc/" + std::to_string(std::stoi(id)) + "/stat", stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    fields >> state >> preview;
    if (preview > 1) kill(preview, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  proc::writeFile(sent, "");
  run.join();
  ASSERT_GT(preview, 1) << result.output();
  EXPECT_EQ(result.exitStatus, 0) << "signal " << result.signal << ": " << result.output();
  EXPECT_NE(result.out.find("returned after"), std::string::npos) << result.out;
  EXPECT_TRUE(isEmptyDirectory(dir.file("tmp")));
}

TEST(Preview, runsAFileNamedLikeAnOptionOrHoldingAQuote) {
  for (const char* name : {"-odd.out", "a\"b.out", "--x.out", "program.s"}) {
    proc::scratchDir dir;
    ASSERT_TRUE(proc::writeFile(dir.file(name), demo));
    const proc::processResult result = previewWithTmpdir(dir, {"--", name});
    EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.output();
    EXPECT_NE(result.out.find("returned after 16 instructions"), std::string::npos) << name;
    // The assembler's messages name the user's file.
    ASSERT_TRUE(proc::writeFile(dir.file(name), replaced(demo, "ld hl,$0304", "ld q,1")));
    const proc::processResult rejected = previewWithTmpdir(dir, {"--", name});
    EXPECT_EQ(rejected.exitStatus, 1) << name << ": " << rejected.output();
    EXPECT_NE(rejected.err.find(std::string(name) + ":14: Error:"), std::string::npos)
        << rejected.err;
    EXPECT_TRUE(isEmptyDirectory(dir.file("tmp")));
  }
}

TEST(Preview, refusesWhatIsNoRegularFile) {
  proc::scratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo.out").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.out"));
  struct {
    std::string path, message;
  } const cases[] = {
      {"fifo.out", "cannot read fifo.out: not a regular file"},
      {"/dev/zero", "cannot read /dev/zero: not a regular file"},
      {"folder.out", "cannot read folder.out: is a directory"},
  };
  for (const auto& c : cases) {
    const proc::processResult result = previewWithTmpdir(dir, {c.path});
    EXPECT_FALSE(result.timedOut) << c.path;
    EXPECT_EQ(result.exitStatus, 2) << c.path;
    EXPECT_EQ(result.err, "zorvel-preview: " + c.message + "\n");
  }
}

}  // namespace

namespace {

// Only a ret that leaves the stack as it began returns to the calculator.
TEST(Preview, aJumpToTheReturnAddressIsAFault) {
  struct {
    const char* name;
    const char* ending;
    int exitStatus;
    const char* status;
  } const cases[] = {
      {"ret", "     ret\n", 0, "returned after"},
      {"pushedTwiceThenRet", "     ld hl,$0060\n     push hl\n     push hl\n     ret\n", 1,
       "with the stack pointer at $FFEC"},
      {"jump", "     jp $0060\n", 1, "with the stack pointer at $FFEE"},
      // The stack is as a ret would leave it: that is a return.
      {"popThenJump", "     pop hl\n     jp (hl)\n", 0, "returned after"},
  };
  for (const auto& c : cases) {
    proc::scratchDir dir;
    ASSERT_TRUE(proc::writeFile(dir.file("complr.out"),
                                replaced(demo, "     ret\n", std::string(c.ending))));
    const proc::processResult result = previewWithTmpdir(dir, {"complr.out"});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << ": " << result.output();
    EXPECT_NE(result.out.find(c.status), std::string::npos) << c.name << ": " << result.out;
  }
}

}  // namespace
