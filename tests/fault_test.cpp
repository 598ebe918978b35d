// Faults around the run, through the real binary in a scratch directory:
// output files that cannot be created or written, a source that is one of
// the output files under some other name, and memory running out. Standard
// output is a pipe here, so every test also shows that the error lines reach
// it before the process ends. No fault may change the source. Last, the
// counters that inputs of billions of lines would carry past their range.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records.h"
#include "support.h"

namespace {

const char* const sourceText = "main(\"T\")\nclrscr()\n";
// The token file a clean run writes for sourceText.
const char* const programTokens = "0 0\n4 \"T\"\n5 #\n0 1\n5 #\n";

std::string lastLine(const std::string& output) {
  size_t end = output.size();
  if (end > 0 && output[end - 1] == '\n') --end;
  size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return output.substr(start, end - start);
}

std::string consoleStart(const std::string& source) {
  return test::banner() + "Source file - " + source + "\n";
}

// ---- output files that cannot be created or written ----------------------

enum class Obstacle {
  directory,  // a directory of the output's name: it cannot be created
  fullDisk,   // a symbolic link to a private full device node: every write fails
  fileLimit,  // a file-size limit of 100 bytes: the write fails at the end
};

struct OutputCase {
  const char* output;
  Obstacle obstacle;
  // The console text after the "Source file" line.
  const char* console;
  // What token.out must hold afterwards, or null when it must be absent or
  // stay what the obstacle made it.
  const char* tokens;
};

// token.out is written only as a regular file: a link to a full device is
// refused before anything is written. complr.out of that name is replaced
// by the new file, which the tests of failed runs show.
const OutputCase outputCases[] = {
    {"token.out", Obstacle::directory, "Error: Unable to open output file (token)\n", nullptr},
    {"token.out", Obstacle::fullDisk, "Error: Unable to open output file (token)\n", nullptr},
    {"token.out", Obstacle::fileLimit,
     "Zorvel Token Engine v1.0\n"
     "Error: Unable to write token file\n",
     nullptr},
    {"complr.out", Obstacle::directory,
     "Zorvel Token Engine v1.0\n"
     "Zorvel Parsing Engine v2.0\n"
     "Output File - complr.out\n"
     "Zorvel Compiler Engine v1.0\n"
     "Error: Unable to open output file\n",
     programTokens},
    {"complr.out", Obstacle::fileLimit,
     "Zorvel Token Engine v1.0\n"
     "Zorvel Parsing Engine v2.0\n"
     "Output File - complr.out\n"
     "Zorvel Compiler Engine v1.0\n"
     "Error: Unable to write output file\n",
     programTokens},
};

// A source whose token file is longer than 100 bytes, and its records.
std::string longerSource() {
  std::string source = sourceText;
  for (int i = 0; i < 20; ++i) source += "clrscr()\n";
  return source;
}

TEST(Fault, OutputThatCannotBeCreatedOrWrittenFailsTheRun) {
  for (const OutputCase& c : outputCases) {
    const bool fullDisk = c.obstacle == Obstacle::fullDisk;
    const bool fileLimit = c.obstacle == Obstacle::fileLimit;
    SCOPED_TRACE(std::string(c.output) + " with obstacle " +
                 std::to_string(static_cast<int>(c.obstacle)));
    // Under the limit, token.out must not fit when it is the one to fail.
    const bool tokensTooLong = fileLimit && std::string(c.output) == "token.out";
    const std::string source = tokensTooLong ? longerSource() : sourceText;
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), source);
    if (fullDisk) {
      if (mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        std::cerr << "no device node could be made here: " << strerror(errno) << "\n";
        continue;
      }
      ASSERT_EQ(0, symlink("full", dir.file(c.output).c_str()));
    } else if (!fileLimit) {
      ASSERT_EQ(0, mkdir(dir.file(c.output).c_str(), 0755));
    }

    test::RunResult run = test::runZorvel(dir.path(), {"p.zv"}, 0, fileLimit ? 100 : 0);

    EXPECT_EQ(consoleStart("p.zv") + c.console, run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(source, test::readFile(dir.file("p.zv"))) << "the source was changed";
    if (c.tokens != nullptr) {
      EXPECT_EQ(c.tokens, test::readFile(dir.file("token.out")));
    }
    if (std::string(c.output) == "token.out") {
      EXPECT_FALSE(test::fileExists(dir.file("complr.out")));
    }
  }
}

