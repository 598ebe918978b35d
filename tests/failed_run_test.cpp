// What a run that fails or is interrupted leaves, through the real binary in
// a scratch directory: a read error is reported and counted, a full disk or a
// signal leaves the previous complr.out (or the new one whole) and no
// temporary file, the output names are no way to write elsewhere or to hang
// the run, the lock holds when token.out is removed, and an endless source
// ends at the first write that fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "observer.h"
#include "records.h"
#include "support.h"

namespace {

const char* const stageLines =
    "Zorvel Token Engine v1.0\n"
    "Zorvel Parsing Engine v2.0\n"
    "Output File - complr.out\n"
    "Zorvel Compiler Engine v1.0\n";

std::string consoleStart(const std::string& source) {
  return test::banner() + "Source file - " + source + "\n";
}

const char* const smallSource = "main(\"T\")\nclrscr()\n";

// Lines of nputs and gotoxy: complr.out runs to many blocks.
std::string largeSource(int lines) {
  std::string source = "main(\"Large\")\n";
  for (int i = 0; i < lines; ++i)
    source += "nputs(\"line " + std::to_string(i) + "\") gotoxy(1,2)\n";
  return source;
}

// What a clean run of source leaves: its console, token.out, complr.out.
struct CleanRun {
  std::string console;
  std::string tokens;
  std::string output;
};

CleanRun compileAlone(const std::string& source, const std::string& name = "p.zv") {
  test::ScratchDir dir;
  test::writeFile(dir.file(name), source);
  test::RunResult run = test::runZorvel(dir.path(), {name});
  EXPECT_EQ(0, run.status);
  return {run.output, test::readFile(dir.file("token.out")),
          test::readFile(dir.file("complr.out"))};
}

// Reads the run's output until it ends or seconds have passed, and then kills
// it: a run that hangs fails its test instead of holding up the suite.
test::RunResult finishWithin(test::StartedRun& run, int seconds, bool* ended) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  *ended = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready = {run.outputPipe, POLLIN, 0};
    int got = poll(&ready, 1, static_cast<int>(left.count()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!test::readOutput(run)) {
      *ended = true;
      break;
    }
  }
  if (!*ended) kill(run.pid, SIGKILL);
  return test::finishZorvel(run);
}

test::RunResult runWithin(const std::string& dir, const std::string& source, int seconds,
                          unsigned long fileLimitBytes = 0) {
  test::StartedRun run = test::startZorvel(dir, {source}, 0, fileLimitBytes);
  bool ended;
  test::RunResult result = finishWithin(run, seconds, &ended);
  EXPECT_TRUE(ended) << "the run did not end within " << seconds << " s";
  return result;
}

// ---- read errors ------------------------------------------------------------

// Sets an environment variable for the runs started while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

struct ReadErrorCase {
  const char* file;  // the file whose read fails
  // The console between the "Source file" line and the final count.
  const char* console;
};

// The stage that could not read to the end reports it and ends as at the end
// of the file; the later stages still run, and the count makes the status 1.
const ReadErrorCase readErrorCases[] = {
    {"p.zv",
     "Zorvel Token Engine v1.0\n"
     "Error: Unable to read source file\n"
     "Zorvel Parsing Engine v2.0\n"
     "Output File - complr.out\n"
     "Zorvel Compiler Engine v1.0\n"},
    {"token.out",
     "Zorvel Token Engine v1.0\n"
     "Zorvel Parsing Engine v2.0\n"
     "Error: Unable to read token file\n"
     "Output File - complr.out\n"
     "Zorvel Compiler Engine v1.0\n"},
};

