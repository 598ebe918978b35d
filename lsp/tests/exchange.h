// What the server's tests share: messages framed, the server's output split
// into its messages, and a pattern matched against a message.
#ifndef ZORVEL_LSP_TESTS_EXCHANGE_H
#define ZORVEL_LSP_TESTS_EXCHANGE_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lsptest {

using json = nlohmann::json;

// A request (with an id) or a notification (id null).
std::string request(int id, const std::string& method, const json& params = json::object());
std::string notification(const std::string& method, const json& params = json::object());
// A body as a frame.
std::string frame(const std::string& body);

// The bodies of the frames in output; a broken frame ends the list with the
// text "broken frame".
std::vector<json> messagesIn(const std::string& output);

// Whether actual holds pattern: each member of an object pattern is in
// actual and matches there, an array matches element by element, anything
// else is equal. Why not, when not.
bool matches(const json& pattern, const json& actual, std::string& why, const std::string& at = "");

json initializeRequest(int id, const json& options = json::object());
json openParams(const std::string& uri, const std::string& text, int version = 1);
json at(const std::string& uri, size_t line, size_t character);

}  // namespace lsptest

#endif