// A source large enough that its token file and its assembly file run past
// the first block: a write error must still be noticed when it happens in
// the middle of a run, not only when the file is closed. A file-size limit
// between the first block and the file's size makes the write fail there.
TEST(Fault, WriteErrorPastTheFirstBlockFailsTheRun) {
  std::string source = "main(\"T\")\n";
  for (int i = 0; i < 6000; ++i)
    source += "nputs(\"line " + std::to_string(i) + "\") gotoxy(1,2)\n";
  constexpr unsigned long block = 1ul << 17;
  struct Case {
    const char* output;
    unsigned long fileLimit;  // past the first block of the file that fails
    const char* lastLine;
  } cases[] = {
      {"token.out", block + block / 2, "Error: Unable to write token file"},
      // token.out, of some 250 KB, fits; complr.out, of some 800 KB, does not.
      {"complr.out", 3 * block, "Error: Unable to write output file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), source);

    test::RunResult run = test::runZorvel(dir.path(), {"p.zv"}, 0, c.fileLimit);

    EXPECT_EQ(c.lastLine, lastLine(run.output));
    EXPECT_EQ(std::string::npos, run.output.find("Completed"));
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(test::readFile(dir.file("p.zv")) == source) << "the source was changed";
  }
}

// ---- a source that is an output file -------------------------------------

enum class Link { none, hard, symbolic };

struct SameFileCase {
  const char* file;      // holds the source text
  Link link;             // how linkName is made to name file
  const char* linkName;  // null when there is no link
  const char* argument;  // the source name given to zorvel
};

const SameFileCase sameFileCases[] = {
    {"p.zv", Link::hard, "token.out", "p.zv"},
    {"p.zv", Link::hard, "complr.out", "p.zv"},
    {"p.zv", Link::symbolic, "token.out", "p.zv"},
    {"p.zv", Link::symbolic, "complr.out", "p.zv"},
    {"sub/p.zv", Link::symbolic, "token.out", "sub/p.zv"},
    {"complr.out", Link::symbolic, "alias.zv", "alias.zv"},
    {"token.out", Link::none, nullptr, "./token.out"},
    {"complr.out", Link::none, nullptr, "sub/../complr.out"},
};

bool names(const SameFileCase& c, const std::string& name) {
  return c.file == name || (c.linkName != nullptr && c.linkName == name);
}

TEST(Fault, SourceThatIsAnOutputFileIsRefusedBeforeAnythingIsWritten) {
  for (const SameFileCase& c : sameFileCases) {
    SCOPED_TRACE(std::string(c.argument) + " with " + (c.linkName ? c.linkName : "no link"));
    test::ScratchDir dir;
    ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0755));
    test::writeFile(dir.file(c.file), sourceText);
    if (c.link == Link::hard) {
      ASSERT_EQ(0, link(dir.file(c.file).c_str(), dir.file(c.linkName).c_str()));
    }
    if (c.link == Link::symbolic) {
      ASSERT_EQ(0, symlink(c.file, dir.file(c.linkName).c_str()));
    }

    test::RunResult run = test::runZorvel(dir.path(), {c.argument});

    EXPECT_EQ(consoleStart(c.argument) + "Error: Source file is an output file\n", run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(sourceText, test::readFile(dir.file(c.file))) << "the source was changed";
    for (const char* output : {"token.out", "complr.out"}) {
      if (!names(c, output)) {
        EXPECT_FALSE(test::fileExists(dir.file(output))) << output;
      }
    }
  }
}

// ---- memory running out ----------------------------------------------------

// Every nputs statement costs a node, its text and a constant pool entry;
// 300000 of them need far more than the 16 MB the child may map, while the
// binary itself starts in a fraction of that.
TEST(Fault, MemoryRunningOutEndsTheRunWithItsErrorLine) {
#ifdef ZORVEL_ADDRESS_SANITIZER
  // AddressSanitizer reserves terabytes for its shadow memory.
  GTEST_SKIP() << "an address-space limit cannot hold a sanitized binary";
#endif
  std::string source = "main(\"Memory\")\n";
  for (int i = 0; i < 300000; ++i) source += "nputs(\"abcdefghijklmnopqrstuvwxyz0\")\n";
  test::ScratchDir dir;
  test::writeFile(dir.file("big.zv"), source);

  test::RunResult run = test::runZorvel(dir.path(), {"big.zv"}, 16ul << 20);

  EXPECT_EQ(0u, run.output.find(consoleStart("big.zv") + "Zorvel Token Engine v1.0\n"));
  EXPECT_EQ("Error: Could not allocate memory", lastLine(run.output));
  EXPECT_EQ(std::string::npos, run.output.find("Completed"));
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(test::readFile(dir.file("big.zv")) == source) << "the source was changed";
}

