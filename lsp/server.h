// zorvel-lsp's core: the protocol's messages in, the messages to send out.
// Every diagnostic, range and note comes from zorvel-check's engine
// (checker.h), which checks each document in memory; nothing is written to
// disk but what a command is asked to write.
#ifndef ZORVEL_LSP_SERVER_H
#define ZORVEL_LSP_SERVER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checker.h"
#include "document.h"

namespace lsp {

using json = nlohmann::json;

// The protocol's error codes.
namespace errors {
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
constexpr int internalError = -32603;
constexpr int serverNotInitialized = -32002;
constexpr int requestFailed = -32803;
}  // namespace errors

// A request that cannot be served: its error response's code and message.
struct requestError {
  int code;
  std::string message;
};

// The settings the editor gives: zorvel-check's -Wno-KIND and --werror.
struct settings {
  std::vector<std::string> disabledWarnings;
  bool werror = false;
};

// An open document and what the engine last said of it.
struct openDocument {
  document text;
  int64_t version = 0;
  std::vector<check::diagnostic> diagnostics;  // warnings of disabled kinds left out
};

// What executes zorvel.preview and zorvel.pack; the server alone answers
// that they are not built.
struct commandRunner {
  virtual ~commandRunner() = default;
  virtual json preview(const std::string& path, const std::string& source, bool png, int scale) = 0;
  virtual json pack(const std::string& path, const std::string& source) = 0;
};

class server {
 public:
  explicit server(commandRunner* commands = nullptr) : commands_(commands) {}
  // Handles one message's body; what is to be sent goes to out, in order.
  void handle(const std::string& body, std::vector<std::string>& out);
  // The error response for a frame that could not be read.
  static std::string frameError(const std::string& why);
  bool exitRequested() const { return exited_; }
  // The protocol's exit status: 0 after shutdown, 1 without it.
  int exitStatus() const { return shutDown_ ? 0 : 1; }

  const std::map<std::string, openDocument>& documents() const { return documents_; }

 private:
  json dispatch(const std::string& method, const json& params);
  void notification(const std::string& method, json& params);
  json initialize(const json& params);
  void takeSettings(const json& value);
  void check(const std::string& uri, openDocument& doc);
  std::string publish(const std::string& uri, const openDocument& doc) const;
  openDocument& opened(const json& params);
  json executeCommand(const json& params);

  std::string takeText(json& object, const char* name) const;

  commandRunner* commands_;
  bool rawBytes_ = false;  // the message had bytes that are no UTF-8
  bool initialized_ = false;
  bool shutDown_ = false;
  bool exited_ = false;
  settings settings_;
  std::map<std::string, openDocument> documents_;
  std::vector<std::string>* out_ = nullptr;
};

// The features, each from a document and the engine's diagnostics of it.
json hoverAt(const openDocument& doc, position at);
json completionAt(const openDocument& doc, position at);
json signatureAt(const openDocument& doc, position at);
json codeActions(const std::string& uri, const openDocument& doc, const range& wanted);
json documentSymbols(const openDocument& doc);
json formatting(const openDocument& doc);

// The engine's place (line and byte column from 1, length in bytes) as a
// range of the document; a cache carries the last place's count of code
// units on to the next.
struct columnCache {
  size_t line = SIZE_MAX;
  size_t byte = 0;
  size_t units = 0;
};
range rangeOf(const document& doc, int32_t line, int32_t column, int32_t length,
              columnCache& cache);
range rangeOf(const document& doc, int32_t line, int32_t column, int32_t length);
// The path a file: URI names; empty for any other.
std::string pathOfUri(const std::string& uri);
json toJson(const range& r);
range rangeFrom(const json& value);
position positionFrom(const json& value);

}  // namespace lsp

#endif
