// zorvel-check at the edges of what it is given: memory running out, and
// sources past its size limit from a file, standard input, a pipe and a
// FIFO. Each run is a shell script in a child whose address space, file size
// and time are capped, so that a fault fails its test instead of taking the
// machine's memory or disk.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "checker.h"
#include "support.h"

namespace {

struct LimitedRun {
  std::string out;
  int status;
};

// Room for the copy of a source one byte past the limit, and no more.
constexpr rlim_t maxWrittenBytes = check::maxSourceBytes + (rlim_t{64} << 10);

// Runs script with sh in dir, its standard output caught; the binary is
// $ZC. addressSpace 0 leaves the address space as it is (a sanitized binary
// reserves terabytes for its shadow memory).
LimitedRun runLimited(const std::string& dir, const std::string& script, rlim_t addressSpace) {
  int out[2];
  if (pipe(out) != 0) return {"", -1};
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0 || setenv("ZC", ZORVEL_CHECK_BINARY, 1) != 0) _exit(126);
    rlimit written{maxWrittenBytes, maxWrittenBytes};
    rlimit space{addressSpace, addressSpace};
    if (setrlimit(RLIMIT_FSIZE, &written) != 0) _exit(126);
    if (addressSpace != 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
    alarm(60);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  LimitedRun run{"", 0};
  char chunk[4096];
  ssize_t got;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0)
    run.out.append(chunk, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

#ifdef ZORVEL_ADDRESS_SANITIZER
constexpr rlim_t checkSpace = 0;
#else
constexpr rlim_t checkSpace = rlim_t{400} << 20;
#endif

const std::string tooLarge =
    ": error: source larger than zorvel-check's limit of 64 MiB (67108864 bytes)\n";
// The closing line of a run that is not --brief.
const std::string oneError = "1 error\n";
// 64 MiB and one byte more, of lines of blanks, and of zero bytes.
const std::string blankLines = "yes \"$(printf '%200s')\" | head -c ";
const std::string zeros = "head -c 67108865 /dev/zero";

TEST(CheckLimits, SourcesPastTheLimitAreRefused) {
  const struct {
    const char* label;
    std::string script;
    std::string expected;
  } cases[] = {
      {"a file", "truncate -s 67108865 big.zv && \"$ZC\" --brief big.zv", "big.zv" + tooLarge},
      {"that file on standard input", "truncate -s 67108865 big.zv && \"$ZC\" - < big.zv",
       "<stdin>" + tooLarge + oneError},
      {"a pipe", zeros + " | \"$ZC\" -", "<stdin>" + tooLarge + oneError},
      {"a pipe of lines", blankLines + "67108865 | \"$ZC\" -", "<stdin>" + tooLarge + oneError},
      // The writer gives up after a minute should the FIFO never be opened.
      {"a FIFO", "mkfifo f && { timeout 60 sh -c '" + zeros + " > f' & } && \"$ZC\" f",
       "f" + tooLarge + oneError},
      {"a file at the limit", blankLines + "67108864 > exact.zv && \"$ZC\" --brief exact.zv",
       "exact.zv: error: Unable to parse program: no statement in the file could be built\n"},
      {"a pipe at the limit", blankLines + "67108864 | \"$ZC\" -",
       "<stdin>: error: Unable to parse program: no statement in the file could be built\n" +
           oneError},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    LimitedRun run = runLimited(dir.path(), c.script, checkSpace);
    EXPECT_EQ(c.expected, run.out) << c.label;
    EXPECT_EQ(1, run.status) << c.label;
  }
}

// Every nputs statement costs the checker its records and its statement,
// and the stages a node and its text: 1000000 of them need far more than the
// largest space given here. Whether the checker's own allocation fails
// first or the stages' (whose error would end the process at once), the
// file gets zorvel's error for it, alone (and the closing line counts it).
TEST(CheckLimits, MemoryRunningOutIsAnErrorOfTheFile) {
#ifdef ZORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold a sanitized binary";
#endif
  test::ScratchDir dir;
  std::string source = "main(\"Memory\")\n";
  for (int i = 0; i < 1000000; ++i) source += "nputs(\"abcdefghijklmnopqrstuvwxyz0\")\n";
  test::writeFile(dir.file("big.zv"), source);
  for (rlim_t mebibytes : {8, 12, 16, 24, 32, 40, 48, 56, 64, 72, 80}) {
    for (const char* options : {"--brief ", ""}) {
      LimitedRun run = runLimited(dir.path(), std::string("exec \"$ZC\" ") + options + "big.zv",
                                  mebibytes << 20);
      EXPECT_EQ("big.zv: error: Could not allocate memory\n" +
                    std::string(options[0] == '\0' ? oneError : ""),
                run.out)
          << mebibytes << " MiB";
      EXPECT_EQ(1, run.status) << mebibytes << " MiB";
    }
  }
}

// Memory that runs out after the first diagnostic and its source line are
// printed: the second, more than three times as long (a line of 70 two-byte
// characters, quoted and underlined), needs more room than the printer
// kept, and the report stops there with zorvel's error for it, status 1,
// whatever was printed before it kept.
TEST(CheckLimits, MemoryRunningOutWhilePrintingIsAnError) {
#ifdef ZORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
#endif
  test::ScratchDir dir;
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xc3\xa9";
  test::writeFile(dir.file("two.zv"), "main(\"T\")\n?\n" + accents + "\n");
  for (const char* options : {"", "--color=always "}) {
    LimitedRun run = runLimited(
        dir.path(),
        std::string("LD_PRELOAD='") + MEMORY_ENDS_IN_PRINT + "' exec \"$ZC\" " + options + "two.zv",
        0);
    EXPECT_EQ(1, run.status) << options;
    EXPECT_NE(std::string::npos, run.out.find("two.zv:2:1:")) << options << run.out;
    std::string last = "two.zv: error: Could not allocate memory\n";
    ASSERT_LE(last.size(), run.out.size()) << options << run.out;
    EXPECT_EQ(last, run.out.substr(run.out.size() - last.size())) << options << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("two.zv:3:1")) << options << run.out;
  }
}

}  // namespace
