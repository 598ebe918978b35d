// Without the emulator the commands answer that they are not built.
#include "commands.h"

namespace lsp {

std::unique_ptr<commandRunner> makeCommandRunner() { return nullptr; }

}  // namespace lsp
