// zorvel-check's command line, run as a user runs it: options, usage
// errors, the form of its output, standard input, exit statuses, and that
// it writes nothing and waits for nobody.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker.h"
#include "process.h"
#include "support.h"

namespace {

struct CheckRun {
  std::string out;
  std::string err;
  int status;
};

// Runs zorvel-check in dir with args and input on standard input. The
// child is killed after a minute so that a run that waits fails instead of
// hanging the suite.
CheckRun runCheck(const std::string& dir, std::vector<std::string> args,
                  const std::string& input = "") {
  proc::processRequest request;
  request.argv = {ZORVEL_CHECK_BINARY};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.workDir = dir;
  request.input = input;
  request.timeLimitSeconds = 60;
  const proc::processResult run = proc::runProcess(request);
  if (!run.started) return {"", run.startError, -1};
  return {run.out, run.err, run.exitedNormally ? run.exitStatus : 128 + run.signal};
}

std::vector<std::string> listing(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char* const typo = "main(\"Demo\")\nnptus(\"x\")\n\tx\xc3\xa9 ?\n";

TEST(CheckCommand, HelpAndVersion) {
  test::ScratchDir dir;
  CheckRun help = runCheck(dir.path(), {"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: zorvel-check [OPTION]... FILE...\n")) << help.out;
  EXPECT_EQ("", help.err);
  CheckRun version = runCheck(dir.path(), {"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("zorvel-check (Zorvel) 0.97\n", version.out);
}

// Every kind of warning is named in --help and in the manual page, where
// the warning's entry carries its tag.
TEST(CheckCommand, EveryWarningKindIsDocumented) {
  test::ScratchDir dir;
  CheckRun help = runCheck(dir.path(), {"--help"});
  std::string manual = test::readFile(std::string(GOLDEN_DIR) + "/../../doc/zorvel-check.1");
  for (size_t i = 0; i < check::numberOfWarningKinds; ++i) {
    std::string kind = check::warningKinds[i];
    EXPECT_NE(std::string::npos, help.out.find(kind)) << kind;
    std::string roff;
    for (char c : kind) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(std::string::npos, manual.find("[\\-W" + roff + "]")) << kind;
  }
}

TEST(CheckCommand, UsageErrors) {
  test::ScratchDir dir;
  test::writeFile(dir.file("a.zv"), "main(\"T\")\n");
  const std::vector<std::vector<std::string>> argumentLists = {
      {}, {"--nope", "a.zv"}, {"-x", "a.zv"}, {"--brief=1", "a.zv"}, {"--brief"}};
  for (const auto& args : argumentLists) {
    CheckRun run = runCheck(dir.path(), args);
    std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(2, run.status) << shown;
    EXPECT_EQ("", run.out) << shown;
    EXPECT_EQ(0u, run.err.find("zorvel-check: ")) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("\nTry 'zorvel-check --help' for more information.\n"))
        << run.err;
  }
}

// Each usage error names what is wrong: the letter of a short option, even
// inside a cluster, the long option without its value, the bad kind or
// colour.
TEST(CheckCommand, UsageErrorsNameTheOption) {
  test::ScratchDir dir;
  test::writeFile(dir.file("a.zv"), "main(\"T\")\n");
  const struct {
    std::vector<std::string> args;
    std::string firstLine;
  } cases[] = {
      {{"-dM", "a.zv"}, "zorvel-check: invalid option -- 'd'"},
      {{"--werror", "-dM", "a.zv"}, "zorvel-check: invalid option -- 'd'"},
      {{"--brief", "-x", "a.zv"}, "zorvel-check: invalid option -- 'x'"},
      {{"--nope=3", "a.zv"}, "zorvel-check: unrecognized option '--nope'"},
      {{"--brief=1", "a.zv"}, "zorvel-check: option '--brief' doesn't allow an argument"},
      {{"a.zv", "-W"}, "zorvel-check: option requires an argument -- 'W'"},
      {{"-Wno-tabs", "a.zv"}, "zorvel-check: unknown kind of warning in '-Wno-tabs'"},
      {{"--color=sometimes", "a.zv"},
       "zorvel-check: invalid argument 'sometimes' for '--color'; valid arguments are 'auto', "
       "'always' and 'never'"},
  };
  for (const auto& c : cases) {
    CheckRun run = runCheck(dir.path(), c.args);
    EXPECT_EQ(2, run.status) << c.args[0];
    EXPECT_EQ("", run.out) << c.args[0];
    EXPECT_EQ(c.firstLine + "\nTry 'zorvel-check --help' for more information.\n", run.err);
  }
}

// gcc's colours where asked for or on a terminal; none in a pipe, with
// --color=never, or with NO_COLOR set unless --color=always forces them.
TEST(CheckCommand, Colours) {
  test::ScratchDir dir;
  test::writeFile(dir.file("w.zv"), "main(\"T\")\nclrsr\nnputs(1)\n");
  const std::string plain =
      "w.zv:2:1: warning: 'clrsr' starts no statement and is skipped; did you mean 'clrscr'? "
      "[-Wunknown-word]\n"
      "  2 | clrsr\n"
      "    | ^~~~~\n"
      "    | clrscr\n";
  const std::string painted =
      "\33[01m\33[Kw.zv:2:1:\33[m\33[K \33[01;35m\33[Kwarning:\33[m\33[K 'clrsr' starts no "
      "statement and is skipped; did you mean 'clrscr'? [\33[01;35m\33[K-Wunknown-word\33[m\33[K]\n"
      "  2 | clrsr\n"
      "    | \33[01;32m\33[K^~~~~\33[m\33[K\n"
      "    | \33[01;32m\33[Kclrscr\33[m\33[K\n"
      "\33[01m\33[Kw.zv:3:1:\33[m\33[K \33[01;31m\33[Kerror:\33[m\33[K Unable to build (nputs) "
      "statement: found the integer '1' where the string belongs; write it in double quotes\n";
  const struct {
    std::vector<std::string> args;
    const std::string& starts;
  } cases[] = {
      {{"w.zv"}, plain},
      {{"--color=never", "w.zv"}, plain},
      {{"--color=auto", "w.zv"}, plain},
      {{"--color=always", "w.zv"}, painted},
      {{"--color", "w.zv"}, painted},
      {{"env", "NO_COLOR=1", ZORVEL_CHECK_BINARY, "--color=always", "w.zv"}, painted},
      {{"env", "NO_COLOR=1", ZORVEL_CHECK_BINARY, "w.zv"}, plain},
  };
  for (const auto& c : cases) {
    proc::processRequest request;
    if (c.args[0] != "env") request.argv = {ZORVEL_CHECK_BINARY};
    request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
    request.workDir = dir.path();
    request.timeLimitSeconds = 60;
    const proc::processResult run = proc::runProcess(request);
    EXPECT_EQ(1, run.exitStatus) << c.args[0];
    EXPECT_EQ(c.starts, run.out.substr(0, c.starts.size())) << c.args[0] << " " << c.args.back();
  }
  // On a terminal (script gives it one), auto colours, unless NO_COLOR is set.
  const std::string command = std::string(ZORVEL_CHECK_BINARY) + " --brief w.zv";
  for (bool noColor : {false, true}) {
    std::vector<std::string> argv = {
        "env", noColor ? "NO_COLOR=1" : "NO_COLOR=", "script", "-qec", command, dir.file("log")};
    const proc::processResult run = proc::runProcess(argv, dir.path());
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(noColor ? std::string::npos : 0u, run.out.find("\33[01m\33[Kw.zv:2:1:")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Unable to build (nputs) statement")) << run.out;
  }
}

TEST(CheckCommand, DiagnosticsWithSourceLinesAndCarets) {
  test::ScratchDir dir;
  test::writeFile(dir.file("typo.zv"), typo);
  CheckRun run = runCheck(dir.path(), {"typo.zv"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "typo.zv:2:1: warning: 'nptus' starts no statement and is skipped, with the 1 token after "
      "it; did you mean 'nputs'? [-Wunknown-word]\n"
      "  2 | nptus(\"x\")\n"
      "    | ^~~~~\n"
      "    | nputs\n"
      "typo.zv:3:1: error: Unknow Symbol: a tab does not separate tokens, so it is part of this "
      "one\n"
      "  3 | \tx\xc3\xa9 ?\n"
      "    | ^~~\n"
      "typo.zv:3:1: note: a tab does not separate tokens, so the tab here is part of this token; "
      "separate and indent with blanks\n"
      "  3 | \tx\xc3\xa9 ?\n"
      "    | ^\n"
      "typo.zv:3:6: error: Unknow Symbol: '?' is no word, number or string of ZorvelLang\n"
      "  3 | \tx\xc3\xa9 ?\n"
      "    | \t   ^\n"
      "2 errors and 1 warning\n",
      run.out);
  EXPECT_EQ("", run.err);
}

TEST(CheckCommand, BriefAndStandardInput) {
  test::ScratchDir dir;
  CheckRun run = runCheck(dir.path(), {"--brief", "-"}, typo);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "<stdin>:2:1: warning: 'nptus' starts no statement and is skipped, with the 1 token after "
      "it; did you mean 'nputs'? [-Wunknown-word]\n"
      "<stdin>:3:1: error: Unknow Symbol: a tab does not separate tokens, so it is part of this "
      "one\n"
      "<stdin>:3:1: note: a tab does not separate tokens, so the tab here is part of this token; "
      "separate and indent with blanks\n"
      "<stdin>:3:6: error: Unknow Symbol: '?' is no word, number or string of ZorvelLang\n",
      run.out);
}

// More than one read's worth of standard input, with the error on its last
// line: the whole input is checked, not its first block.
TEST(CheckCommand, LongStandardInputIsCheckedWhole) {
  test::ScratchDir dir;
  std::string source = "main(\"T\")\n";
  while (source.size() < 72000) source += "  clrscr(); gotoxy(1,2); nputs(\"abc\");\n";
  source += "?\n";
  int lastLine = static_cast<int>(std::count(source.begin(), source.end(), '\n'));
  CheckRun run = runCheck(dir.path(), {"--brief", "-"}, source);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("<stdin>:" + std::to_string(lastLine) +
                ":1: error: Unknow Symbol: '?' is no word, number or string of ZorvelLang\n",
            run.out);
}

// A write or close of standard output that fails fails the run, with the
// reason on standard error, whatever the run printed or would have
// returned. Standard output is a private full device, or closed.
TEST(CheckCommand, OutputThatCannotBeWritten) {
  test::ScratchDir dir;
  if (mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "no device node can be made here";
  test::writeFile(dir.file("clean.zv"), "main(\"T\")\nclrscr();\n");
  test::writeFile(dir.file("warned.zv"), "main(\"T\")\nclrsr();\n");
  test::writeFile(dir.file("wrong.zv"), "main(\"T\")\nnputs(1);\n");
  const std::string full = "zorvel-check: write error: No space left on device\n";
  const std::string closed = "zorvel-check: write error: Bad file descriptor\n";
  const struct {
    const char* script;
    std::string err;
    int status;
  } cases[] = {
      {"\"$1\" clean.zv > full", "", 0},     {"\"$1\" warned.zv > full", full, 1},
      {"\"$1\" wrong.zv > full", full, 1},   {"\"$1\" --brief warned.zv clean.zv > full", full, 1},
      {"\"$1\" --help > full", full, 1},     {"\"$1\" --version > full", full, 1},
      {"\"$1\" warned.zv >&-", closed, 1},   {"\"$1\" --version >&-", closed, 1},
      {"\"$1\" warned.zv > out.txt", "", 0},
  };
  for (const auto& c : cases) {
    proc::processRequest request;
    request.argv = {"/bin/sh", "-c", c.script, "sh", ZORVEL_CHECK_BINARY};
    request.workDir = dir.path();
    request.timeLimitSeconds = 60;
    const proc::processResult run = proc::runProcess(request);
    EXPECT_EQ(c.err, run.err) << c.script;
    EXPECT_TRUE(run.exitedNormally) << c.script;
    EXPECT_EQ(c.status, run.exitStatus) << c.script;
  }
}

TEST(CheckCommand, ExitStatuses) {
  test::ScratchDir dir;
  test::writeFile(dir.file("clean.zv"), "main(\"T\")\nclrscr();\n");
  test::writeFile(dir.file("warned.zv"), "main(\"T\")\nclrsr();\n");
  test::writeFile(dir.file("wrong.zv"), "main(\"T\")\nnputs(1);\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"clean.zv"}, 0, ""},
      {{"--werror", "clean.zv"}, 0, ""},
      {{"--brief", "warned.zv"},
       0,
       "warned.zv:2:1: warning: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Wunknown-word]\n"},
      {{"warned.zv", "--werror", "--brief"},
       1,
       "warned.zv:2:1: error: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Werror=unknown-word]\n"},
      {{"--brief", "wrong.zv"},
       1,
       "wrong.zv:2:1: error: Unable to build (nputs) statement: found the integer '1' where the "
       "string belongs; write it in double quotes\n"
       "wrong.zv:2:7: note: nputs wants a string; found the integer '1' where the string "
       "belongs; a text is written in double quotes: \"1\"\n"},
      {{"missing.zv"}, 1, "missing.zv: error: Cannot open source file\n1 error\n"},
      // The closing line counts the diagnostics of every file, as printed.
      {{"missing.zv", "warned.zv", "wrong.zv", "clean.zv"},
       1,
       "missing.zv: error: Cannot open source file\n"
       "warned.zv:2:1: warning: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Wunknown-word]\n"
       "  2 | clrsr();\n"
       "    | ^~~~~\n"
       "    | clrscr\n"
       "wrong.zv:2:1: error: Unable to build (nputs) statement: found the integer '1' where the "
       "string belongs; write it in double quotes\n"
       "  2 | nputs(1);\n"
       "    | ^~~~~\n"
       "wrong.zv:2:7: note: nputs wants a string; found the integer '1' where the string "
       "belongs; a text is written in double quotes: \"1\"\n"
       "  2 | nputs(1);\n"
       "    |       ^\n"
       "    |       \"1\"\n"
       "2 errors and 1 warning\n"},
      {{"--werror", "warned.zv"},
       1,
       "warned.zv:2:1: error: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Werror=unknown-word]\n"
       "  2 | clrsr();\n"
       "    | ^~~~~\n"
       "    | clrscr\n"
       "1 error\n"},
      {{"warned.zv"},
       0,
       "warned.zv:2:1: warning: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Wunknown-word]\n"
       "  2 | clrsr();\n"
       "    | ^~~~~\n"
       "    | clrscr\n"
       "1 warning\n"},
      {{"--brief", "missing.zv", "clean.zv", "--", "--brief"},
       1,
       "missing.zv: error: Cannot open source file\n--brief: error: Cannot open source file\n"},
      {{"clean.zv", "warned.zv", "clean.zv", "--brief"},
       0,
       "warned.zv:2:1: warning: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Wunknown-word]\n"},
      {{"--brief", "-Wno-unknown-word", "warned.zv"}, 0, ""},
      {{"--brief", "-Wno-unknown-word", "--werror", "warned.zv"}, 0, ""},
      {{"--brief", "-Wno-unknown-word", "-Wunknown-word", "-Werror", "warned.zv"},
       1,
       "warned.zv:2:1: error: 'clrsr' starts no statement and is skipped; did you mean "
       "'clrscr'? [-Werror=unknown-word]\n"},
      {{"--brief", "-Wno-tab", "wrong.zv"},
       1,
       "wrong.zv:2:1: error: Unable to build (nputs) statement: found the integer '1' where the "
       "string belongs; write it in double quotes\n"
       "wrong.zv:2:7: note: nputs wants a string; found the integer '1' where the string "
       "belongs; a text is written in double quotes: \"1\"\n"},
  };
  for (const Case& c : cases) {
    CheckRun run = runCheck(dir.path(), c.args);
    EXPECT_EQ(c.status, run.status) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(c.out, run.out) << c.args[0] << " " << c.args.size();
  }
}

// Nothing is created, changed or left behind, in the current directory or
// beside the source, even in a directory that cannot be written to; and a
// run of zorvel holding the lock on ./token.out does not make it wait.
TEST(CheckCommand, WritesNoFileAndTakesNoLock) {
  test::ScratchDir here;
  test::ScratchDir sources;
  test::writeFile(sources.file("p.zv"), "main(\"T\")\nnputs(\"x\");\n?\n");
  test::writeFile(here.file("token.out"), "a run's tokens\n");
  int held = open(here.file("token.out").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  std::vector<std::string> hereBefore = listing(here.path());
  std::vector<std::string> sourcesBefore = listing(sources.path());
  ASSERT_EQ(0, chmod(here.path().c_str(), 0555));
  ASSERT_EQ(0, chmod(sources.path().c_str(), 0555));

  CheckRun run = runCheck(here.path(), {"--brief", sources.file("p.zv")});

  chmod(here.path().c_str(), 0755);
  chmod(sources.path().c_str(), 0755);
  close(held);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(sources.file("p.zv") +
                ":3:1: error: Unknow Symbol: '?' is no word, number or string of ZorvelLang\n",
            run.out);
  EXPECT_EQ(hereBefore, listing(here.path()));
  EXPECT_EQ(sourcesBefore, listing(sources.path()));
  EXPECT_EQ("a run's tokens\n", test::readFile(here.file("token.out")));
}

}  // namespace
