#include "server.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "records.h"

namespace lsp {

namespace {

const char* const commandNames[] = {"zorvel.preview", "zorvel.pack"};

json response(const json& id, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json errorResponse(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json notice(const std::string& method, json params) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// A text that is no UTF-8 (a document's bytes) is sent with the replacement
// character in place of each byte that starts no character.
std::string serialised(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

json capabilities() {
  return {
      {"positionEncoding", "utf-16"},
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", {"("}}}},
      {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"documentSymbolProvider", true},
      {"documentFormattingProvider", true},
      {"executeCommandProvider", {{"commands", commandNames}}},
  };
}

bool isValidId(const json& id) { return id.is_number_integer() || id.is_string(); }

const json& member(const json& object, const char* name) {
  if (!object.is_object()) throw requestError{errors::invalidParams, "params must be an object"};
  auto at = object.find(name);
  if (at == object.end())
    throw requestError{errors::invalidParams, std::string("missing \"") + name + "\""};
  return *at;
}

std::string stringMember(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_string())
    throw requestError{errors::invalidParams, std::string("\"") + name + "\" must be a string"};
  return value.get<std::string>();
}

size_t indexMember(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_number_unsigned())
    throw requestError{errors::invalidParams,
                       std::string("\"") + name + "\" must be a number from 0"};
  return value.get<size_t>();
}

std::string uriOf(const json& params) {
  return stringMember(member(params, "textDocument"), "uri");
}

}  // namespace

position positionFrom(const json& value) {
  return {indexMember(value, "line"), indexMember(value, "character")};
}

range rangeFrom(const json& value) {
  return {positionFrom(member(value, "start")), positionFrom(member(value, "end"))};
}

json toJson(const range& r) {
  return {{"start", {{"line", r.start.line}, {"character", r.start.character}}},
          {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

// A place of no token spans the character there; the whole file's place is
// its start. Places further along the line of the one before are counted
// on from it, so that the many places on one long line cost one pass.
range rangeOf(const document& doc, int32_t line, int32_t column, int32_t length,
              columnCache& cache) {
  if (line < 1 || static_cast<size_t>(line) > doc.lineCount()) return {{0, 0}, {0, 0}};
  size_t index = static_cast<size_t>(line) - 1;
  std::string_view text = doc.line(index);
  size_t from = std::min(static_cast<size_t>(std::max(column, 1)) - 1, text.size());
  size_t to = std::min(from + static_cast<size_t>(std::max(length, 1)), text.size());
  if (cache.line != index || cache.byte > from) cache = columnCache{index, 0, 0};
  size_t fromUnits = cache.units + utf16Length(text.substr(cache.byte), from - cache.byte);
  cache = columnCache{index, from, fromUnits};
  return {{index, fromUnits}, {index, fromUnits + utf16Length(text.substr(from), to - from)}};
}

range rangeOf(const document& doc, int32_t line, int32_t column, int32_t length) {
  columnCache cache;
  return rangeOf(doc, line, column, length, cache);
}

// A document's text moved out of its message, with the bytes that were no
// UTF-8 given back.
std::string server::takeText(json& object, const char* name) const {
  stringMember(object, name);
  std::string text = std::move(object[name].get_ref<std::string&>());
  if (rawBytes_) charactersAsBytes(text);
  return text;
}

std::string server::frameError(const std::string& why) {
  return serialised(errorResponse(nullptr, errors::parseError, why));
}

void server::handle(const std::string& body, std::vector<std::string>& out) {
  json message = json::parse(body, nullptr, false);
  rawBytes_ = false;
  if (message.is_discarded()) {
    std::string characters = bytesAsCharacters(body, rawBytes_);
    if (rawBytes_) message = json::parse(characters, nullptr, false);
  }
  if (message.is_discarded()) {
    out.push_back(serialised(errorResponse(nullptr, errors::parseError, "invalid JSON")));
    return;
  }
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A response to a request of ours: the server sends none it waits for.
    if (message.is_object() && message.contains("id") && !message.contains("method") &&
        (message.contains("result") || message.contains("error")))
      return;
    json id = message.is_object() && message.contains("id") && isValidId(message["id"])
                  ? message["id"]
                  : json(nullptr);
    out.push_back(serialised(errorResponse(id, errors::invalidRequest, "not a request")));
    return;
  }
  std::string method = message["method"].get<std::string>();
  json params = json::object();
  if (message.contains("params")) params = std::move(message["params"]);
  out_ = &out;
  if (!message.contains("id")) {
    try {
      notification(method, params);
    } catch (const requestError&) {
      // A notification that cannot be served is dropped.
    } catch (const json::exception&) {
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  json id = message["id"];
  if (!isValidId(id)) {
    out.push_back(serialised(errorResponse(nullptr, errors::invalidRequest, "invalid id")));
    return;
  }
  try {
    out.push_back(serialised(response(id, dispatch(method, params))));
  } catch (const requestError& e) {
    out.push_back(serialised(errorResponse(id, e.code, e.message)));
  } catch (const json::exception& e) {
    out.push_back(serialised(errorResponse(id, errors::invalidParams, e.what())));
  } catch (const std::bad_alloc&) {
    out.push_back(serialised(errorResponse(id, errors::internalError, check::outOfMemory)));
  }
}

json server::dispatch(const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) throw requestError{errors::invalidRequest, "already initialized"};
    return initialize(params);
  }
  if (!initialized_) throw requestError{errors::serverNotInitialized, "not initialized"};
  if (shutDown_) throw requestError{errors::invalidRequest, "the server is shut down"};
  if (method == "shutdown") {
    shutDown_ = true;
    return nullptr;
  }
  if (method == "textDocument/hover")
    return hoverAt(opened(params), positionFrom(member(params, "position")));
  if (method == "textDocument/completion")
    return completionAt(opened(params), positionFrom(member(params, "position")));
  if (method == "textDocument/signatureHelp")
    return signatureAt(opened(params), positionFrom(member(params, "position")));
  if (method == "textDocument/codeAction")
    return codeActions(uriOf(params), opened(params), rangeFrom(member(params, "range")));
  if (method == "textDocument/documentSymbol") return documentSymbols(opened(params));
  if (method == "textDocument/formatting") return formatting(opened(params));
  if (method == "workspace/executeCommand") return executeCommand(params);
  throw requestError{errors::methodNotFound, "unknown method " + method};
}

json server::initialize(const json& params) {
  if (!params.is_object()) throw requestError{errors::invalidParams, "params must be an object"};
  if (params.contains("initializationOptions")) takeSettings(params["initializationOptions"]);
  initialized_ = true;
  return {{"capabilities", capabilities()},
          {"serverInfo",
           {{"name", "zorvel-lsp"}, {"version", std::to_string(ZorvelVersion).substr(0, 4)}}}};
}

// What is no setting of ours, or of the wrong type, is passed over.
void server::takeSettings(const json& value) {
  if (!value.is_object()) return;
  if (value.contains("disabledWarnings") && value["disabledWarnings"].is_array()) {
    settings_.disabledWarnings.clear();
    for (const json& kind : value["disabledWarnings"])
      if (kind.is_string()) settings_.disabledWarnings.push_back(kind.get<std::string>());
  }
  if (value.contains("werror") && value["werror"].is_boolean())
    settings_.werror = value["werror"].get<bool>();
}

openDocument& server::opened(const json& params) {
  auto at = documents_.find(uriOf(params));
  if (at == documents_.end()) throw requestError{errors::invalidParams, "no such open document"};
  return at->second;
}

void server::notification(const std::string& method, json& params) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shutDown_) return;
  if (method == "textDocument/didOpen") {
    const json& item = member(params, "textDocument");
    std::string uri = stringMember(item, "uri");
    std::string text = takeText(params["textDocument"], "text");
    const json& version = member(item, "version");
    openDocument doc{
        document(std::move(text)), version.is_number_integer() ? version.get<int64_t>() : 0, {}};
    check(uri, documents_[uri] = std::move(doc));
  } else if (method == "textDocument/didChange") {
    openDocument& doc = opened(params);
    json& changes = params["contentChanges"];
    if (!changes.is_array()) throw requestError{errors::invalidParams, "contentChanges"};
    // All the changes or none: one outside the document leaves it as it was.
    // A change of the whole text needs no copy of the old one.
    bool whole = !changes.empty() && changes[0].is_object() && !changes[0].contains("range");
    document changed = whole ? document() : doc.text;
    for (json& change : changes) {
      std::string text = takeText(change, "text");
      if (!change.contains("range")) {
        changed = document(std::move(text));
      } else if (!changed.replace(rangeFrom(change["range"]), text)) {
        throw requestError{errors::invalidParams, "a change outside the document"};
      }
    }
    doc.text = std::move(changed);
    const json& item = member(params, "textDocument");
    if (item.contains("version") && item["version"].is_number_integer())
      doc.version = item["version"].get<int64_t>();
    check(uriOf(params), doc);
  } else if (method == "textDocument/didClose") {
    std::string uri = uriOf(params);
    if (documents_.erase(uri) != 0)
      out_->push_back(serialised(notice("textDocument/publishDiagnostics",
                                        {{"uri", uri}, {"diagnostics", json::array()}})));
  } else if (method == "workspace/didChangeConfiguration") {
    const json& all = member(params, "settings");
    takeSettings(all.is_object() && all.contains("zorvel") ? all["zorvel"] : all);
    for (auto& [uri, doc] : documents_) check(uri, doc);
  }
  // didSave: the text is the one held; unknown notifications are ignored.
}

void server::check(const std::string& uri, openDocument& doc) {
  check::fileReport report = check::checkText(doc.text.text());
  check::silenceWarnings(report, settings_.disabledWarnings);
  doc.diagnostics = std::move(report.diagnostics);
  out_->push_back(publish(uri, doc));
}

// The message is put together a diagnostic at a time, each made and
// written by the library, so that a document of 100,000 diagnostics needs
// no tree of them all.
std::string server::publish(const std::string& uri, const openDocument& doc) const {
  std::string text =
      serialised(notice("textDocument/publishDiagnostics",
                        {{"uri", uri}, {"version", doc.version}, {"diagnostics", json::array()}}));
  const std::string emptyList = "\"diagnostics\":[]";
  size_t at = text.find(emptyList);
  std::string tail = text.substr(at + emptyList.size() - 1);
  text.resize(at + emptyList.size() - 1);
  columnCache cache;
  json item;
  for (size_t i = 0; i < doc.diagnostics.size(); ++i) {
    const check::diagnostic& d = doc.diagnostics[i];
    bool asError = d.kind == check::severity::error || settings_.werror;
    item = json::object();
    item["range"] = toJson(rangeOf(doc.text, d.line, d.column, d.length, cache));
    item["severity"] = asError ? 1 : 2;
    item["source"] = "zorvel";
    item["message"] = check::headline(d);
    if (d.warningKind != nullptr) item["code"] = d.warningKind;
    if (!d.notes.empty()) {
      json& related = item["relatedInformation"] = json::array();
      for (const check::note& n : d.notes) {
        json location = json::object();
        location["uri"] = uri;
        location["range"] = toJson(rangeOf(doc.text, n.line, n.column, n.length, cache));
        json information = json::object();
        information["location"] = std::move(location);
        information["message"] = n.text;
        related.push_back(std::move(information));
      }
    }
    if (i != 0) text += ',';
    text += serialised(item);
  }
  return text + tail;
}

// file:///dir/name.zv -> /dir/name.zv, %XX decoded; empty for another scheme.
std::string pathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return "";
  std::string path;
  for (size_t i = scheme.size(); i < uri.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path.empty() || path[0] != '/' ? "" : path;
}

namespace {

// A saved source, when it is a regular file within zorvel-check's limit.
bool readSaved(const std::string& path, std::string& text) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uintmax_t>(info.st_size) > check::maxSourceBytes)
    return false;
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && text.size() <= check::maxSourceBytes;
}

}  // namespace

json server::executeCommand(const json& params) {
  std::string command = stringMember(params, "command");
  if (std::find(std::begin(commandNames), std::end(commandNames), command) ==
      std::end(commandNames))
    throw requestError{errors::invalidParams, "unknown command " + command};
  const json& arguments = member(params, "arguments");
  if (!arguments.is_array() || arguments.size() != 1 || !arguments[0].is_object())
    throw requestError{errors::invalidParams, "the arguments must be [{\"uri\": ...}]"};
  const json& options = arguments[0];
  std::string uri = stringMember(options, "uri");
  std::string path = pathOfUri(uri);
  if (path.empty()) throw requestError{errors::invalidParams, "not a file URI: " + uri};
  if (commands_ == nullptr)
    throw requestError{errors::requestFailed, "this zorvel-lsp was built without the emulator"};
  // The preview shows the text held, or the saved file of a document not
  // open; the .85s file is made of the saved file, as zorvel-pack makes it,
  // so a text held that differs from it is saved first.
  auto held = documents_.find(uri);
  std::string saved;
  bool readable = readSaved(path, saved);
  if (command == "zorvel.pack") {
    if (held != documents_.end() && readable && saved != held->second.text.text())
      throw requestError{errors::requestFailed,
                         path +
                             " has changes that are not saved: save it, and the .85s file "
                             "is made of what is saved"};
    return commands_->pack(path, saved);
  }
  if (held == documents_.end() && !readable)
    throw requestError{errors::requestFailed, "cannot read " + path};
  const std::string& source = held != documents_.end() ? held->second.text.text() : saved;
  bool png = false;
  if (options.contains("png")) {
    if (!options["png"].is_boolean())
      throw requestError{errors::invalidParams, "\"png\" must be true or false"};
    png = options["png"].get<bool>();
  }
  int scale = 3;
  if (options.contains("scale")) {
    const json& value = options["scale"];
    if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<int64_t>() > 8)
      throw requestError{errors::invalidParams, "\"scale\" must be 1 to 8"};
    scale = value.get<int>();
  }
  return commands_->preview(path, source, png, scale);
}

}  // namespace lsp
