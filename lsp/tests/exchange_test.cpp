// zorvel-lsp driven over pipes: each case sends its messages, after an
// initialize unless it says otherwise, and lists the messages the server
// must send back, in order; each is matched as a pattern (exchange.h). A
// message that must bring nothing is followed by one that must, so that
// nothing sent in between can hide.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exchange.h"
#include "process.h"
#include "support.h"

namespace {

using lsptest::at;
using lsptest::frame;
using lsptest::json;
using lsptest::notification;
using lsptest::openParams;
using lsptest::request;

const std::string uri = "file:///home/ti/a.zv";

struct Case {
  const char* label;
  std::string input;
  std::vector<json> expected;
  int status = 1;          // the server's exit status
  bool initialize = true;  // an initialize first, its response expected first
};

json result(int id, json value) { return {{"id", id}, {"result", std::move(value)}}; }
json failure(int id, int code) { return {{"id", id}, {"error", {{"code", code}}}}; }
json frameFailure() { return {{"id", nullptr}, {"error", {{"code", -32700}}}}; }

json published(json diagnostics) {
  return {{"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", std::move(diagnostics)}}}};
}

json span(size_t line, size_t from, size_t to) {
  return {{"start", {{"line", line}, {"character", from}}},
          {"end", {{"line", line}, {"character", to}}}};
}

// An answer that shows the server still serves: hover on a keyword.
const std::string stillServing = request(99, "textDocument/hover", at(uri, 0, 1));
const json served = result(99, {{"range", span(0, 0, 4)}});

std::string open(const std::string& text) {
  return notification("textDocument/didOpen", openParams(uri, text));
}

const std::string title = "main(\"T\")\n";
const std::string bye = request(98, "shutdown") + notification("exit");
const json byeResponse = result(98, nullptr);

// The messages of each case, for what a pattern cannot tell.
std::vector<std::vector<json>> run(const std::vector<Case>& cases) {
  std::vector<std::vector<json>> all;
  for (const Case& c : cases) {
    // The server works in a directory of its own, where no file may appear:
    // no token.out, no complr.out.
    proc::scratchDir cwd;
    proc::processRequest r;
    r.argv = {ZORVEL_LSP_BINARY};
    r.workDir = cwd.path();
    r.input =
        (c.initialize ? frame(lsptest::initializeRequest(0).dump()) + notification("initialized")
                      : "") +
        c.input;
    r.timeLimitSeconds = 60;
    proc::processResult ran = proc::runProcess(r);
    EXPECT_TRUE(ran.started) << c.label << ": " << ran.startError;
    EXPECT_TRUE(ran.exitedNormally) << c.label;
    EXPECT_EQ(c.status, ran.exitStatus) << c.label;
    EXPECT_EQ(std::vector<std::string>{}, test::namesIn(cwd.path())) << c.label;
    std::vector<json> got = lsptest::messagesIn(ran.out);
    all.push_back(got);
    std::vector<json> wanted = c.expected;
    if (c.initialize) wanted.insert(wanted.begin(), result(0, {{"capabilities", json::object()}}));
    EXPECT_EQ(wanted.size(), got.size()) << c.label << "\n" << ran.out;
    if (wanted.size() != got.size()) continue;
    for (size_t i = 0; i < wanted.size(); ++i) {
      std::string why;
      EXPECT_TRUE(lsptest::matches(wanted[i], got[i], why)) << c.label << ", message " << i << why;
    }
  }
  return all;
}