// A small program needs no large chunk of memory: it compiles in an address
// space of 4500 KiB, of which the binary and its libraries take most.
TEST(Fault, SmallProgramCompilesInALittleMemory) {
#ifdef ZORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold a sanitized binary";
#endif
  test::ScratchDir dir;
  test::writeFile(dir.file("four.zv"), "main(\"T\")\nclrscr();\ngotoxy(1,1);\nnputs(\"hi\");\n");

  test::RunResult run = test::runZorvel(dir.path(), {"four.zv"}, 4500ul << 10);

  EXPECT_EQ("Completed with 0 errors", lastLine(run.output));
  EXPECT_EQ(0, run.status);
}

// ---- opening without memory or descriptors --------------------------------

// The error line stays as for any file that cannot be opened; standard error
// adds why, which the line alone would hide.
TEST(Fault, OpeningWithoutMemorySaysSo) {
#ifdef ZORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold a sanitized binary";
#endif
  test::ScratchDir dir;
  test::writeFile(dir.file("p.zv"), sourceText);

  test::RunResult run = test::runZorvel(dir.path(), {"p.zv"}, 3000ul << 10);

  EXPECT_EQ(consoleStart("p.zv") + "Error: Cannot open source file\n", run.output);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("zorvel: p.zv: Cannot allocate memory\n", run.errors);
  EXPECT_FALSE(test::fileExists(dir.file("token.out")));
}

// The lowest descriptor that is free now.
int nextDescriptor() {
  int probe = open(".", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) close(probe);
  return probe;
}

// In process, with the limit on descriptors just above those open: the
// source takes the last one left, or none is left for it.
TEST(Fault, OpeningWithoutDescriptorsSaysSo) {
  struct Case {
    int spare;  // descriptors left free
    const char* console;
    const char* errors;
  } cases[] = {
      {0, "Error: Cannot open source file\n", "zorvel: p.zv: Too many open files\n"},
      {1, "Error: Unable to open output file (token)\n",
       "zorvel: token.out: Too many open files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spare);
    test::InScratchDir scratch;
    test::writeFile("p.zv", sourceText);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    struct rlimit previous;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &previous));
    struct rlimit limit = previous;
    limit.rlim_cur = static_cast<rlim_t>(nextDescriptor() + c.spare);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
    int16_t result = LexicalAnalyzer("p.zv");
    setrlimit(RLIMIT_NOFILE, &previous);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string console = testing::internal::GetCapturedStdout();
    resetStages();

    EXPECT_EQ(0, result);
    EXPECT_EQ(c.console, console);
    EXPECT_EQ(c.errors, errors);
  }
}

// ---- counters at the end of their range ------------------------------------

// A source of more than two thousand million errors, or a token file of as
// many records, is too large to build here; the counters are set close to
// their limit instead. Each stays at its largest value rather than wrapping.
TEST(Fault, ErrorCountStopsAtItsLargestValue) {
  ErrorCount = INT_MAX;
  testing::internal::CaptureStdout();
  error("Unknow Symbol");
  EXPECT_EQ("Error: Unknow Symbol\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(INT_MAX, ErrorCount);
  resetDriver();
}

TEST(Fault, RecordCountStopsAtItsLargestValue) {
  test::InScratchDir scratch;
  test::writeFile("token.out", "5 #\n4 \"a\"\n");
  tokenFile = fopen("token.out", "r");
  ASSERT_NE(nullptr, tokenFile);
  lineNumber = INT32_MAX - 1;
  testing::internal::CaptureStdout();
  programNode* node = bldNputsStmt();
  EXPECT_EQ("Error: Unable to build (nputs) statement\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(INT32_MAX, lineNumber);
  EXPECT_EQ(nullptr, node);  // the end-of-line record is no string
  node = bldNputsStmt();
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(INT32_MAX, node->x);
  EXPECT_EQ(INT32_MAX, lineNumber);
  resetParser();
  resetDriver();
}

// Once the largest label number is taken, an nputs past it would share it:
// the statement fails with an error instead, each time.
TEST(Fault, LabelThatWouldRepeatIsAnError) {
  test::InScratchDir scratch;
  test::writeFile("token.out", "4 \"a\"\n4 \"b\"\n4 \"c\"\n");
  tokenFile = fopen("token.out", "r");
  ASSERT_NE(nullptr, tokenFile);
  lineNumber = INT32_MAX - 1;
  testing::internal::CaptureStdout();
  programNode* last = bldNputsStmt();
  programNode* repeated = bldNputsStmt();
  programNode* again = bldNputsStmt();
  EXPECT_EQ("Error: Too many tokens\nError: Too many tokens\n",
            testing::internal::GetCapturedStdout());
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(INT32_MAX, last->x);
  EXPECT_EQ(nullptr, repeated);
  EXPECT_EQ(nullptr, again);
  EXPECT_EQ(2, ErrorCount);
  resetParser();
  resetDriver();
}

}  // namespace
