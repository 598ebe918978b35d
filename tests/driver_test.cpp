// The driver's paths through the real binary and in process: usage, a
// source that cannot be read, the status on each path, two runs in one
// process, the end fatal() makes, the error count and the allocator.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records.h"
#include "support.h"

namespace {

TEST(Driver, WrongArgumentCountPrintsUsageOnly) {
  const std::vector<std::vector<std::string>> argumentLists = {{}, {"a.zv", "b.zv"}};
  for (const auto& args : argumentLists) {
    test::ScratchDir dir;
    test::writeFile(dir.file("a.zv"), "clrscr\n");
    test::RunResult run = test::runZorvel(dir.path(), args);
    EXPECT_EQ(test::banner() + "USAGE: Zorvel <filename>\n", run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_FALSE(test::fileExists(dir.file("token.out")));
    EXPECT_FALSE(test::fileExists(dir.file("complr.out")));
  }
}

TEST(Driver, UnreadableSourceLeavesTheTokenFileAlone) {
  struct Case {
    const char* name;
    bool makeDirectory;
  } cases[] = {{"missing.zv", false}, {"folder.zv", true}};
  for (const Case& c : cases) {
    test::ScratchDir dir;
    test::writeFile(dir.file("token.out"), "earlier\n");
    if (c.makeDirectory) {
      ASSERT_EQ(0, mkdir(dir.file(c.name).c_str(), 0755));
    }
    test::RunResult run = test::runZorvel(dir.path(), {c.name});
    EXPECT_EQ(test::banner() + "Source file - " + c.name + "\nError: Cannot open source file\n",
              run.output);
    EXPECT_EQ(1, run.status) << c.name;
    EXPECT_EQ("earlier\n", test::readFile(dir.file("token.out")));
    EXPECT_FALSE(test::fileExists(dir.file("complr.out")));
  }
}

TEST(Driver, ExamplesCompileWithoutErrors) {
  for (const char* example : {"hello.zv", "menu.zv", "corners.zv"}) {
    test::ScratchDir dir;
    test::writeFile(dir.file(example), test::readFile(std::string(EXAMPLES_DIR) + "/" + example));
    test::RunResult run = test::runZorvel(dir.path(), {example});
    EXPECT_EQ(0, run.status) << example;
    EXPECT_NE(std::string::npos, run.output.find("\nCompleted with 0 errors\n")) << example;
    EXPECT_NE(std::string::npos, test::readFile(dir.file("complr.out")).find("\n.end\n"));
  }
}

// A console that cannot be written fails the run, with the reason on
// standard error; the files are written all the same. The consoles are
// private device nodes: a full one, and a null one that takes everything.
TEST(Driver, ConsoleThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* node;
    unsigned minor;  // of the memory devices: 3 null, 7 full
    int status;
    const char* errors;
  } cases[] = {
      {"null", 3, 0, ""},
      {"full", 7, 1, "zorvel: write error: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), "main(\"T\")\nclrscr()\n");
    if (mknod(dir.file(c.node).c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
      GTEST_SKIP() << "no device node can be made here: " << strerror(errno);

    test::RunResult run = test::runZorvelWithOutput(dir.path(), {"p.zv"}, dir.file(c.node));

    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.errors, run.errors);
    EXPECT_TRUE(test::fileExists(dir.file("complr.out")));
  }
}

// A closed console fails the run, and none of its text lands in a file the
// run opened in its place: with standard input closed too, the source takes
// descriptor 0 and token.out would take 1, and the errors here are more text
// than the console's buffer holds, so some of it is written while token.out
// is open.
TEST(Driver, ClosedConsoleFailsTheRunAndLeavesTheFilesWhole) {
  test::ScratchDir closed, open;
  std::string source = "main(\"T\")\n";
  for (int line = 0; line < 1000; ++line) source += "? clrscr()\n";
  for (const test::ScratchDir* dir : {&closed, &open}) test::writeFile(dir->file("p.zv"), source);
  test::RunResult run = test::runZorvelWithOutput(closed.path(), {"p.zv"}, test::closedConsole);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("zorvel: write error: Bad file descriptor\n", run.errors);
  EXPECT_EQ(1, test::runZorvel(open.path(), {"p.zv"}).status);
  for (const char* name : {"token.out", "complr.out"})
    EXPECT_TRUE(test::readFile(open.file(name)) == test::readFile(closed.file(name))) << name;
}

// An ordinary run says nothing on standard error.
TEST(Driver, OrdinaryRunsWriteNothingOnStandardError) {
  const char* const sources[] = {"main(\"T\")\nclrscr()\n", "main(\"T\") !\n", ""};
  for (const char* source : sources) {
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), source);
    for (const char* name : {"p.zv", "missing.zv"}) {
      test::RunResult run = test::runZorvel(dir.path(), {name});
      EXPECT_EQ("", run.errors) << name << " holding " << source;
    }
  }
}

// Two compilations in one process give the same files and console text:
// no module keeps state from the first into the second.
TEST(Driver, SecondRunInOneProcessMatchesTheFirst) {
  test::InScratchDir scratch;
  test::writeFile("p.zv", "main(\"T\")\nnputs(\"a\")\ngotoxy(1,2)\nnputs(\"b\") ?\n");
  char program[] = "zorvel";
  char source[] = "p.zv";
  char* argv[] = {program, source, nullptr};
  std::string console[2], output[2];
  int status[2];
  for (int run = 0; run < 2; ++run) {
    resetStages();
    testing::internal::CaptureStdout();
    status[run] = zorvelMain(2, argv);
    console[run] = testing::internal::GetCapturedStdout();
    output[run] = test::readFile("complr.out");
  }
  EXPECT_EQ(1, status[0]);
  EXPECT_EQ(status[0], status[1]);
  EXPECT_EQ(console[0], console[1]);
  EXPECT_EQ(output[0], output[1]);
  EXPECT_NE(std::string::npos, console[0].find("Completed with 1 errors"));
  resetDriver();
}

// fatal() ends the process as an abnormal termination does: the error line
// reaches the console, but text a stream still holds is never written.
TEST(Driver, FatalLeavesPendingStreamTextUnwritten) {
  test::ScratchDir dir;
  const std::string path = dir.file("pending.txt");
  int console[2];
  ASSERT_EQ(0, pipe(console));
  fflush(stdout);  // the child must not inherit this process's pending text
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(console[1], STDOUT_FILENO);
    close(console[0]);
    close(console[1]);
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) _exit(3);
    // Fully buffered and far from full: the text stays in the stream.
    static char block[4096];
    setvbuf(file, block, _IOFBF, sizeof block);
    fputs("pending text\n", file);
    fatal("Could not allocate memory");
  }
  close(console[1]);
  std::string printed;
  char chunk[256];
  for (ssize_t got; (got = read(console[0], chunk, sizeof chunk)) > 0;)
    printed.append(chunk, static_cast<size_t>(got));
  close(console[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(EXIT_FAILURE, WEXITSTATUS(status));
  EXPECT_EQ("Error: Could not allocate memory\n", printed);
  ASSERT_TRUE(test::fileExists(path));
  EXPECT_EQ("", test::readFile(path));
}

TEST(Diagnostics, ErrorPrintsAndCounts) {
  resetDriver();
  testing::internal::CaptureStdout();
  error("Compiler Error");
  error("Compiler Error");
  EXPECT_EQ("Error: Compiler Error\nError: Compiler Error\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(2, ErrorCount);
  resetDriver();
}

TEST(Diagnostics, AllocateStringCopies) {
  EXPECT_EQ(nullptr, allocateString(nullptr));
  char source[] = "abc";
  char* copy = allocateString(source);
  source[0] = 'z';
  EXPECT_STREQ("abc", copy);
  char* empty = allocateString("");
  EXPECT_EQ('\0', empty[0]);
  // Large blocks come from chunks of their own.
  std::string big(1 << 20, 'b');
  EXPECT_EQ(big, allocateString(big.c_str()));
  resetDriver();
}

// Memory given back to the heap is handed out again with what it held; a
// text copied into it must end at its own terminator.
TEST(Diagnostics, AllocateStringTerminatesItsCopyInReusedMemory) {
  for (size_t length = 0; length < 40; ++length) {
    resetDriver();
    memset(getmem(8000), 'X', 8000);
    resetDriver();
    std::string text(length, 'a');
    EXPECT_EQ(text, allocateString(text.c_str())) << "length " << length;
  }
  resetDriver();
}

// In the sanitized build every node and text is a heap block of its own, so
// that a write past its end is reported instead of landing in its neighbour.
TEST(DiagnosticsDeathTest, OverrunPastANodeOrATextIsReported) {
#ifndef ZORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "only AddressSanitizer sees an overrun";
#else
  EXPECT_DEATH(
      {
        volatile char* node = getmem(sizeof(programNode));
        node[sizeof(programNode)] = 'x';
      },
      "heap-buffer-overflow");
  EXPECT_DEATH(
      {
        volatile char* text = allocateString("ab");
        text[3] = 'x';
      },
      "heap-buffer-overflow");
#endif
}

}  // namespace