TEST(ServerLifecycle, InitializeShutdownExit) {
  run({
      {"a request before initialize, a notification dropped, then initialize",
       request(1, "textDocument/hover", at(uri, 0, 0)) + open(title) +
           frame(lsptest::initializeRequest(2).dump()) + request(3, "shutdown") +
           notification("exit"),
       {failure(1, -32002),
        result(2,
               {{"capabilities",
                 {{"textDocumentSync", {{"change", 2}}},
                  {"executeCommandProvider", {{"commands", {"zorvel.preview", "zorvel.pack"}}}}}}}),
        result(3, nullptr)},
       0,
       false},
      {"unknown methods, cancel, a second initialize",
       request(1, "zorvel/unknown") + notification("zorvel/unknown") +
           notification("$/cancelRequest", {{"id", 1}}) +
           frame(lsptest::initializeRequest(2).dump()) + open(title) + stillServing + bye,
       {failure(1, -32601), failure(2, -32600), published(json::array()), served, byeResponse},
       0},
      {"requests after shutdown",
       request(1, "shutdown") + request(2, "shutdown") + notification("exit"),
       {result(1, nullptr), failure(2, -32600)},
       0},
      {"exit without shutdown", notification("exit"), {}, 1},
      {"the input ends without exit", request(1, "shutdown"), {result(1, nullptr)}, 1},
  });
}

TEST(ServerRobustness, BadInputIsAnsweredAndServingGoesOn) {
  const std::string body = json{{"jsonrpc", "2.0"}, {"method", "initialized"}}.dump();
  run({
      {"a frame without Content-Length",
       "Content-Type: x\r\n\r\n" + body + open(title) + stillServing + bye,
       {frameFailure(), published(json::array()), served, byeResponse},
       0},
      {"a negative length",
       "Content-Length: -5\r\n\r\n" + body + open(title) + stillServing + bye,
       {frameFailure(), published(json::array()), served, byeResponse},
       0},
      {"a length past 64 MiB",
       "Content-Length: 67108865\r\n\r\n" + body + open(title) + stillServing + bye,
       {frameFailure(), published(json::array()), served, byeResponse},
       0},
      {"invalid JSON, and JSON that is no message",
       frame("{\"jsonrpc\": ") + frame("[1,2]") + frame("{\"id\": 4}") + open(title) +
           stillServing + bye,
       {frameFailure(),
        {{"id", nullptr}, {"error", {{"code", -32600}}}},
        failure(4, -32600),
        published(json::array()),
        served,
        byeResponse},
       0},
      {"parameters of the wrong type",
       open(title) +
           request(1, "textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", "x"}}) +
           request(2, "textDocument/hover", {{"textDocument", 7}}) +
           request(3, "textDocument/hover", at("file:///nowhere.zv", 0, 0)) +
           request(4, "workspace/executeCommand", {{"command", "zorvel.nothing"}}) +
           notification("textDocument/didOpen", {{"textDocument", {{"uri", 5}}}}) + stillServing +
           bye,
       {published(json::array()), failure(1, -32602), failure(2, -32602), failure(3, -32602),
        failure(4, -32602), served, byeResponse},
       0},
      {"a change outside the document is dropped, the document as it was",
       open(title) +
           notification("textDocument/didChange",
                        {{"textDocument", {{"uri", uri}, {"version", 2}}},
                         {"contentChanges", {{{"range", span(5, 0, 1)}, {"text", "?"}}}}}) +
           stillServing + bye,
       {published(json::array()), served, byeResponse},
       0},
  });
}

