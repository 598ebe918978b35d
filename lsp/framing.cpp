#include "framing.h"

#include <cstring>

namespace lsp {

namespace {

const char lengthHeader[] = "content-length:";
constexpr size_t lengthHeaderSize = sizeof lengthHeader - 1;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithLengthHeader(const std::string& s, size_t at) {
  if (s.size() - at < lengthHeaderSize) return false;
  for (size_t i = 0; i < lengthHeaderSize; ++i)
    if (lower(s[at + i]) != lengthHeader[i]) return false;
  return true;
}

// The value of a Content-Length header: digits alone, blanks around them,
// at most maxMessageBytes. false for anything else.
bool parseLength(const std::string& value, size_t& length) {
  size_t from = value.find_first_not_of(" \t");
  size_t to = value.find_last_not_of(" \t");
  if (from == std::string::npos) return false;
  length = 0;
  for (size_t i = from; i <= to; ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    length = length * 10 + static_cast<size_t>(value[i] - '0');
    if (length > maxMessageBytes) return false;
  }
  return true;
}

}  // namespace

// After a refused frame its bytes are passed over up to the next
// Content-Length header, however they arrive; only the frame is reported.
void frameReader::resynchronise() {
  buffer_.erase(0, 1);
  skipping_ = true;
}

bool frameReader::skipToHeader() {
  for (size_t at = 0; at < buffer_.size(); ++at) {
    if (lower(buffer_[at]) == 'c' && startsWithLengthHeader(buffer_, at)) {
      buffer_.erase(0, at);
      skipping_ = false;
      return true;
    }
  }
  // Kept: the end that may be the start of a header, the rest of which is
  // still to come.
  size_t keep = std::min(buffer_.size(), lengthHeaderSize - 1);
  while (keep > 0) {
    size_t i = 0;
    while (i < keep && lower(buffer_[buffer_.size() - keep + i]) == lengthHeader[i]) ++i;
    if (i == keep) break;
    --keep;
  }
  buffer_.erase(0, buffer_.size() - keep);
  return false;
}

frameReader::result frameReader::next(std::string& body, std::string& why) {
  if (skipping_ && !skipToHeader()) return result::needMore;
  size_t end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (buffer_.size() <= maxHeaderBytes) return result::needMore;
    why = "a header block longer than " + std::to_string(maxHeaderBytes) + " bytes";
    resynchronise();
    return result::badFrame;
  }
  if (end > maxHeaderBytes) {
    why = "a header block longer than " + std::to_string(maxHeaderBytes) + " bytes";
    resynchronise();
    return result::badFrame;
  }
  bool found = false;
  size_t length = 0;
  bool valid = true;
  for (size_t line = 0; line < end;) {
    size_t lineEnd = buffer_.find("\r\n", line);
    if (startsWithLengthHeader(buffer_, line)) {
      found = true;
      valid = valid && parseLength(buffer_.substr(line + lengthHeaderSize,
                                                  lineEnd - line - lengthHeaderSize),
                                   length);
    }
    line = lineEnd + 2;
  }
  if (!found || !valid) {
    why = !found ? "a frame without Content-Length"
                 : "a Content-Length that is no number of bytes from 0 to " +
                       std::to_string(maxMessageBytes);
    resynchronise();
    return result::badFrame;
  }
  size_t bodyStart = end + 4;
  if (buffer_.size() - bodyStart < length) return result::needMore;
  body.assign(buffer_, bodyStart, length);
  buffer_.erase(0, bodyStart + length);
  return result::message;
}

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace lsp
