// The driver's paths through the real binary and in process: usage, a
// source that cannot be read, the status on each path, and two runs in one
// process.
#include <sys/stat.h>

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
    resetLexer();
    resetParser();
    resetGenerator();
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

}  // namespace
