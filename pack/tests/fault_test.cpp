// zorvel-pack on the faults a user's machine can have: a device, a FIFO or
// a socket as the output, standard output that cannot be written, a file-
// size limit, a failing write, sync or rename, a name taken by a FIFO or a
// device just before the rename, an input that is a pipe, a directory, a
// .85s or too large, and a signal while the new file is being written. Each
// row gives the message, the status and the files left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;

const std::string includeFile = std::string(ZORVEL_EMU_INCLUDE_DIR) + "/ti-85.h";
const std::string offScreen = "main(\"T\")\nclrscr();\ngotoxy(30,1);\nnputs(\"hi\");\n";
const std::string demo = [] {
  std::string text;
  proc::readFile(ZORVEL_DEMO_ASSEMBLY, text);
  return text;
}();

// What a row leaves in the directory: each name with its kind and, for a
// regular file, its bytes.
std::map<std::string, std::string> filesIn(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = fs::symlink_status(entry.path());
    std::string kind = "other";
    if (fs::is_regular_file(status)) {
      proc::readFile(entry.path().string(), kind);
      kind = "file:" + kind;
    } else if (fs::is_character_file(status)) {
      kind = "device";
    } else if (fs::is_fifo(status)) {
      kind = "fifo";
    } else if (fs::is_socket(status)) {
      kind = "socket";
    } else if (fs::is_directory(status)) {
      kind = "directory";
    }
    files[name] = kind;
  }
  return files;
}

// The private device nodes and special files a row may name; never the
// machine's own.
void makeSpecialFiles(const proc::scratchDir& dir) {
  ASSERT_EQ(mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << strerror(errno);
  ASSERT_EQ(mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << strerror(errno);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.file("socket");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  fs::create_directory(dir.file("tmp"));
  fs::create_directory(dir.file("folder"));
}

struct FaultCase {
  const char* name;
  std::vector<std::string> args;  // after zorvel-pack --include ti-85.h
  std::map<std::string, std::string> environment;
  std::string input;  // standard input
  int status;
  std::string message;  // part of standard error; empty: nothing on it
  // The files that change, with what they hold after ("file:BYTES", or a
  // kind); "*" for a new .85s that the preview runs; "" for one that is gone.
  std::map<std::string, std::string> changed;
  const char* wrapper = nullptr;  // a command the run goes through
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class PackFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PackFault, says) {
  const FaultCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "private device nodes need root to be made";
  proc::scratchDir dir;
  makeSpecialFiles(dir);
  ASSERT_TRUE(proc::writeFile(dir.file("in.zv"), offScreen));
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), demo));
  std::string title = demo;
  const size_t titleStart = title.find(".db \"") + 5;
  title.replace(titleStart, title.find('"', titleStart) - titleStart, std::string(256, 'A'));
  ASSERT_TRUE(proc::writeFile(dir.file("title.out"), title));
  std::string big = "main(\"BIG\")\n";
  for (int i = 0; i < 50; ++i) big += "nputs(\"twenty characters...\");\n";
  ASSERT_TRUE(proc::writeFile(dir.file("big.zv"), big));
  ASSERT_TRUE(proc::writeFile(dir.file("old.85s"), "the older file"));
  ASSERT_TRUE(proc::writeFile(dir.file("prog.bin"), std::string("**TI85**\x1a\x0c\0", 11)));
  const std::map<std::string, std::string> before = filesIn(dir.path());
  // A file of 200 MB holds no block: it is sparse, and is never read.
  {
    ASSERT_TRUE(proc::writeFile(dir.file("huge.zv"), ""));
    ASSERT_EQ(truncate(dir.file("huge.zv").c_str(), 200000000), 0);
  }

  proc::processRequest request;
  request.argv = {"env", "TMPDIR=" + dir.file("tmp")};
  for (const auto& [name, value] : c.environment) request.argv.push_back(name + "=" + value);
  if (c.wrapper != nullptr) {
    request.argv.insert(request.argv.end(), {"sh", "-c", c.wrapper, "sh"});
  }
  request.argv.insert(request.argv.end(), {ZORVEL_PACK, "--include", includeFile});
  request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
  request.workDir = dir.path();
  request.timeLimitSeconds = 60;
  if (!c.input.empty()) request.input = c.input;
  const proc::processResult run = proc::runProcess(request);
  EXPECT_EQ(run.exitStatus, c.status) << run.output();
  if (c.message.empty())
    EXPECT_EQ(run.err, "");
  else
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;

  std::map<std::string, std::string> after = filesIn(dir.path());
  after.erase("huge.zv");
  std::map<std::string, std::string> expected = before;
  for (const auto& [name, content] : c.changed) {
    if (content.empty())
      expected.erase(name);
    else
      expected[name] = content;
  }
  for (const auto& [name, content] : c.changed) {
    if (content != "*") continue;
    // A new .85s: the preview runs it.
    const proc::processResult shown =
        proc::runProcess({ZORVEL_PREVIEW, "--plain", name}, dir.path());
    EXPECT_NE(shown.out.find("returned after"), std::string::npos) << name << shown.output();
    ASSERT_TRUE(after.count(name)) << name;
    after[name] = "*";
  }
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
}