TEST(ServerDiagnostics, RangesInUtf16CodeUnits) {
  // zorvel-check's first line: zorvel's text, then the symbol it could not read.
  auto symbolAt = [&](size_t line, size_t from, const std::string& symbol = "?") {
    return json{
        {"message", "Unknow Symbol: '" + symbol + "' is no word, number or string of ZorvelLang"},
        {"severity", 1},
        {"source", "zorvel"},
        {"range", span(line, from, from + 1)}};
  };
  run({
      {"after an e with an acute accent, a pair of code units and a CR LF",
       open(title + "nputs(\"\xC3\xA9\") ?\r\nnputs(\"\xF0\x9F\x98\x80\") ?\r\n") + bye,
       {published({{{"code", "non-ascii"}, {"range", span(1, 7, 8)}},
                   symbolAt(1, 11),
                   {{"code", "non-ascii"}, {"range", span(2, 7, 9)}},
                   symbolAt(2, 12)}),
        byeResponse},
       0},
      {"after the replacement character a client sends for a byte that is no UTF-8",
       open(title + "\xEF\xBF\xBD ?\n") + bye,
       {published({symbolAt(1, 0, "\xEF\xBF\xBD"), symbolAt(1, 2)}), byeResponse},
       0},
      {"a byte that is no UTF-8, sent as it is, checked as zorvel-check checks the file",
       frame("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{"
             "\"textDocument\":{\"uri\":\"" +
             uri +
             "\",\"languageId\":\"zorvel\",\"version\":1,\"text\":\"main(\\\"T\\\")\\n"
             "nputs(\\\"\xE9\\\") ?\\n\"}}}") +
           bye,
       {published({{{"code", "non-ascii"},
                    {"range", span(1, 7, 8)},
                    {"message",
                     "byte 0xE9 (233) in a string: the calculator's characters end at 127, so it "
                     "shows another sign; write the text in 7-bit ASCII"}},
                   symbolAt(1, 11)}),
        byeResponse},
       0},
      {"a warning with its kind, an error with its notes, cleared on close",
       open(title + "clrsrc()\ngotoxy(3 4)\n") +
           notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}) + bye,
       {published({{{"code", "unknown-word"}, {"severity", 2}, {"range", span(1, 0, 6)}},
                   {{"severity", 1},
                    {"range", span(2, 0, 6)},
                    {"relatedInformation",
                     {{{"location", {{"uri", uri}, {"range", span(2, 9, 10)}}}}}}}}),
        published(json::array()), byeResponse},
       0},
      {"an incremental change, then the settings changed",
       open(title) +
           notification(
               "textDocument/didChange",
               {{"textDocument", {{"uri", uri}, {"version", 2}}},
                {"contentChanges", {{{"range", span(1, 0, 0)}, {"text", "gotoxy(30,1)\n"}}}}}) +
           notification("workspace/didChangeConfiguration",
                        {{"settings", {{"zorvel", {{"werror", true}}}}}}) +
           notification("workspace/didChangeConfiguration",
                        {{"settings", {{"disabledWarnings", {"off-screen"}}}}}) +
           bye,
       {published(json::array()),
        published({{{"code", "off-screen"}, {"severity", 2}, {"range", span(1, 7, 9)}}}),
        published({{{"code", "off-screen"}, {"severity", 1}}}), published(json::array()),
        byeResponse},
       0},
      {"a document of random bytes",
       open(std::string("\x01\x7F\x1B[?\t\"\"\"((;,,") + std::string(300, 'x') + "\n\n") +
           stillServing + bye,
       {{{"method", "textDocument/publishDiagnostics"}}, result(99, nullptr), byeResponse},
       0},
  });
}