// Lines of clrscr only: wherever a read cuts them, no statement fails.
TEST(FailedRun, ReadErrorIsReportedAndCountedNotTakenForTheEnd) {
  std::string source = "main(\"T\")\n";
  for (int i = 0; i < 100000; ++i) source += "clrscr()\n";
  const CleanRun clean = compileAlone(source);
#ifdef ZORVEL_ADDRESS_SANITIZER
  // The sanitizer's runtime wants to come first; the library it would come
  // after uses none of it.
  ScopedVariable sanitizerOptions("ASAN_OPTIONS", "verify_asan_link_order=0");
#endif
  ScopedVariable preload("LD_PRELOAD", READ_FAULT_LIBRARY);
  ScopedVariable failAt("ZORVEL_FAIL_READ_AT", "3");  // both files take more blocks
  for (const ReadErrorCase& c : readErrorCases) {
    SCOPED_TRACE(c.file);
    ScopedVariable failOf("ZORVEL_FAIL_READ_OF", c.file);
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), source);

    test::RunResult run = runWithin(dir.path(), "p.zv", 60);

    EXPECT_EQ(consoleStart("p.zv") + c.console + "\nCompleted with 1 errors\n", run.output);
    EXPECT_EQ(1, run.status);
    std::string output = test::readFile(dir.file("complr.out"));
    EXPECT_LT(output.size(), clean.output.size()) << "the whole program was compiled";
    EXPECT_EQ(0u, clean.output.find(output.substr(0, output.size() / 2)));
  }
}

// A close that fails is a write error like any other: token.out's ends the
// run before the parser, complr.out's leaves the previous one.
TEST(FailedRun, FailingCloseFailsTheRun) {
#ifdef ZORVEL_ADDRESS_SANITIZER
  ScopedVariable sanitizerOptions("ASAN_OPTIONS", "verify_asan_link_order=0");
#endif
  ScopedVariable preload("LD_PRELOAD", READ_FAULT_LIBRARY);
  struct Case {
    const char* file;
    const char* console;  // after the "Source file" line
  } cases[] = {
      {"token.out", "Zorvel Token Engine v1.0\nError: Unable to write token file\n"},
      {"complr.out",
       "Zorvel Token Engine v1.0\n"
       "Zorvel Parsing Engine v2.0\n"
       "Output File - complr.out\n"
       "Zorvel Compiler Engine v1.0\n"
       "Error: Unable to write output file\n"},
  };
  const std::string previous = "; the previous program\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScopedVariable failOf("ZORVEL_FAIL_CLOSE_OF", c.file);
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), smallSource);
    test::writeFile(dir.file("complr.out"), previous);

    test::RunResult run = runWithin(dir.path(), "p.zv", 20);

    EXPECT_EQ(consoleStart("p.zv") + c.console, run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(previous, test::readFile(dir.file("complr.out")));
  }
}

// ---- a FIFO as complr.out ---------------------------------------------------

