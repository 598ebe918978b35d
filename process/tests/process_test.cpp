// The process runner: argument vectors passed verbatim, standard input fed
// while both output streams are read, how a child ended, and the time limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "children.h"
#include "process.h"

namespace {

proc::processResult runWith(std::vector<std::string> argv, std::optional<std::string> input = {},
                            unsigned timeLimitSeconds = 20) {
  proc::processRequest request;
  request.argv = std::move(argv);
  request.input = std::move(input);
  request.timeLimitSeconds = timeLimitSeconds;
  return proc::runProcess(request);
}

TEST(Process, argumentsReachTheProgramVerbatim) {
  const std::string hostile = "a b;$(echo x)'\"`*` && >out";
  const proc::processResult run = runWith({"printf", "%s|%s", hostile, ""});
  EXPECT_TRUE(run.succeeded()) << run.err;
  EXPECT_EQ(run.out, hostile + "|");
}

// More than a pipe holds in both directions at once: the runner must read
// while it writes.
TEST(Process, feedsLargeInputWhileReadingTheOutput) {
  std::string input;
  for (int i = 0; input.size() < (1u << 20); ++i) input += std::to_string(i) + "\n";
  const proc::processResult run = runWith({"cat"}, input);
  EXPECT_TRUE(run.succeeded()) << run.err;
  EXPECT_EQ(run.out, input);
}

TEST(Process, childThatReadsNoInputEndsTheFeeding) {
  const proc::processResult run = runWith({"true"}, std::string(1u << 20, 'x'));
  EXPECT_TRUE(run.succeeded());
}

TEST(Process, withoutInputReadsEmptyStandardInput) {
  const proc::processResult run = runWith({"wc", "-c"});
  EXPECT_EQ(run.out, "0\n");
}

TEST(Process, keepsTheStreamsApartAndTellsHowTheChildEnded) {
  const proc::processResult both = runWith({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(both.started);
  EXPECT_TRUE(both.exitedNormally);
  EXPECT_EQ(both.exitStatus, 3);
  EXPECT_FALSE(both.succeeded());
  EXPECT_EQ(both.out, "out\n");
  EXPECT_EQ(both.err, "err\n");
  EXPECT_EQ(both.output(), "out\nerr\n");

  const proc::processResult killed = runWith({"sh", "-c", "kill -TERM $$"});
  EXPECT_TRUE(killed.started);
  EXPECT_FALSE(killed.exitedNormally);
  EXPECT_EQ(killed.signal, SIGTERM);
  EXPECT_FALSE(killed.timedOut);
}

TEST(Process, runsInTheWorkDirectory) {
  proc::scratchDir dir;
  const proc::processResult run = proc::runProcess({"pwd", "-P"}, dir.path());
  EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Process, saysWhyAProgramCannotStart) {
  const proc::processResult missing = runWith({"zorvel-no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.startError, "No such file or directory");
  const proc::processResult noDirectory = proc::runProcess({"true"}, "no/such/directory");
  EXPECT_FALSE(noDirectory.started);
  EXPECT_EQ(noDirectory.startError, "No such file or directory");
  const proc::processResult nothing = runWith({});
  EXPECT_FALSE(nothing.started);
}

TEST(Process, killsAChildThatOutlivesItsTimeLimit) {
  const auto begin = std::chrono::steady_clock::now();
  const proc::processResult run = runWith({"sleep", "30"}, std::nullopt, 1);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.signal, SIGKILL);
  // Well below the sleep's 30 seconds, however slow the machine.
  EXPECT_LT(took, std::chrono::seconds(25));
}

// What the child starts runs in its group, which goes with it; the time limit
// holds for a child that closes its output streams and runs on.
TEST(Process, nothingTheChildStartedOutlivesIt) {
  const proc::processResult left = runWith({"sh", "-c", "sleep 30 >&- 2>&- & echo $$"});
  ASSERT_TRUE(left.succeeded()) << left.err;
  EXPECT_TRUE(proctest::groupEnds(std::stoi(left.out)));

  const auto begin = std::chrono::steady_clock::now();
  const proc::processResult silent =
      runWith({"sh", "-c", "echo $$; exec >&- 2>&-; sleep 30"}, std::nullopt, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(25));
  EXPECT_TRUE(silent.timedOut);
  ASSERT_FALSE(silent.out.empty());
  EXPECT_TRUE(proctest::groupEnds(std::stoi(silent.out)));
}

// The limit is set before the program starts: the program and what it
// starts have it from their first instruction.
TEST(Process, memoryLimitHoldsForTheChildAndWhatItStarts) {
  proc::processRequest request;
  request.argv = {"sh", "-c", "ulimit -v; sh -c 'ulimit -v'"};
  request.memoryLimitBytes = uint64_t{256} << 20;
  request.timeLimitSeconds = 20;
  const proc::processResult limited = proc::runProcess(request);
  EXPECT_TRUE(limited.succeeded()) << limited.err;
  EXPECT_EQ(limited.out, "262144\n262144\n");
  EXPECT_GT(limited.peakMemoryKilobytes, 0);
}

// A setup call of the spawn that fails is named with its error, and nothing
// starts; with none failing, the child starts.
TEST(Process, failedSpawnSetupNamesTheCall) {
  struct {
    const char* call;
    const char* mode;  // "input": the child is given standard input
  } const cases[] = {
      {"posix_spawn_file_actions_init", ""},
      {"posix_spawn_file_actions_adddup2", ""},
      {"posix_spawn_file_actions_adddup2", "input"},
      {"posix_spawn_file_actions_addopen", ""},
      {"posix_spawn_file_actions_addchdir_np", ""},
      {"posix_spawnattr_init", ""},
      {"posix_spawnattr_setsigdefault", ""},
      {"posix_spawnattr_setsigmask", ""},
      {"posix_spawnattr_setpgroup", ""},
      {"posix_spawnattr_setflags", ""},
      {"none", ""},
  };
  for (const auto& c : cases) {
    const proc::processResult run =
        runWith({"env", std::string("LD_PRELOAD=") + ZORVEL_SPAWN_FAULT,
                 "ASAN_OPTIONS=verify_asan_link_order=0",
                 std::string("ZORVEL_FAIL_SPAWN_CALL=") + c.call, ZORVEL_SPAWN_REPORTER, c.mode});
    ASSERT_TRUE(run.succeeded()) << c.call << ": signal " << run.signal << ", " << run.output();
    const std::string expected =
        std::string(c.call) == "none" ? "started\n" : std::string(c.call) + ": Invalid argument\n";
    EXPECT_EQ(run.out, expected) << c.call << " " << c.mode;
  }
}

// This process's own address space, in MiB, rounded up.
uint64_t ownAddressSpaceMebibytes() {
  std::string statm;
  proc::readFile("/proc/self/statm", statm);
  const uint64_t bytes = std::stoull(statm) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return (bytes >> 20) + 1;
}

// The limit is the child's whether this process lowers its own around the
// spawn or, too near it itself, leaves it to prlimit.
TEST(Process, memoryLimitHoldsNearAndFarAboveThisProcesssOwn) {
  for (const uint64_t above : {uint64_t{4}, uint64_t{512}}) {
    const uint64_t mebibytes = ownAddressSpaceMebibytes() + above;
    proc::processRequest request;
    request.argv = {"sh", "-c", "ulimit -v"};
    request.memoryLimitBytes = mebibytes << 20;
    request.timeLimitSeconds = 20;
    const proc::processResult run = proc::runProcess(request);
    EXPECT_TRUE(run.succeeded()) << above << ": " << run.output();
    EXPECT_EQ(run.out, std::to_string(mebibytes * 1024) + "\n") << above;
  }
}

// A child with a time limit has a processor time limit too, which outlives
// this process: a second past its time limit, counted from what this
// process had used.
TEST(Process, timeLimitGivesTheChildAProcessorTimeLimit) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long used = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
  for (const unsigned seconds : {1u, 20u}) {
    const proc::processResult run = runWith({"sh", "-c", "ulimit -t"}, std::nullopt, seconds);
    ASSERT_TRUE(run.succeeded()) << run.output();
    const long limit = std::stol(run.out);
    EXPECT_GT(limit, static_cast<long>(seconds)) << run.out;
    EXPECT_LE(limit, used + 3 + static_cast<long>(seconds)) << run.out;
  }
}

// A program that cannot run is told alike with a memory limit and without,
// whether the limit is set around the spawn or by prlimit, which this test
// process gets when its own address space is past the limit (under
// AddressSanitizer).
TEST(Process, programThatCannotRunIsToldAsWithoutALimit) {
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("plain"), "#!/bin/sh\n"));
  ASSERT_TRUE(proc::writeFile(dir.file("tool"), "#!/bin/sh\necho ran \"$@\"\n"));
  chmod(dir.file("tool").c_str(), 0755);
  struct Case {
    std::string program;
    std::string workDir;
    const char* startError;  // empty: it runs
  } cases[] = {{"zorvel-no-such-program", "", "No such file or directory"},
               {dir.file("plain"), "", "Permission denied"},
               {dir.path(), "", "Permission denied"},
               {"./plain", dir.path(), "Permission denied"},
               {"./tool", dir.path(), ""},
               {dir.file("tool"), "", ""},
               {"true", "no/such/directory", "No such file or directory"}};
  for (const Case& c : cases) {
    for (const uint64_t limit : {uint64_t{0}, uint64_t{256} << 20}) {
      proc::processRequest request;
      request.argv = {c.program, "x"};
      request.workDir = c.workDir;
      request.memoryLimitBytes = limit;
      request.timeLimitSeconds = 20;
      const proc::processResult run = proc::runProcess(request);
      const std::string label = c.program + " with limit " + std::to_string(limit);
      EXPECT_EQ(run.startError, c.startError) << label;
      EXPECT_EQ(run.started, *c.startError == '\0') << label;
      if (run.started) {
        EXPECT_EQ(run.out, "ran x\n") << label;
      }
    }
  }
}

TEST(ScratchDir, holdsFilesAndIsRemovedWithThem) {
  std::string path;
  {
    proc::scratchDir dir;
    path = dir.path();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(proc::writeFile(dir.file("a"), "text\n"));
    // What a tool may leave: directories, a link to a file outside.
    std::filesystem::create_directories(dir.file("b/c"));
    ASSERT_TRUE(proc::writeFile(dir.file("b/c/d"), "deep\n"));
    std::filesystem::create_symlink(dir.file("a"), dir.file("b/link"));
    std::string back;
    ASSERT_TRUE(proc::readFile(dir.file("a"), back));
    EXPECT_EQ(back, "text\n");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  std::string none;
  EXPECT_FALSE(proc::readFile(path + "/a", none));
}

// Whether the process runs: it exists and has not ended unreaped.
bool runs(pid_t id) {
  std::string stat;
  if (!proc::readFile("/proc/" + std::to_string(id) + "/stat", stat)) return false;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

struct TerminationCase {
  const char* name;
  int directories;
  const char* envSignals;  // how env starts the program's signals
  std::vector<int> sent;   // one after the other
  int endsBy;
};

void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.name; }

class Termination : public testing::TestWithParam<TerminationCase> {};

// Every scratch directory goes, however many there are; a signal that was
// ignored when the program started stays ignored, and the next ends it.
TEST_P(Termination, removesEveryScratchDirectory) {
  const TerminationCase& c = GetParam();
  proc::scratchDir dir;
  std::filesystem::create_directory(dir.file("tmp"));
  const std::string ready = dir.file("ready");
  proc::processRequest request;
  request.argv = {"env",
                  c.envSignals,
                  "TMPDIR=" + dir.file("tmp"),
                  ZORVEL_SCRATCH_HOLDER,
                  std::to_string(c.directories),
                  ready};
  request.timeLimitSeconds = 20;
  proc::processResult result;
  std::thread run([&] { result = proc::runProcess(request); });
  std::string id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!proc::readFile(ready, id) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t holder = id.empty() ? 0 : std::stoi(id);
  const auto made = std::distance(std::filesystem::directory_iterator(dir.file("tmp")),
                                  std::filesystem::directory_iterator());
  for (const int number : c.sent) {
    if (holder > 0) kill(holder, number);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (number != c.endsBy) {
      EXPECT_TRUE(runs(holder)) << c.name << ": ended by " << number;
    }
  }
  run.join();
  ASSERT_NE(holder, 0) << result.output();
  EXPECT_EQ(made, c.directories);
  EXPECT_FALSE(result.exitedNormally) << result.output();
  EXPECT_EQ(result.signal, c.endsBy) << result.output();
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Process, Termination,
    testing::Values(
        TerminationCase{"oneByTerm", 1, "--default-signal=HUP,INT,TERM", {SIGTERM}, SIGTERM},
        TerminationCase{"seventeenByTerm", 17, "--default-signal=HUP,INT,TERM", {SIGTERM}, SIGTERM},
        TerminationCase{"seventeenByHup", 17, "--default-signal=HUP,INT,TERM", {SIGHUP}, SIGHUP},
        TerminationCase{"fortyByInt", 40, "--default-signal=HUP,INT,TERM", {SIGINT}, SIGINT},
        TerminationCase{
            "ignoredIntStaysIgnored", 3, "--ignore-signal=INT", {SIGINT, SIGTERM}, SIGTERM}),
    [](const testing::TestParamInfo<TerminationCase>& info) { return info.param.name; });

}  // namespace
