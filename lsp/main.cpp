// zorvel-lsp: the language server, over standard input and output. Reads
// frames as they come, answers each message in turn, and ends at the exit
// notification (status 0 after shutdown, 1 without it) or at the end of its
// input or of its output (status 1, as no exit came).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "framing.h"
#include "records.h"
#include "server.h"

namespace {

const char usage[] =
    "Usage: zorvel-lsp [OPTION]\n"
    "The ZorvelLang language server: an editor starts it and speaks the Language\n"
    "Server Protocol with it on standard input and output. It tells what\n"
    "zorvel-check tells, as the text is typed; nothing is written to disk but\n"
    "the .85s file the zorvel.pack command asks for.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 after the editor's shutdown and exit, 1 when the input ends,\n"
    "the output cannot be written or exit comes without shutdown, 2 for a usage\n"
    "error.\n";

bool writeAll(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t put = write(1, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

int serve() {
  // An editor that closes the pipe makes a write fail, and the server end
  // with status 1, rather than end it by a signal. Children start with
  // SIGPIPE at its default.
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<lsp::commandRunner> commands = lsp::makeCommandRunner();
  lsp::server server(commands.get());
  lsp::frameReader reader;
  std::vector<char> block(size_t{1} << 16);
  std::vector<std::string> out;
  while (!server.exitRequested()) {
    ssize_t got = read(0, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 1;
    reader.feed(block.data(), static_cast<size_t>(got));
    std::string body;
    std::string why;
    for (;;) {
      lsp::frameReader::result r = reader.next(body, why);
      if (r == lsp::frameReader::result::needMore) break;
      if (r == lsp::frameReader::result::badFrame)
        out.push_back(lsp::server::frameError(why));
      else
        server.handle(body, out);
      std::string sent;
      for (const std::string& message : out) sent += lsp::framed(message);
      out.clear();
      if (!writeAll(sent)) return 1;
      if (server.exitRequested()) break;
    }
  }
  return server.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("zorvel-lsp (Zorvel) %.2f\n", static_cast<double>(ZorvelVersion));
    return 0;
  }
  if (argc != 1) {
    std::string argument = argv[1];
    std::string problem =
        argument.size() > 1 && argument[0] == '-'
            ? "unrecognized option '" + argument.substr(0, argument.find('=')) + "'"
            : "extra operand '" + argument + "'";
    fprintf(stderr, "zorvel-lsp: %s\nTry 'zorvel-lsp --help' for more information.\n",
            problem.c_str());
    return 2;
  }
  return serve();
}