// A sanitized zorvel-pack wants the sanitizer's runtime first; the library
// preloaded before it uses none of it.
std::string sanitizerOptions() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options != nullptr && *options != '\0' ? std::string(options) + ":" : "") +
         "verify_asan_link_order=0";
}

const std::map<std::string, std::string> failIn(const char* call, const char* name) {
  return {{"LD_PRELOAD", ZORVEL_WRITE_FAULT_LIBRARY},
          {"ASAN_OPTIONS", sanitizerOptions()},
          {"ZORVEL_FAIL_CALL", call},
          {"ZORVEL_FAIL_NAME", name}};
}

// The name is taken by a FIFO or a device just before the new file is
// renamed onto it.
const std::map<std::string, std::string> swapAtRename(const char* kind, const char* name) {
  return {{"LD_PRELOAD", ZORVEL_WRITE_FAULT_LIBRARY},
          {"ASAN_OPTIONS", sanitizerOptions()},
          {"ZORVEL_SWAP_KIND", kind},
          {"ZORVEL_FAIL_NAME", name}};
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PackFault,
    testing::Values(
        // A device or a FIFO is written where it is, never replaced.
        FaultCase{"nullDeviceWrittenInPlace",
                  {"complr.out", "-o", "null", "--name", "N"},
                  {},
                  "",
                  0,
                  "",
                  {}},
        FaultCase{"fullDeviceIsAWriteError",
                  {"complr.out", "-o", "full", "--name", "N"},
                  {},
                  "",
                  1,
                  "zorvel-pack: cannot write full: No space left on device\n",
                  {}},
        FaultCase{"fifoWithoutReader",
                  {"complr.out", "-o", "fifo", "--name", "N"},
                  {},
                  "",
                  1,
                  "cannot write fifo: No such device or address (a FIFO that no one reads)",
                  {}},
        FaultCase{"socketIsRefused",
                  {"complr.out", "-o", "socket", "--name", "N"},
                  {},
                  "",
                  1,
                  "cannot write socket: it is a socket, which zorvel-pack neither writes nor "
                  "replaces",
                  {}},
        FaultCase{"directoryIsRefused",
                  {"complr.out", "-o", "folder", "--name", "N"},
                  {},
                  "",
                  1,
                  "cannot write folder: Is a directory",
                  {}},
        FaultCase{"keptAssemblyOnAFullDevice",
                  {"complr.out", "--keep-asm", "full", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "cannot write full: No space left on device",
                  {}},
        FaultCase{"keptAssemblyOnTheNullDevice",
                  {"complr.out", "--keep-asm", "null", "-o", "new.85s"},
                  {},
                  "",
                  0,
                  "",
                  {{"new.85s", "*"}}},
        // --keep-asm or -o naming the input by another path.
        FaultCase{"keptAssemblyIsTheInput",
                  {"in.zv", "--keep-asm", "./in.zv", "-o", "old.85s"},
                  {},
                  "",
                  2,
                  "'./in.zv' is the input; it would be overwritten",
                  {}},
        FaultCase{"outputIsTheInputByAnotherPath",
                  {"complr.out", "--name", "A", "-o", "folder/../complr.out"},
                  {},
                  "",
                  2,
                  "is the input; it would be overwritten",
                  {}},
        FaultCase{"keptAssemblyIsTheOutput",
                  {"complr.out", "--keep-asm", "old.85s", "-o", "old.85s"},
                  {},
                  "",
                  2,
                  "'old.85s' is the output file too",
                  {}},
        // The file could not hold it, or the input is no program.
        FaultCase{"titleTooLongForItsByte",
                  {"title.out", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: title.out: the program's title has 256 characters; its length is "
                  "one byte of the string, so it has at most 255\n",
                  {}},
        FaultCase{"inputIsACalculatorFile",
                  {"prog.bin", "-o", "new.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: prog.bin is a TI-85 file (.85s) already; zorvel-pack makes one of "
                  "a ZorvelLang source or a complr.out\n",
                  {}},
        FaultCase{"inputTooLargeIsRefusedUnread",
                  {"huge.zv", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: huge.zv is 200000000 bytes, more than the 64 MiB zorvel-pack "
                  "reads\n",
                  {}},
        FaultCase{"inputIsADirectory",
                  {"folder", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: cannot read folder: Is a directory\n",
                  {}},
        FaultCase{"inputMissing",
                  {"none.zv", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: cannot read none.zv: No such file or directory\n",
                  {}},
        // Standard input, as - and by its name, within the limit.
        FaultCase{"standardInput",
                  {"-", "-o", "s.85s"},
                  {},
                  offScreen,
                  0,
                  "<stdin>:3:8: warning",
                  {{"s.85s", "*"}}},
        FaultCase{"standardInputByName",
                  {"/dev/stdin", "-o", "s.85s"},
                  {},
                  offScreen,
                  0,
                  "/dev/stdin:3:8: warning",
                  {{"s.85s", "*"}}},
        FaultCase{"standardInputNeedsAnOutput",
                  {"-"},
                  {},
                  offScreen,
                  2,
                  "no output file given, and none is named after '-': add -o OUT.85s",
                  {}},
        // A file-size limit, a failing write, sync or rename: an error, the
        // older file as it was, no temporary and no scratch directory.
        FaultCase{"fileSizeLimitWhileAssembling",
                  {"complr.out", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: cannot write into ",
                  {},
                  "prlimit --fsize=100 \"$@\""},
        FaultCase{"fileSizeLimitInTheScratchDirectory",
                  {"big.zv", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "zorvel-pack: cannot write the assembly text of big.zv in TMPDIR (",
                  {},
                  "prlimit --fsize=2000 \"$@\""},
        FaultCase{"failingWrite",
                  {"complr.out", "-o", "old.85s"},
                  failIn("write", "old.85s"),
                  "",
                  1,
                  "zorvel-pack: cannot write old.85s: Input/output error\n",
                  {}},
        FaultCase{"failingSyncBeforeTheRename",
                  {"complr.out", "-o", "old.85s"},
                  failIn("fsync", "old.85s"),
                  "",
                  1,
                  "zorvel-pack: cannot write old.85s: Input/output error\n",
                  {}},
        FaultCase{"failingRename",
                  {"complr.out", "-o", "old.85s"},
                  failIn("rename", "old.85s"),
                  "",
                  1,
                  "zorvel-pack: cannot write old.85s: Input/output error\n",
                  {}},
        // What takes the name while the new file is written is looked at
        // when the new file takes its place: a FIFO or a device stays.
        FaultCase{"fifoTakesAnOlderFilesName",
                  {"complr.out", "-o", "old.85s"},
                  swapAtRename("fifo", "old.85s"),
                  "",
                  1,
                  "zorvel-pack: cannot write old.85s: it became a FIFO while the new file was "
                  "written, and is left as it is\n",
                  {{"old.85s", "fifo"}}},
        FaultCase{"deviceTakesAnOlderFilesName",
                  {"complr.out", "-o", "old.85s"},
                  swapAtRename("device", "old.85s"),
                  "",
                  1,
                  "zorvel-pack: cannot write old.85s: it became a character device while the new "
                  "file was written, and is left as it is\n",
                  {{"old.85s", "device"}}},
        FaultCase{"fifoTakesAFreeName",
                  {"complr.out", "-o", "new.85s"},
                  swapAtRename("fifo", "new.85s"),
                  "",
                  1,
                  "zorvel-pack: cannot write new.85s: it became a FIFO while the new file was "
                  "written, and is left as it is\n",
                  {{"new.85s", "fifo"}}},
        FaultCase{"failingCopyInTheScratchDirectory",
                  {"in.zv", "-o", "old.85s"},
                  failIn("write", "source.zv"),
                  "",
                  1,
                  "zorvel-pack: cannot copy in.zv in TMPDIR (",
                  {}},
        // Standard output that cannot be written fails the run.
        FaultCase{"helpOnAFullDevice",
                  {"--help"},
                  {},
                  "",
                  1,
                  "zorvel-pack: write error on standard output: No space left on device\n",
                  {},
                  "\"$@\" >full"},
        FaultCase{"versionOnAFullDevice",
                  {"--version"},
                  {},
                  "",
                  1,
                  "zorvel-pack: write error on standard output",
                  {},
                  "\"$@\" >full"},
        // zorvel-check's warning options; OUT after the source by default.
        FaultCase{"werror",
                  {"--werror", "in.zv", "-o", "old.85s"},
                  {},
                  "",
                  1,
                  "in.zv has warnings, and --werror makes them errors; nothing is packed",
                  {}},
        FaultCase{"warningLeftOut", {"-Wno-off-screen", "in.zv"}, {}, "", 0, "", {{"in.85s", "*"}}},
        FaultCase{"unknownWarningKind",
                  {"-Wno-bogus", "in.zv"},
                  {},
                  "",
                  2,
                  "zorvel-pack: unknown kind of warning in '-Wno-bogus'",
                  {}},
        FaultCase{"outputNamedAfterTheSource",
                  {"folder/../complr.out"},
                  {},
                  "",
                  0,
                  "",
                  {{"complr.85s", "*"}}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// SIGTERM while the new file's temporary exists (held in its sync): the
// program ends by the signal once the file is in place, and leaves neither
// the temporary nor its scratch directory.
TEST(PackSignal, aSignalDuringTheFinalWriteLeavesNoTemporary) {
  proc::scratchDir dir;
  fs::create_directory(dir.file("tmp"));
  ASSERT_TRUE(proc::writeFile(dir.file("in.zv"), offScreen));
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string marker = dir.file("pid");
    fs::remove(marker);
    proc::processRequest request;
    request.argv = {"env",
                    "--default-signal=HUP,INT,TERM",
                    "TMPDIR=" + dir.file("tmp"),
                    std::string("LD_PRELOAD=") + ZORVEL_WRITE_FAULT_LIBRARY,
                    "ASAN_OPTIONS=" + sanitizerOptions(),
                    "ZORVEL_PAUSE_FSYNC=" + marker,
                    ZORVEL_PACK,
                    "--include",
                    includeFile,
                    "in.zv",
                    "-o",
                    "out.85s"};
    request.workDir = dir.path();
    request.timeLimitSeconds = 30;
    proc::processResult result;
    std::thread run([&] { result = proc::runProcess(request); });
    std::string pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!proc::readFile(marker, pid) || pid.empty()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), signal);
    run.join();
    EXPECT_FALSE(result.exitedNormally) << result.output();
    EXPECT_EQ(result.signal, signal);
    fs::remove(marker);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.zv", "out.85s", "tmp"}));
    EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    fs::remove(dir.file("out.85s"));
  }
}

}  // namespace