TEST(ServerFeatures, HoverCompletionAndSignatures) {
  const std::string source = title + "gotoxy(3,25)\nsettextstyle(W_ON_B)\nnputs(\"Hello\")\n\n";
  auto hover = [](const std::string& text) {
    return json{{"contents", {{"kind", "markdown"}, {"value", text}}}};
  };
  run({
      {"hover on a keyword, a number, a style and a text",
       open(source) + request(1, "textDocument/hover", at(uri, 1, 7)) +
           request(2, "textDocument/hover", at(uri, 1, 10)) +
           request(3, "textDocument/hover", at(uri, 2, 15)) +
           request(4, "textDocument/hover", at(uri, 3, 9)) +
           request(5, "textDocument/hover", at(uri, 4, 0)) + bye,
       {{{"method", "textDocument/publishDiagnostics"}},
        result(1, hover("The column: columns 0 to 20 are on the screen, 0 to 255 accepted; this "
                        "one is on the screen.")),
        result(2, hover("The row: rows 0 to 7 are on the screen, 0 to 255 accepted; this one is "
                        "off the screen.")),
        result(3, hover("```zorvel\nsettextstyle(style)\n```\nW_ON_B: inverse text: white on "
                        "black")),
        result(4, hover("A text of 5 of at most 27 characters; from row 25, column 3 of the "
                        "21-column rows it ends at row 7, column 7, the screen scrolled up 18 "
                        "rows.")),
        result(5, nullptr),
        byeResponse},
       0},
      {"completion at a statement's start and inside settextstyle(",
       open(title + "gotoxy(1,1); g\nsettextstyle(\nnputs(\n") +
           request(1, "textDocument/completion", at(uri, 1, 14)) +
           request(2, "textDocument/completion", at(uri, 2, 13)) +
           request(3, "textDocument/completion", at(uri, 3, 6)) + bye,
       {{{"method", "textDocument/publishDiagnostics"}},
        result(1, {{{"label", "main"}},
                   {{"label", "clrscr"}, {"insertText", "clrscr();"}},
                   {{"label", "nputs"}},
                   {{"label", "gotoxy"},
                    {"insertText", "gotoxy(${1:column},${2:row});"},
                    {"insertTextFormat", 2}},
                   {{"label", "settextstyle"}}}),
        result(2, {{{"label", "B_ON_W"}}, {{"label", "W_ON_B"}}}),
        result(3, json::array()),
        byeResponse},
       0},
      {"signature help for gotoxy's arguments",
       open(title + "gotoxy(3,\n") + request(1, "textDocument/signatureHelp", at(uri, 1, 7)) +
           request(2, "textDocument/signatureHelp", at(uri, 1, 9)) + bye,
       {{{"method", "textDocument/publishDiagnostics"}},
        result(1, {{"signatures", {{{"label", "gotoxy(column,row)"}}}}, {"activeParameter", 0}}),
        result(2, {{"activeParameter", 1}}),
        byeResponse},
       0},
  });
}

TEST(ServerCommand, HelpVersionAndUsage) {
  struct Run {
    std::vector<std::string> args;
    int status;
    const char* output;
  };
  for (const Run& r :
       std::vector<Run>{{{"--help"}, 0, "Usage: zorvel-lsp [OPTION]\n"},
                        {{"--version"}, 0, "zorvel-lsp (Zorvel) 0.97\n"},
                        {{"--stdio"}, 2, "zorvel-lsp: unrecognized option '--stdio'\n"},
                        {{"x"}, 2, "zorvel-lsp: extra operand 'x'\n"}}) {
    proc::processRequest request;
    request.argv = {ZORVEL_LSP_BINARY};
    request.argv.insert(request.argv.end(), r.args.begin(), r.args.end());
    request.timeLimitSeconds = 20;
    proc::processResult ran = proc::runProcess(request);
    EXPECT_EQ(r.status, ran.exitStatus) << r.args[0];
    EXPECT_EQ(0u, ran.output().find(r.output)) << ran.output();
  }
}

// An editor that closes the server's output before it reads an answer: the
// answer cannot be written, and the server ends with status 1, not by
// SIGPIPE.
TEST(ServerCommand, ClosedOutputEndsWithStatusOne) {
  int input[2];
  int output[2];
  ASSERT_EQ(0, pipe(input));
  ASSERT_EQ(0, pipe(output));
  const pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    // Whatever this process does with SIGPIPE, the server starts at the default.
    signal(SIGPIPE, SIG_DFL);
    dup2(input[0], 0);
    dup2(output[1], 1);
    for (int descriptor : {input[0], input[1], output[0], output[1]}) close(descriptor);
    execl(ZORVEL_LSP_BINARY, ZORVEL_LSP_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[0]);
  close(output[1]);
  // This process must not end by SIGPIPE either, should the server be gone.
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  const std::string sent = frame(lsptest::initializeRequest(0).dump());
  EXPECT_EQ(static_cast<ssize_t>(sent.size()), write(input[1], sent.data(), sent.size()));
  close(input[1]);
  signal(SIGPIPE, previous);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "zorvel-lsp did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(1, WEXITSTATUS(status));
}

}  // namespace

