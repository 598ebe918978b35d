// zorvel-lsp's framing and message handling on arbitrary bytes. The input
// goes through the frame reader in pieces of changing size, each body to a
// server that has an open document; then each of its lines is handled as a
// message body by itself, and its bytes opened as a document. Every message
// the server sends must be JSON, each request must get its one response,
// the reader must hold no more than a frame, and the documents no more
// than were opened; otherwise the target aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framing.h"
#include "server.h"

namespace {

using lsp::json;

void fail(const char* why) {
  fprintf(stderr, "zorvel fuzz: %s\n", why);
  abort();
}

void handle(lsp::server& server, const std::string& body) {
  std::vector<std::string> out;
  server.handle(body, out);
  json message = json::parse(body, nullptr, false);
  bool request = message.is_object() && message.contains("method") && message.contains("id");
  size_t responses = 0;
  for (const std::string& sent : out) {
    json reply = json::parse(sent, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) fail("a message that is no JSON object");
    responses += reply.contains("id") ? 1 : 0;
  }
  if (request && responses != 1) fail("a request without its one response");
  if (server.documents().size() > 64) fail("more documents held than were opened");
}

const char initialize[] = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})";

std::string opened(const std::string& text) {
  return json{
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params",
       {{"textDocument",
         {{"uri", "file:///f.zv"}, {"languageId", "zorvel"}, {"version", 1}, {"text", text}}}}}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  lsp::server framedServer;
  handle(framedServer, initialize);
  handle(framedServer, opened("main(\"T\")\nclrscr()\n"));
  lsp::frameReader reader;
  for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece % 61 + 7) {
    reader.feed(input.data() + at, std::min(piece, size - at));
    std::string body;
    std::string why;
    for (lsp::frameReader::result r;
         (r = reader.next(body, why)) != lsp::frameReader::result::needMore;)
      if (r == lsp::frameReader::result::message) handle(framedServer, body);
    if (reader.held() > lsp::maxHeaderBytes + 2 * size + 64) fail("the reader holds too much");
  }

  lsp::server server;
  handle(server, initialize);
  handle(server, opened(input));
  for (size_t start = 0; start < size;) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = size;
    handle(server, input.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
