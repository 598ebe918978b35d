// zorvel-lsp's server time for the diagnostics of a document: from the
// didChange that replaces its text to the publishDiagnostics ready to send,
// the engine's check and the JSON included. Prints the median and the
// fastest of RUNS changes, and the diagnostics sent.
//
// Usage: zorvel-lsp-bench SOURCE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: zorvel-lsp-bench SOURCE [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 21;
  using lsp::json;
  lsp::server server;
  std::vector<std::string> out;
  server.handle(
      json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}}
          .dump(),
      out);
  const std::string uri = "file:///bench.zv";
  server.handle(json{{"jsonrpc", "2.0"},
                     {"method", "textDocument/didOpen"},
                     {"params",
                      {{"textDocument",
                        {{"uri", uri}, {"languageId", "zorvel"}, {"version", 1}, {"text", text}}}}}}
                    .dump(),
                out);
  std::vector<double> times;
  size_t diagnostics = 0;
  for (int run = 0; run < runs; ++run) {
    // The change replaces the whole text, as a paste would; its body is made
    // before the clock starts, as the reader hands it over whole.
    std::string body = json{{"jsonrpc", "2.0"},
                            {"method", "textDocument/didChange"},
                            {"params",
                             {{"textDocument", {{"uri", uri}, {"version", run + 2}}},
                              {"contentChanges", {{{"text", text}}}}}}}
                           .dump();
    out.clear();
    auto start = std::chrono::steady_clock::now();
    server.handle(body, out);
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    diagnostics = json::parse(out.back())["params"]["diagnostics"].size();
  }
  std::sort(times.begin(), times.end());
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  printf("%zu lines, %zu diagnostics: median %.3f ms, fastest %.3f ms (%d changes)\n", lines,
         diagnostics, times[times.size() / 2], times.front(), runs);
  return 0;
}