namespace {

// The commands, on a program in a scratch directory: the screen it leaves
// (as text and as a PNG), the .85s file beside it, and each refused with
// the reason.
TEST(ServerCommands, PreviewAndPack) {
  proc::scratchDir dir;
  ASSERT_TRUE(proc::writeFile(dir.file("hello.zv"), "main(\"Hello\")\nclrscr();\n"));
  ASSERT_TRUE(proc::writeFile(dir.file("bad.zv"), "main(\"T\")\ngotoxy(1 2)\n"));
  const std::string hello = "file://" + dir.file("hello.zv");
  const std::string bad = "file://" + dir.file("bad.zv");
  auto command = [](int id, const char* name, const json& argument) {
    return request(id, "workspace/executeCommand",
                   {{"command", name}, {"arguments", json::array({argument})}});
  };
  // The document held, not the file, is previewed.
  const std::string shown = "main(\"Hello\")\nclrscr()\ngotoxy(4,3)\nnputs(\"Hello, world!\")\n";
  const std::string blank(21, ' ');
  std::vector<std::vector<json>> sent = run({
      {"the screen as text rows and a PNG",
       notification("textDocument/didOpen", openParams(hello, shown)) +
           command(1, "zorvel.preview", {{"uri", hello}}) +
           command(2, "zorvel.preview", {{"uri", hello}, {"png", true}, {"scale", 1}}) +
           command(3, "zorvel.preview", {{"uri", hello}, {"scale", 9}}) + bye,
       {{{"method", "textDocument/publishDiagnostics"}},
        result(1, {{"rows",
                    {blank, blank, blank, "    Hello, world!    ", blank, blank, blank, blank}}}),
        {{"id", 2},
         {"result",
          {{"rows", json::array({blank, blank, blank, "    Hello, world!    ", blank, blank, blank,
                                 blank})}}}},
        failure(3, -32602),
        byeResponse},
       0},
      {"a program with an error is refused",
       notification("textDocument/didOpen", openParams(bad, "main(\"T\")\ngotoxy(1 2)\n")) +
           command(1, "zorvel.preview", {{"uri", bad}}) +
           command(2, "zorvel.pack", {{"uri", bad}}) + bye,
       {{{"method", "textDocument/publishDiagnostics"}},
        {{"id", 1},
         {"error",
          {{"code", -32803},
           {"message", dir.file("bad.zv") + ":2:1: error: Unable to build (gotoxy) statement"}}}},
        failure(2, -32803),
        byeResponse},
       0},
      {"the .85s file beside the source, and the saved file previewed",
       command(1, "zorvel.pack", {{"uri", hello}}) +
           command(2, "zorvel.preview", {{"uri", hello}}) +
           command(3, "zorvel.preview", {{"uri", "file://" + dir.file("none.zv")}}) + bye,
       {result(1, {{"path", dir.file("hello.85s")}}),
        result(2, {{"rows", std::vector<std::string>(8, blank)}}), failure(3, -32803), byeResponse},
       0},
      {"a text held that is not saved is not packed",
       notification("textDocument/didOpen", openParams(hello, shown)) +
           command(1, "zorvel.pack", {{"uri", hello}}) + bye,
       {{{"method", "textDocument/publishDiagnostics"}},
        {{"id", 1},
         {"error",
          {{"code", -32803},
           {"message", dir.file("hello.zv") + " has changes that are not saved: save it, and "
                                              "the .85s file is made of what is saved"}}}},
        byeResponse},
       0},
  });
  // A PNG of the 128x64 LCD at one pixel a pixel: its signature, its width and height.
  ASSERT_EQ(6u, sent[0].size());
  const json& picture = sent[0][3]["result"];
  EXPECT_EQ(0u, picture.value("png", "").find("iVBORw0KGgoAAAANSUhEUgAAAIAAAABA")) << picture;
  EXPECT_FALSE(sent[0][2]["result"].contains("png"));
  std::string packed;
  EXPECT_FALSE(proc::readFile(dir.file("bad.85s"), packed));
  ASSERT_TRUE(proc::readFile(dir.file("hello.85s"), packed));
  EXPECT_EQ(0u, packed.find("**TI85**"));
}

}  // namespace