// The FIFO is written in place: a reader that opened it but reads only a
// second later, when the writer has long filled the pipe and waits, still
// gets the whole output, byte for byte.
TEST(FailedRun, FifoWhoseReaderStartsLateGetsTheWholeOutput) {
  const std::string source = largeSource(3000);
  const CleanRun clean = compileAlone(source);
  ASSERT_GT(clean.output.size(), size_t{1} << 17) << "the output fits in the pipe";
  test::ScratchDir dir;
  test::writeFile(dir.file("p.zv"), source);
  ASSERT_EQ(0, mkfifo(dir.file("complr.out").c_str(), 0644));
  int reader = open(dir.file("complr.out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_LE(0, reader);

  test::StartedRun run = test::startZorvel(dir.path(), {"p.zv"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(0, fcntl(reader, F_SETFL, 0));
  std::string received;
  char chunk[65536];
  for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    ASSERT_LT(0, got) << strerror(errno);
    received.append(chunk, static_cast<size_t>(got));
  }
  close(reader);
  bool ended;
  test::RunResult result = finishWithin(run, 60, &ended);

  EXPECT_TRUE(ended);
  EXPECT_EQ(clean.console, result.output);
  EXPECT_EQ(0, result.status);
  EXPECT_TRUE(received == clean.output)
      << "the FIFO got " << received.size() << " of " << clean.output.size() << " bytes";
}

// ---- a full disk ------------------------------------------------------------

// A file-size limit makes the write of complr.out fail in its first block,
// past it and near its end; token.out is far smaller and is written whole.
TEST(FailedRun, FullDiskKeepsThePreviousOutputByteForByte) {
  const std::string source = largeSource(6000);
  const CleanRun clean = compileAlone(source);
  ASSERT_GT(clean.output.size(), clean.tokens.size() + (size_t{3} << 17));
  const std::string previous = "; the previous program\n.end\n";
  for (size_t limit : {clean.tokens.size() + 10, clean.tokens.size() + (size_t{3} << 17) / 2,
                       clean.output.size() - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    test::ScratchDir dir;
    test::writeFile(dir.file("p.zv"), source);
    test::writeFile(dir.file("complr.out"), previous);

    test::RunResult run = runWithin(dir.path(), "p.zv", 60, limit);

    EXPECT_EQ(consoleStart("p.zv") + stageLines + "Error: Unable to write output file\n",
              run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(test::readFile(dir.file("complr.out")) == previous) << "complr.out was changed";
    EXPECT_EQ((std::vector<std::string>{"complr.out", "p.zv", "token.out"}),
              test::namesIn(dir.path()));
  }
}

// ---- signals ----------------------------------------------------------------

// A signal at any point of the run leaves complr.out as it was or the new
// one whole, and no temporary file. The delays spread over the whole run, of
// which the generation takes a good part.
TEST(FailedRun, SignalLeavesThePreviousOutputOrTheNewOneWhole) {
  const std::string source = largeSource(200000);
  auto started = std::chrono::steady_clock::now();
  const CleanRun clean = compileAlone(source);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  const std::string previous = "; the previous program\n.end\n";
  std::mt19937 random(18);
  std::uniform_int_distribution<long> delay(0, runTime.count() * 6 / 5);
  test::ScratchDir dir;
  test::writeFile(dir.file("p.zv"), source);
  for (int signalNumber : {SIGINT, SIGTERM}) {
    int interrupted = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
      SCOPED_TRACE(std::string(strsignal(signalNumber)) + ", run " + std::to_string(attempt));
      test::writeFile(dir.file("complr.out"), previous);
      test::StartedRun run = test::startZorvel(dir.path(), {"p.zv"});
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      kill(run.pid, signalNumber);
      bool ended;
      test::RunResult result = finishWithin(run, 60, &ended);

      ASSERT_TRUE(ended);
      std::string output = test::readFile(dir.file("complr.out"));
      if (result.status == 0) {
        EXPECT_EQ(clean.console, result.output);
        EXPECT_TRUE(output == clean.output) << "complr.out is not the new program";
      } else {
        EXPECT_EQ(128 + signalNumber, result.status);
        EXPECT_TRUE(output == previous || output == clean.output)
            << "complr.out is neither the previous program nor the new one (" << output.size()
            << " bytes)";
        ++interrupted;
      }
      std::vector<std::string> names = test::namesIn(dir.path());
      names.erase(std::remove(names.begin(), names.end(), "token.out"), names.end());
      EXPECT_EQ((std::vector<std::string>{"complr.out", "p.zv"}), names);
    }
    EXPECT_LT(0, interrupted) << "no run was interrupted";
  }
}

// ---- what the output names may be -----------------------------------------

enum class Entry {
  linkOutside,   // a symbolic link to a file outside the directory
  linkToDevice,  // a symbolic link to a private null device node beside the directory
  fifo,
  device,  // a private null device node
  socket,
};

// The private null device node that linkToDevice's link leads to.
std::string nullNodeBeside(const std::string& name) {
  return name.substr(0, name.rfind('/')) + "/../null";
}

// Makes the entry at name; a device node needs the privilege to make one.
int makeEntry(Entry entry, const std::string& name) {
  switch (entry) {
    case Entry::linkOutside: return symlink("../victim", name.c_str());
    case Entry::linkToDevice:
      if (mknod(nullNodeBeside(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return -1;
      return symlink("../null", name.c_str());
    case Entry::fifo: return mkfifo(name.c_str(), 0644);
    case Entry::device: return mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3));
    case Entry::socket: {
      int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      if (server < 0 || name.size() >= sizeof address.sun_path) return -1;
      memcpy(address.sun_path, name.c_str(), name.size() + 1);
      int bound = bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
      close(server);
      return bound;
    }
  }
  return -1;
}

mode_t fileType(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

struct NameCase {
  const char* output;
  Entry entry;
  const char* console;  // after the "Source file" line
  int status;
  mode_t typeAfter;  // what the name gives after the run
};

const NameCase nameCases[] = {
    {"token.out", Entry::linkOutside, "Error: Unable to open output file (token)\n", 1, S_IFLNK},
    {"token.out", Entry::linkToDevice, "Error: Unable to open output file (token)\n", 1, S_IFLNK},
    {"token.out", Entry::fifo, "Error: Unable to open output file (token)\n", 1, S_IFIFO},
    {"token.out", Entry::device, "Error: Unable to open output file (token)\n", 1, S_IFCHR},
    // The link is replaced by the new complr.out; its target stays as it was.
    {"complr.out", Entry::linkOutside, "", 0, S_IFREG},
    {"complr.out", Entry::linkToDevice, "", 0, S_IFREG},
    // A FIFO is written in place, and one without a reader cannot be opened.
    {"complr.out", Entry::fifo,
     "Zorvel Token Engine v1.0\n"
     "Zorvel Parsing Engine v2.0\n"
     "Output File - complr.out\n"
     "Zorvel Compiler Engine v1.0\n"
     "Error: Unable to open output file\n",
     1, S_IFIFO},
    // A device is written in place, never replaced.
    {"complr.out", Entry::device, "", 0, S_IFCHR},
    // A socket cannot be written, and is not replaced either.
    {"complr.out", Entry::socket,
     "Zorvel Token Engine v1.0\n"
     "Zorvel Parsing Engine v2.0\n"
     "Output File - complr.out\n"
     "Zorvel Compiler Engine v1.0\n"
     "Error: Unable to open output file\n",
     1, S_IFSOCK},
};

TEST(FailedRun, OutputNamesNeitherLeadElsewhereNorHang) {
  const CleanRun clean = compileAlone(smallSource);
  const char* const victimText = "not to be overwritten\n";
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(std::string(c.output) + " as entry " + std::to_string(static_cast<int>(c.entry)));
    test::ScratchDir dir;
    ASSERT_EQ(0, mkdir(dir.file("work").c_str(), 0755));
    test::writeFile(dir.file("victim"), victimText);
    test::writeFile(dir.file("work/p.zv"), smallSource);
    const std::string name = dir.file("work/" + std::string(c.output));
    const bool node = c.entry == Entry::device || c.entry == Entry::linkToDevice;
    if (makeEntry(c.entry, name) != 0) {
      ASSERT_TRUE(node) << strerror(errno);
      std::cerr << "no device node could be made here: " << strerror(errno) << "\n";
      continue;
    }

    test::RunResult run = runWithin(dir.file("work"), "p.zv", 20);

    EXPECT_EQ(c.status == 0 ? clean.console : consoleStart("p.zv") + c.console, run.output);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(victimText, test::readFile(dir.file("victim")));
    EXPECT_EQ(c.typeAfter, fileType(name)) << "the entry was replaced or followed";
    if (c.typeAfter == S_IFREG) {
      EXPECT_EQ(clean.output, test::readFile(name));
    }
    if (node) {
      const std::string device = c.entry == Entry::device ? name : nullNodeBeside(name);
      struct stat info;
      ASSERT_EQ(0, lstat(device.c_str(), &info));
      EXPECT_TRUE(S_ISCHR(info.st_mode));
      EXPECT_EQ(makedev(1, 3), info.st_rdev);
    }
    if (std::string(c.output) == "token.out") {
      EXPECT_FALSE(test::fileExists(dir.file("work/complr.out")));
    }
    std::vector<std::string> names = test::namesIn(dir.file("work"));
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
      return n.find(".zorvel-") != n.npos;
    })) << "a temporary file was left";
  }
}

// ---- an entry that takes the output's name while it is written ------------

// Creates an entry of the chosen kind in place of complr.out when the
// generator reports the statement that fails, which it does after the output
// was opened and before it is put in place.
struct Intruder {
  Entry entry;
  int made;
};

void ignorePiece(void*, const char*, size_t, bool) {}
void ignoreCut(void*, int, int, bool) {}
void ignoreRecord(void*, int16_t, const tokenValueRecord&) {}
void ignoreStarted(void*, int32_t) {}
void ignoreBuilt(void*, const programNode*, int32_t) {}
void ignoreSkipped(void*, int32_t) {}
void ignoreFailed(void*, const programNode*) {}
void ignoreError(void*, const char*) {}
void intrude(void* context, const programNode*) {
  auto* intruder = static_cast<Intruder*>(context);
  unlink("complr.out");
  intruder->made = makeEntry(intruder->entry, "complr.out");
}

// "Compiler Error" puts what was written in place, as a whole run does: the
// same rename, reached at a moment a test can choose.
TEST(FailedRun, EntryThatTakesTheOutputNameMeanwhileIsNeverReplaced) {
  for (Entry entry : {Entry::fifo, Entry::device, Entry::socket}) {
    SCOPED_TRACE("entry " + std::to_string(static_cast<int>(entry)));
    test::InScratchDir scratch;
    test::writeFile("p.zv", "main(\"T\")\nclrscr()\nsettextstyle(RED)\n");
    test::writeFile("complr.out", "; the previous program\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, LexicalAnalyzer("p.zv"));
    programNode* head = ZorvelLangParser(nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, head);
    Intruder intruder = {entry, -1};
    const stageObserver watcher = {&intruder,     ignorePiece,   ignoreCut,
                                   ignoreRecord,  ignoreStarted, ignoreBuilt,
                                   ignoreSkipped, intrude,       ignoreError};
    observer = &watcher;
    int result = CompileZorvelLang(head, "complr.out");
    observer = nullptr;
    resetStages();
    if (intruder.made != 0) {
      ASSERT_EQ(Entry::device, entry) << strerror(errno);
      std::cerr << "no device node could be made here\n";
      continue;
    }

    EXPECT_EQ(0, result);
    const mode_t types[] = {0, 0, S_IFIFO, S_IFCHR, S_IFSOCK};
    EXPECT_EQ(types[static_cast<int>(entry)], fileType("complr.out")) << "the entry was replaced";
    EXPECT_EQ((std::vector<std::string>{"complr.out", "p.zv", "token.out"}), test::namesIn("."));
  }
}

// A new complr.out gets the mode fopen would give it, whatever the previous
// one had; another run's temporary file is left alone.
TEST(FailedRun, NewOutputHasTheModeOfANewFileAndOthersFilesStay) {
  test::ScratchDir dir;
  test::writeFile(dir.file("p.zv"), smallSource);
  test::writeFile(dir.file("complr.out"), "previous");
  ASSERT_EQ(0, chmod(dir.file("complr.out").c_str(), 0600));
  test::writeFile(dir.file("complr.out.zorvel-Ab12Cd"), "another run's");
  mode_t previousMask = umask(027);
  test::RunResult run = test::runZorvel(dir.path(), {"p.zv"});
  umask(previousMask);

  EXPECT_EQ(0, run.status);
  struct stat info;
  ASSERT_EQ(0, stat(dir.file("complr.out").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777u);
  EXPECT_EQ("another run's", test::readFile(dir.file("complr.out.zorvel-Ab12Cd")));
}

// ---- the lock when token.out is removed ------------------------------------

// The lock this process waits for is let go only after token.out has been
// replaced, and another holder has the new one: the lock got on the removed
// file must not count.
TEST(FailedRun, LockWaitsForTheFileThatTokenOutNamesNow) {
  test::InScratchDir scratch;
  resetDriver();
  int first = open("token.out", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_LE(0, first);
  ASSERT_EQ(0, flock(first, LOCK_EX));
  bool locked = false;
  std::thread waiting([&locked] {
    lockOutputFiles();
    locked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // token.out is removed and made anew by a run that takes its lock.
  ASSERT_EQ(0, unlink("token.out"));
  int second = open("token.out", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_LE(0, second);
  ASSERT_EQ(0, flock(second, LOCK_EX));
  close(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(locked) << "the lock of the removed file was taken for the lock of token.out";
  close(second);
  waiting.join();
  EXPECT_TRUE(locked);
  int probe = open("token.out", O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, probe);
  EXPECT_NE(0, flock(probe, LOCK_EX | LOCK_NB)) << "token.out is not locked";
  close(probe);
  resetDriver();
}

// A run that starts while token.out is gone goes on beside the one still
// writing: each writes a complr.out of its own, so the one left is whole.
TEST(FailedRun, RemovedTokenFileLeavesAWholeOutput) {
  const std::string large = largeSource(300000);
  const CleanRun largeClean = compileAlone(large, "large.zv");
  const CleanRun smallClean = compileAlone(smallSource);
  test::ScratchDir dir;
  test::writeFile(dir.file("large.zv"), large);
  test::writeFile(dir.file("p.zv"), smallSource);
  test::StartedRun first = test::startZorvel(dir.path(), {"large.zv"});
  // The large run is generating once its first statements are in the
  // output; the time out only bounds the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto generating = [&dir] {
    struct stat info;
    for (const std::string& name : test::namesIn(dir.path()))
      if (name.rfind("complr.out", 0) == 0 && stat(dir.file(name).c_str(), &info) == 0 &&
          info.st_size > 1000)
        return true;
    return false;
  };
  while (!generating() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  ASSERT_EQ(0, unlink(dir.file("token.out").c_str()));

  test::RunResult second = runWithin(dir.path(), "p.zv", 60);
  bool ended;
  test::RunResult firstRun = finishWithin(first, 60, &ended);

  EXPECT_EQ(smallClean.console, second.output);
  EXPECT_EQ(largeClean.console, firstRun.output);
  std::string output = test::readFile(dir.file("complr.out"));
  EXPECT_TRUE(output == largeClean.output || output == smallClean.output)
      << "complr.out is no program whole (" << output.size() << " bytes)";
  EXPECT_EQ((std::vector<std::string>{"complr.out", "large.zv", "p.zv", "token.out"}),
            test::namesIn(dir.path()));
}

// The parser reads back the very file the lexer wrote and locked: a token.out
// that another file took the place of while the lexer wrote (a run that
// started while it was gone) is refused, and the run ends without touching
// complr.out. The file is replaced as soon as the lexer has written its
// first record, the moment a removal lets another run in.
struct Replacement {
  bool renamed;  // put in place by a rename, else removed and written anew
  bool done;
  std::vector<std::string> errors;
};

void replaceTokenFile(void* context, int16_t, const tokenValueRecord&) {
  auto* replacement = static_cast<Replacement*>(context);
  if (replacement->done) return;
  replacement->done = true;
  const char* const otherTokens = "0 0\n4 \"B\"\n5 #\n0 1\n5 #\n";
  if (replacement->renamed) {
    test::writeFile("other.out", otherTokens);
    rename("other.out", "token.out");
  } else {
    unlink("token.out");
    test::writeFile("token.out", otherTokens);
  }
}

void keepError(void* context, const char* text) {
  static_cast<Replacement*>(context)->errors.push_back(text);
}

TEST(FailedRun, TokenFileReplacedDuringTheRunFailsIt) {
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed over" : "removed and written anew");
    test::InScratchDir scratch;
    test::writeFile("p.zv", smallSource);
    const std::string previous = "; the previous program\n";
    test::writeFile("complr.out", previous);
    Replacement replacement = {renamed, false, {}};
    const stageObserver watcher = {&replacement,     ignorePiece,   ignoreCut,
                                   replaceTokenFile, ignoreStarted, ignoreBuilt,
                                   ignoreSkipped,    ignoreFailed,  keepError};
    observer = &watcher;
    char program[] = "zorvel";
    char source[] = "p.zv";
    char* argv[] = {program, source, nullptr};
    testing::internal::CaptureStdout();
    int status = zorvelMain(2, argv);
    testing::internal::GetCapturedStdout();
    observer = nullptr;
    resetStages();

    EXPECT_EQ(1, status);
    EXPECT_EQ((std::vector<std::string>{"Token file was removed or replaced during the run"}),
              replacement.errors);
    EXPECT_EQ(previous, test::readFile("complr.out"));
    EXPECT_EQ((std::vector<std::string>{"complr.out", "p.zv", "token.out"}), test::namesIn("."));
  }
}

// ---- an endless source ------------------------------------------------------

TEST(FailedRun, EndlessSourceEndsAtTheFirstFailedWrite) {
  if (!test::fileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero on this host";
  test::ScratchDir dir;
  constexpr unsigned long limit = 1ul << 20;

  test::RunResult run = runWithin(dir.path(), "/dev/zero", 30, limit);

  EXPECT_EQ(consoleStart("/dev/zero") +
                "Zorvel Token Engine v1.0\n"
                "Error: Unable to write token file\n",
            run.output);
  EXPECT_EQ(1, run.status);
  EXPECT_LE(test::readFile(dir.file("token.out")).size(), limit);
}

}  // namespace
