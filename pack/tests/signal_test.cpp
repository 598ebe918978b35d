// zorvel-preview and zorvel-pack told to end while a tool runs: the tool and
// all it started are killed, the scratch directory goes, and the program
// ends by the signal it was sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "children.h"
#include "process.h"

namespace {

struct SignalCase {
  const char* name;
  std::vector<std::string> command;  // run in the case's directory
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class KilledMidRun : public testing::TestWithParam<SignalCase> {};

// The stand-in assembler starts a child of its own, says its process group, and
// waits; the program is run with the termination signals at their defaults,
// whatever the test's are.
TEST_P(KilledMidRun, endsTheToolsAndRemovesTheScratchDirectory) {
  const SignalCase& c = GetParam();
  proc::scratchDir dir;
  std::filesystem::create_directory(dir.file("bin"));
  std::filesystem::create_directory(dir.file("tmp"));
  const std::string marker = dir.file("group");
  const std::string tool = dir.file("bin/z80-unknown-coff-as");
  ASSERT_TRUE(proc::writeFile(tool, "#!/bin/sh\nsleep 60 &\necho $$ >'" + marker + ".new'\nmv '" +
                                        marker + ".new' '" + marker + "'\nwait\n"));
  chmod(tool.c_str(), 0755);
  std::string assembly;
  ASSERT_TRUE(proc::readFile(ZORVEL_DEMO_ASSEMBLY, assembly));
  ASSERT_TRUE(proc::writeFile(dir.file("complr.out"), assembly));

  proc::processRequest request;
  request.argv = {"env", "--default-signal=HUP,INT,TERM",
                  "PATH=" + dir.file("bin") + ":/usr/bin:/bin", "TMPDIR=" + dir.file("tmp")};
  request.argv.insert(request.argv.end(), c.command.begin(), c.command.end());
  request.workDir = dir.path();
  request.timeLimitSeconds = 20;
  proc::processResult result;
  std::thread run([&] { result = proc::runProcess(request); });

  std::string group;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!proc::readFile(marker, group) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_t toolGroup = 0;
  if (!group.empty()) {
    toolGroup = std::stoi(group);
    // The tool's parent is the program.
    std::string stat;
    proc::readFile("/proc/" + std::to_string(toolGroup) + "/stat", stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t program = 0;
    fields >> state >> program;
    if (program > 1) kill(program, c.signal);
  }
  run.join();
  ASSERT_NE(toolGroup, 0) << "the tool did not start: " << result.output();
  EXPECT_FALSE(result.timedOut);
  EXPECT_FALSE(result.exitedNormally) << result.output();
  EXPECT_EQ(result.signal, c.signal) << result.output();
  EXPECT_TRUE(proctest::groupEnds(toolGroup));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.85s")));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, KilledMidRun,
    testing::Values(SignalCase{"previewByTerm",
                               {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, "complr.out"},
                               SIGTERM},
                    SignalCase{"previewByInt",
                               {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, "complr.out"},
                               SIGINT},
                    SignalCase{"previewByHup",
                               {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, "complr.out"},
                               SIGHUP},
                    SignalCase{"packByTerm", {ZORVEL_PACK, "complr.out", "-o", "out.85s"}, SIGTERM},
                    SignalCase{"packByInt", {ZORVEL_PACK, "complr.out", "-o", "out.85s"}, SIGINT}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

}  // namespace
