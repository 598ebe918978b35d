// zorvel-preview on faults of its input and output: a .85s known by its
// bytes whatever its name, a title line without its zero, files it cannot
// read and why, inputs past its limit, and standard output that cannot be
// written (a private device node, never the machine's own). Each row gives
// the message, the status and what the run printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emu_test_support.h"
#include "process.h"
#include "ti85file.h"

namespace {

// A .85s whose program clears nothing and returns at once.
std::string returningStringFile() {
  std::vector<uint8_t> string, file;
  EXPECT_FALSE(calculator::makeZshellString({'R', 'E', 'T', 0x00, 0xC9}, string));
  EXPECT_FALSE(calculator::writeStringFile("RET", "", string, file));
  return std::string(file.begin(), file.end());
}

struct PreviewFault {
  const char* name;
  std::vector<std::string> args;  // after zorvel-preview --plain --include DIR
  std::string input;              // standard input
  int status;
  std::string message;            // part of standard error
  std::string output;             // part of standard output
  const char* wrapper = nullptr;  // a shell command the run goes through
};

void PrintTo(const PreviewFault& c, std::ostream* out) { *out << c.name; }

class PreviewFaults : public testing::TestWithParam<PreviewFault> {};

TEST_P(PreviewFaults, says) {
  const PreviewFault& c = GetParam();
  if (c.wrapper != nullptr && geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  proc::scratchDir dir;
  std::string demo;
  ASSERT_TRUE(proc::readFile(ZORVEL_DEMO_ASSEMBLY, demo));
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), demo));
  ASSERT_TRUE(proc::writeFile(dir.file("prog.bin"), returningStringFile()));
  ASSERT_TRUE(proc::writeFile(dir.file("noZero.out"),
                              emutest::replaced(demo, ".db \"DEMO\",0", ".db \"DEMO\"")));
  ASSERT_TRUE(proc::writeFile(dir.file("huge.out"), ""));
  ASSERT_EQ(truncate(dir.file("huge.out").c_str(), 200000000), 0);
  std::filesystem::create_directory(dir.file("folder"));
  if (c.wrapper != nullptr) {
    ASSERT_EQ(mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << strerror(errno);
  }

  proc::processRequest request;
  if (c.wrapper != nullptr) request.argv = {"sh", "-c", c.wrapper, "sh"};
  request.argv.insert(request.argv.end(),
                      {ZORVEL_PREVIEW, "--plain", "--include", ZORVEL_EMU_INCLUDE_DIR});
  request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
  request.workDir = dir.path();
  request.timeLimitSeconds = 60;
  if (!c.input.empty()) request.input = c.input == "85s" ? returningStringFile() : c.input;
  const proc::processResult run = proc::runProcess(request);
  EXPECT_EQ(run.exitStatus, c.status) << run.output();
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(c.output), std::string::npos) << run.out;
}

const std::string tooMuch((size_t{64} << 20) + 1, ';');

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewFaults,
    testing::Values(
        // A .85s by its signature, whatever its name, on standard input too.
        PreviewFault{"stringFileByItsBytes", {"prog.bin"}, "", 0, "", "+-RET-----------------+"},
        PreviewFault{"stringFileOnStandardInput",
                     {"-"},
                     "85s",
                     0,
                     "",
                     "returned after 1 instruction and 0 key reads"},
        PreviewFault{"titleLineWithoutItsZero",
                     {"noZero.out"},
                     "",
                     1,
                     "zorvel-preview: noZero.out is not runnable: ",
                     ""},
        // What cannot be read says why.
        PreviewFault{"missingFile",
                     {"none.out"},
                     "",
                     2,
                     "zorvel-preview: cannot read none.out: No such file or directory\n",
                     ""},
        PreviewFault{"directory", {"folder"}, "", 2, "zorvel-preview: cannot read folder: ", ""},
        PreviewFault{"hugeFileRefusedUnread",
                     {"huge.out"},
                     "",
                     2,
                     "zorvel-preview: huge.out is 200000000 bytes, more than the 64 MiB "
                     "zorvel-preview reads\n",
                     ""},
        PreviewFault{"standardInputPastItsLimit",
                     {"-"},
                     tooMuch,
                     2,
                     "zorvel-preview: standard input gives more than 64 MiB, the most "
                     "zorvel-preview reads\n",
                     ""},
        // Standard output that cannot be written fails the run.
        PreviewFault{"pictureToAFullDevice",
                     {"--png", "-", "--scale", "1", "complr.out"},
                     "",
                     2,
                     "zorvel-preview: cannot write the picture to standard output: No space left "
                     "on device\n",
                     "",
                     "\"$@\" >full"},
        PreviewFault{"screenToAFullDevice",
                     {"complr.out"},
                     "",
                     1,
                     "zorvel-preview: write error on standard output: No space left on device\n",
                     "",
                     "\"$@\" >full"},
        PreviewFault{"helpToAFullDevice",
                     {"--help"},
                     "",
                     1,
                     "zorvel-preview: write error on standard output",
                     "",
                     "\"$@\" >full"},
        PreviewFault{"shortVersion",
                     {"-V"},
                     "",
                     0,
                     "",
                     std::string("zorvel-preview ") + ZORVEL_VERSION_TEXT + "\n"}),
    [](const testing::TestParamInfo<PreviewFault>& info) { return info.param.name; });

}  // namespace
