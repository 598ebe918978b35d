#include "exchange.h"

namespace lsptest {

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string request(int id, const std::string& method, const json& params) {
  return frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
}

std::string notification(const std::string& method, const json& params) {
  return frame(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}

std::vector<json> messagesIn(const std::string& output) {
  std::vector<json> messages;
  const std::string header = "Content-Length: ";
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find("\r\n\r\n", at);
    if (output.compare(at, header.size(), header) != 0 || end == std::string::npos) {
      messages.emplace_back("broken frame");
      break;
    }
    size_t length = std::stoul(output.substr(at + header.size(), end - at - header.size()));
    if (end + 4 + length > output.size()) {
      messages.emplace_back("broken frame");
      break;
    }
    messages.push_back(json::parse(output.substr(end + 4, length), nullptr, false));
    at = end + 4 + length;
  }
  return messages;
}

bool matches(const json& pattern, const json& actual, std::string& why, const std::string& at) {
  if (pattern.is_object()) {
    if (!actual.is_object()) {
      why = at + ": not an object: " + actual.dump();
      return false;
    }
    for (auto& [key, value] : pattern.items()) {
      if (!actual.contains(key)) {
        why = at + "/" + key + ": missing in " + actual.dump();
        return false;
      }
      if (!matches(value, actual[key], why, at + "/" + key)) return false;
    }
    return true;
  }
  if (pattern.is_array()) {
    if (!actual.is_array() || actual.size() != pattern.size()) {
      why = at + ": wanted " + std::to_string(pattern.size()) + " elements: " + actual.dump();
      return false;
    }
    for (size_t i = 0; i < pattern.size(); ++i)
      if (!matches(pattern[i], actual[i], why, at + "/" + std::to_string(i))) return false;
    return true;
  }
  if (pattern != actual) {
    why = at + ": wanted " + pattern.dump() + ", found " + actual.dump();
    return false;
  }
  return true;
}

json initializeRequest(int id, const json& options) {
  return json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "initialize"},
              {"params",
               {{"processId", nullptr},
                {"capabilities", json::object()},
                {"initializationOptions", options}}}};
}

json openParams(const std::string& uri, const std::string& text, int version) {
  return {{"textDocument",
           {{"uri", uri}, {"languageId", "zorvel"}, {"version", version}, {"text", text}}}};
}

json at(const std::string& uri, size_t line, size_t character) {
  return {{"textDocument", {{"uri", uri}}},
          {"position", {{"line", line}, {"character", character}}}};
}

}  // namespace lsptest
