// The protocol's framing: "Content-Length: N" and other headers, an empty
// line, then N bytes of JSON. A frame that breaks the rules is reported and
// passed over up to the next "Content-Length:", so that the messages after
// it are still read.
#ifndef ZORVEL_LSP_FRAMING_H
#define ZORVEL_LSP_FRAMING_H

#include <cstddef>
#include <string>

namespace lsp {

// The largest message read: zorvel-check's limit on a source, as a document
// is one message.
constexpr size_t maxMessageBytes = size_t{64} << 20;
// A header block longer than this is no header.
constexpr size_t maxHeaderBytes = 8192;

class frameReader {
 public:
  enum class result { message, badFrame, needMore };
  void feed(const char* data, size_t length) { buffer_.append(data, length); }
  // The next message's body, or why the next frame is refused; needMore
  // until the whole of a frame is there.
  result next(std::string& body, std::string& why);
  // The bytes held: never more than one frame and what came with it.
  size_t held() const { return buffer_.size(); }

 private:
  void resynchronise();
  // Passes over bytes up to a Content-Length header; true once at one.
  bool skipToHeader();
  std::string buffer_;
  bool skipping_ = false;  // after a refused frame, until the next header
};

// body framed for sending.
std::string framed(const std::string& body);

}  // namespace lsp

#endif
